#include "scriptedsmtp.h"

#include <QTimer>

namespace tessel::test {

ScriptedSmtpServer::ScriptedSmtpServer()
{
    server_.listen(QHostAddress::LocalHost, 0);
    pacer_.setInterval(10);
    connect(&pacer_, &QTimer::timeout, this, &ScriptedSmtpServer::sendNext);
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedSmtpServer::onNewConnection);
}

ScriptedSmtpServer::Reply ScriptedSmtpServer::standardReply(const QByteArray& line)
{
    const QByteArray word = line.left(4).toUpper();
    if (word == "DATA")
        return {{"354 go ahead\r\n"}, false};
    if (word == "QUIT")
        return {{"221 bye\r\n"}, true};
    return {{"250 ok\r\n"}, false};
}

void ScriptedSmtpServer::onNewConnection()
{
    QTcpSocket* socket = server_.nextPendingConnection();
    if (!socket)
        return;
    client_ = socket;
    buffer_.clear();
    outbox_.clear();
    inData_ = false;
    connect(socket, &QTcpSocket::readyRead, this, &ScriptedSmtpServer::onReadyRead);
    send(greeting);
}

void ScriptedSmtpServer::onReadyRead()
{
    if (!client_)
        return;
    buffer_ += client_->readAll();
    for (;;) {
        if (inData_) {
            const qsizetype end = buffer_.indexOf("\r\n.\r\n");
            if (end < 0)
                return;
            messages.append(buffer_.left(end + 2));
            buffer_.remove(0, end + 5);
            inData_ = false;
            const QByteArray dot(".");
            send(onCommand ? onCommand(dot) : standardReply(dot));
            continue;
        }
        const qsizetype lf = buffer_.indexOf("\r\n");
        if (lf < 0)
            return;
        const QByteArray line = buffer_.left(lf);
        buffer_.remove(0, lf + 2);
        commands.append(line);
        const Reply reply = onCommand ? onCommand(line) : standardReply(line);
        if (line.toUpper() == "DATA" && !reply.chunks.isEmpty() && reply.chunks.first().startsWith("354"))
            inData_ = true;
        send(reply);
    }
}

void ScriptedSmtpServer::send(const Reply& reply)
{
    for (const QByteArray& chunk : reply.chunks)
        outbox_.append({chunk, false});
    if (reply.closeAfter)
        outbox_.append({QByteArray(), true});
    if (!pacer_.isActive())
        pacer_.start();
}

// One chunk per tick, so that pieces of a reply arrive apart, as from a slow
// server, and a later reply never overtakes an earlier one.
void ScriptedSmtpServer::sendNext()
{
    if (outbox_.isEmpty() || !client_) {
        pacer_.stop();
        return;
    }
    const auto [chunk, close] = outbox_.takeFirst();
    if (close)
        client_->disconnectFromHost();
    else
        client_->write(chunk);
}

} // namespace tessel::test
