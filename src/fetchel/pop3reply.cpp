#include "fetchel/pop3reply.h"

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

QStringList ReplyWords(const QString& reply)
{
    QString text = reply;
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text.split(QLatin1Char(' '));
}

} // namespace tessel::fetchel
