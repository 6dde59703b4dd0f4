/*
 * Accepts connections on loopback and collects the bytes of each in a buffer of its own until a
 * request is whole. The request is then recorded and answered by `answer` if set, else by the next
 * entry of `script`, else by `standing`. Everything is driven by socket signals, so the owner's
 * thread must run an event loop for replies to go out.
 */
#include "scriptedgateway.h"

#include <QSslSocket>
#include <gtest/gtest.h>

namespace tessel::test {

ScriptedGateway::ScriptedGateway()
{
    // Port 0 lets the system pick a free one, so gateways can exist side by side.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections;
            sockets_.append(socket);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

void ScriptedGateway::UseTls(const QSslCertificate& certificate, const QSslKey& key)
{
    server_.certificate = certificate;
    server_.key = key;
}

QUrl ScriptedGateway::url(const QString& path) const
{
    const QString scheme = server_.certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    // The path goes in last: put in earlier, an escape such as `%20` could be taken for a place
    // marker by a later `arg`.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(server_.serverPort()).arg(path));
}

void ScriptedGateway::closeAll()
{
    for (QTcpSocket* socket : std::as_const(sockets_)) {
        if (!socket)
            continue;
        socket->disconnectFromHost();
        // TLS says goodbye first; make sure it is sent before the close.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(5000);
    }
}

void ScriptedGateway::Listener::incomingConnection(qintptr descriptor)
{
    if (certificate.isNull()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ADD_FAILURE() << socket->errorString().toStdString();
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->startServerEncryption();
    addPendingConnection(socket);
}

void ScriptedGateway::serve(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // One read may bring several requests, or only part of one; an unfinished rest stays in the
    // buffer for the next call.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // 18 is the length of the text searched for, so the number starts right behind it. Without
        // the field the body counts as empty.
        const qsizetype lengthAt = buffer.toLower().indexOf("\r\ncontent-length: ");
        const qsizetype length =
            lengthAt < 0 ? 0 : buffer.mid(lengthAt + 18, buffer.indexOf('\r', lengthAt + 18) - lengthAt - 18).toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        const QByteArray request = buffer.left(headEnd + 4 + length);
        requests.append(request);
        buffer.remove(0, headEnd + 4 + length);
        Reply reply = standing;
        if (answer) {
            reply = answer(request);
        } else if (!script.empty()) {
            reply = script.front();
            script.pop_front();
        }
        socket->write(reply.bytes);
        if (reply.close) {
            socket->disconnectFromHost();
            return;
        }
    }
}

} // namespace tessel::test
