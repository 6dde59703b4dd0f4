/*
 * Plays the server end of a line protocol on loopback, while subclasses decide the answers. Bytes
 * from the client gather in buffer_ and are announced through handleInput(), where takeLine() can
 * cut off whole lines. Replies go through send() into outbox_, which a 10 ms timer empties one
 * chunk at a time.
 */
#include "platform/net/scriptedserver.h"

namespace tessel::test {

ScriptedServer::ScriptedServer()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    pacer_.setInterval(10);
    connect(&pacer_, &QTimer::timeout, this, &ScriptedServer::sendNext);
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedServer::onNewConnection);
}

QStringList ScriptedServer::commandTexts() const
{
    QStringList list;
    for (const QByteArray& c : commands)
        list << QString::fromLatin1(c);
    return list;
}

std::optional<QByteArray> ScriptedServer::takeLine()
{
    const qsizetype lf = buffer_.indexOf("\r\n");
    if (lf < 0)
        return std::nullopt;
    const QByteArray line = buffer_.left(lf);
    // The two extra bytes are the CR LF: for "QUIT\r\n" lf is 4 and 6 bytes go.
    buffer_.remove(0, lf + 2);
    return line;
}

void ScriptedServer::onNewConnection()
{
    QTcpSocket* socket = server_.nextPendingConnection();
    if (!socket)
        return;
    client_ = socket;
    // Input and queued replies of the previous client must not leak into the new conversation.
    buffer_.clear();
    outbox_.clear();
    connect(socket, &QTcpSocket::readyRead, this, &ScriptedServer::onReadyRead);
    greet();
}

void ScriptedServer::onReadyRead()
{
    if (!client_)
        return;
    buffer_ += client_->readAll();
    handleInput();
}

void ScriptedServer::send(const Reply& reply)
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
void ScriptedServer::sendNext()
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
