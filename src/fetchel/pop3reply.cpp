/*
 * Cuts whole replies off the front of the received text. The reader feeds a chunk, calls take
 * until it gives nothing, and then calls checkLimits on the unfinished rest, so the limits apply
 * to text still being gathered.
 */
#include "fetchel/pop3reply.h"

#include "platform/com/comerror.h"

#include <QStringList>

namespace tessel::fetchel {

std::optional<QString> Pop3ReplyGatherer::take(bool multiLine)
{
    const QLatin1String lineEnd("\r\n");
    const qsizetype statusEnd = buffer_.indexOf(lineEnd);
    if (statusEnd < 0)
        return std::nullopt;
    qsizetype end = statusEnd + lineEnd.size();
    if (multiLine && !buffer_.startsWith(QLatin1String("-ERR"))) {
        // The end line may follow the status line at once (an empty text).
        const QLatin1String endLine("\r\n.\r\n");
        const qsizetype at = buffer_.indexOf(endLine, std::max(statusEnd, scannedTo_));
        if (at < 0) {
            // The 5-character end line may be split between chunks, so the last 4 characters are
            // searched again: with 100 gathered, the next search starts at 96.
            scannedTo_ = std::max(statusEnd, buffer_.size() - (endLine.size() - 1));
            return std::nullopt;
        }
        end = at + endLine.size();
    }
    QString reply = buffer_.left(end);
    buffer_.remove(0, end);
    // The old position belonged to the text just removed; kept, it could skip the next reply's end
    // line.
    scannedTo_ = 0;
    return reply;
}

void Pop3ReplyGatherer::checkLimits(bool multiLine) const
{
    const qsizetype firstLineEnd = buffer_.indexOf(QLatin1String("\r\n"));
    const qsizetype statusLength = firstLineEnd < 0 ? buffer_.size() : firstLineEnd;
    if (statusLength > kMaxReplyLine)
        throw ComError(6, QStringLiteral("Fetchel"),
                       QStringLiteral("The server's reply line runs past %1 characters").arg(kMaxReplyLine));
    if (multiLine && buffer_.size() > kMaxMessage)
        throw ComError(6, QStringLiteral("Fetchel"),
                       QStringLiteral("The message runs past %1 bytes; it was left on the server").arg(kMaxMessage));
}

QStringList ReplyWords(const QString& reply)
{
    QString text = reply;
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    // Blanks in a row give empty words, and an empty reply gives one empty word, so the list has a
    // first entry.
    return text.split(QLatin1Char(' '));
}

} // namespace tessel::fetchel
