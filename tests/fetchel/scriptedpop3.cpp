#include "scriptedpop3.h"

namespace tessel::test {

ScriptedPop3Server::ScriptedPop3Server()
{
    server_.listen(QHostAddress::LocalHost, 0);
    pacer_.setInterval(10);
    connect(&pacer_, &QTimer::timeout, this, &ScriptedPop3Server::sendNext);
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedPop3Server::onNewConnection);
}

ScriptedPop3Server::Reply ScriptedPop3Server::mailboxReply(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.first().toUpper();
    const int n = words.value(1).toInt();
    const bool valid = n >= 1 && n <= mailbox.size();
    if (command == "USER" || command == "PASS")
        return {{"+OK\r\n"}, false};
    if (command == "STAT") {
        qsizetype size = 0;
        for (const QByteArray& m : mailbox)
            size += m.size();
        return {{"+OK " + QByteArray::number(mailbox.size()) + " " + QByteArray::number(size) + "\r\n"}, false};
    }
    if (command == "UIDL" && valid)
        return {{"+OK " + QByteArray::number(n) + " uid-" + QByteArray::number(n) + "\r\n"}, false};
    if (command == "RETR" && valid) {
        QByteArray text = mailbox.at(n - 1);
        text.replace("\r\n.", "\r\n..");
        if (text.startsWith('.'))
            text.prepend('.');
        return {{"+OK message follows\r\n" + text + ".\r\n"}, false};
    }
    if (command == "DELE" && valid) {
        deleted.append(n);
        return {{"+OK marked\r\n"}, false};
    }
    if (command == "QUIT")
        return {{"+OK bye\r\n"}, true};
    return {{"-ERR what\r\n"}, false};
}

void ScriptedPop3Server::onNewConnection()
{
    QTcpSocket* socket = server_.nextPendingConnection();
    if (!socket)
        return;
    client_ = socket;
    buffer_.clear();
    outbox_.clear();
    connect(socket, &QTcpSocket::readyRead, this, &ScriptedPop3Server::onReadyRead);
    if (greeting)
        send(*greeting);
}

void ScriptedPop3Server::onReadyRead()
{
    if (!client_)
        return;
    buffer_ += client_->readAll();
    for (;;) {
        const qsizetype lf = buffer_.indexOf("\r\n");
        if (lf < 0)
            return;
        const QByteArray line = buffer_.left(lf);
        buffer_.remove(0, lf + 2);
        commands.append(line);
        std::optional<Reply> reply = onCommand ? onCommand(line) : std::nullopt;
        send(reply ? *reply : mailboxReply(line));
    }
}

void ScriptedPop3Server::send(const Reply& reply)
{
    for (const QByteArray& chunk : reply.chunks)
        outbox_.append({chunk, false});
    if (reply.closeAfter)
        outbox_.append({QByteArray(), true});
    if (!pacer_.isActive())
        pacer_.start();
}

void ScriptedPop3Server::sendNext()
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
