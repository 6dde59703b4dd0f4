/*
 * Plays the server side of an SMTP session by cutting buffered input into command lines and
 * message data, recording both and answering each piece. One loop handles whatever has arrived,
 * and inData_ carries the current mode from one call to the next.
 */
#include "scriptedsmtp.h"

namespace tessel::test {

ScriptedSmtpServer::Reply ScriptedSmtpServer::standardReply(const QByteArray& line)
{
    const QByteArray word = line.left(4).toUpper();
    if (word == "DATA")
        return {{"354 go ahead\r\n"}, false};
    if (word == "QUIT")
        return {{"221 bye\r\n"}, true};
    return {{"250 ok\r\n"}, false};
}

void ScriptedSmtpServer::greet()
{
    inData_ = false;
    send(greeting);
}

void ScriptedSmtpServer::handleInput()
{
    QByteArray& buffer = pending();
    for (;;) {
        if (inData_) {
            const qsizetype end = buffer.indexOf("\r\n.\r\n");
            if (end < 0)
                return;
            // Keeps the CR LF that ends the last data line; dot-stuffing is left in place.
            messages.append(buffer.left(end + 2));
            buffer.remove(0, end + 5);
            inData_ = false;
            const QByteArray dot(".");
            send(onCommand ? onCommand(dot) : standardReply(dot));
            continue;
        }
        const std::optional<QByteArray> line = takeLine();
        if (!line)
            return;
        commands.append(*line);
        const Reply reply = onCommand ? onCommand(*line) : standardReply(*line);
        // The mode follows the reply given, so a scripted refusal of DATA keeps reading commands.
        if (line->toUpper() == "DATA" && !reply.chunks.isEmpty() && reply.chunks.first().startsWith("354"))
            inData_ = true;
        send(reply);
    }
}

} // namespace tessel::test
