/*
 * Plays the gateway's side of an HTTP exchange, so that a test chooses each reply and reads
 * afterwards what was asked. Sockets accepted by the server feed serve(), which gathers bytes
 * until a whole request is there, records it and then calls respond for the answer. All of this
 * hangs on Qt signals, so nothing is served unless the thread's event loop runs.
 */
#include "testgateway.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tessel::test {

TestGateway::TestGateway()
{
    respond = [](const GatewayRequest&) { return std::optional<GatewayAnswer>(returnCode("0")); };
    // Port 0 lets the system pick a free port, which url() then reads back.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)) << server_.errorString().toStdString();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString TestGateway::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/xmlgw").arg(server_.serverPort());
}

GatewayAnswer TestGateway::returnCode(const QByteArray& code)
{
    return {200, "<?xml version=\"1.0\"?><response><return-code>" + code + "</return-code></response>"};
}

void TestGateway::serve(QTcpSocket* socket)
{
    // A request may arrive in several pieces; what has come so far is kept on the socket itself,
    // so connections do not mix.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    GatewayRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without a Content-Length the value is empty and converts to 0, so the request is complete at
    // the end of its head.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // The 4 is the blank line's CRLF CRLF: with headEnd 100 and length 20, 124 bytes are needed.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    socket->setProperty("buffer", QByteArray());
    requests.append(request);

    const std::optional<GatewayAnswer> answer = respond(request);
    if (!answer)
        return; // keeps the connection open and says nothing
    if (answer->hangUp) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray reason = answer->status == 200 ? "OK" : "Failed";
    socket->write("HTTP/1.1 " + QByteArray::number(answer->status) + " " + reason +
                  "\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(answer->body.size()) + "\r\n\r\n" + answer->body);
    // Qt sends the bytes still waiting to be written before it closes the socket.
    socket->disconnectFromHost();
}

} // namespace tessel::test
