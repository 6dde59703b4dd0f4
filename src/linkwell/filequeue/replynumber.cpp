/*
 * Recognises a three-digit reply number at the start of a text and exchanges it for the id of the
 * message it answers.
 */
#include "linkwell/filequeue/replynumber.h"

#include "common/data/datahandler.h"

namespace tessel::filequeue {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

std::optional<QString> ReplyNumber(const QString& text)
{
    // The length is checked first, so that text[3] exists.
    if (text.size() < 4 || text[3] != QLatin1Char(' '))
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
    }
    return text.left(3);
}

void MatchReply(DataHandler& data, bool includeSeqNums, const QString& fromAddress, bool firstPart, QString& toAddress,
                QString& text)
{
    if (!includeSeqNums || !firstPart || !toAddress.isEmpty())
        return;
    const std::optional<QString> number = ReplyNumber(text);
    if (!number)
        return;
    // If no message is found, the text stays whole: "123 Main Street" keeps its number.
    toAddress = data.GetNMQMsgID(fromAddress, *number);
    if (!toAddress.isEmpty())
        text.remove(0, 4);
}

} // namespace tessel::filequeue
