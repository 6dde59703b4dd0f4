#include "fetchel/pop3reply.h"

#include "platform/com/comerror.h"

#include <QStringList>

namespace tessel::fetchel {

std::optional<QString> Pop3ReplyGatherer::take(bool multiLine)
{
    if (!buffer_.endsWith(QLatin1String("\r\n")))
        return std::nullopt;
    if (multiLine && !buffer_.startsWith(QLatin1String("-ERR")) && !buffer_.endsWith(QLatin1String("\r\n.\r\n")))
        return std::nullopt;
    QString reply;
    reply.swap(buffer_);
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
    return text.split(QLatin1Char(' '));
}

} // namespace tessel::fetchel
