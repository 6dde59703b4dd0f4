/*
 * Cuts the arriving text into lines and the lines into replies: feed() adds whole lines to
 * partialReply_ until IsLastReplyLine() accepts one, then queues the reply, and next() hands the
 * queue out oldest first.
 */
#include "sendrel/smtpreply.h"

namespace tessel::sendrel {

bool IsLastReplyLine(const QString& line)
{
    return line.size() < 4 || line.at(3) != QLatin1Char('-');
}

void SmtpReplyReader::feed(const QString& chunk)
{
    partialLine_ += chunk;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = partialLine_.indexOf(QLatin1Char('\n'), start);
        if (lf < 0)
            break;
        const QString lineWithEnd = partialLine_.mid(start, lf + 1 - start);
        start = lf + 1;
        partialReply_ += lineWithEnd;

        QString line = lineWithEnd.chopped(1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (IsLastReplyLine(line)) {
            ready_.append(SmtpReply{line.left(3), partialReply_});
            partialReply_.clear();
        }
    }
    // Only the unfinished tail stays, so a line split between two chunks is completed by the next
    // feed().
    partialLine_.remove(0, start);
}

std::optional<SmtpReply> SmtpReplyReader::next()
{
    if (ready_.isEmpty())
        return std::nullopt;
    return ready_.takeFirst();
}

void SmtpReplyReader::clear()
{
    partialLine_.clear();
    partialReply_.clear();
    ready_.clear();
}

} // namespace tessel::sendrel
