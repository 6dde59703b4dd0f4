/*
 * Relays HTTP through a loopback port so that a test can see whether and how a client used its
 * proxy. Each connection's head is read once and its request line recorded; the proxy then refuses
 * it with 407 or opens a socket to the fixed upstream port and copies bytes both ways. A CONNECT
 * gets its 200 from the proxy and becomes a raw tunnel, while other requests are rewritten first.
 * ProxyEnvironment points the process's variables at such a proxy until it is destroyed.
 */
#include "testproxy.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tessel::test {

TestProxy::TestProxy(quint16 upstreamPort) : upstreamPort_(upstreamPort)
{
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)) << server_.errorString().toStdString();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            connect(client, &QTcpSocket::readyRead, this, [this, client] { readHead(client); });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

QUrl TestProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void TestProxy::readHead(QTcpSocket* client)
{
    QByteArray buffer = client->property("head").toByteArray() + client->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        client->setProperty("head", buffer);
        return;
    }
    // The head is read only once; left connected, this handler would take bytes meant for pipe().
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    const qsizetype lineEnd = buffer.indexOf("\r\n");
    const QByteArray requestLine = buffer.left(lineEnd);
    requestLines.append(requestLine);
    // The two bytes past headEnd keep the last header's CRLF, so the value has to match a whole
    // line wherever the header stands.
    if (!requiredAuthorization.isEmpty() &&
        !buffer.left(headEnd + 2).contains("\r\nProxy-Authorization: " + requiredAuthorization + "\r\n")) {
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    const QList<QByteArray> parts = requestLine.split(' ');
    const bool tunnel = parts.value(0) == "CONNECT";
    QByteArray forward;
    if (tunnel) {
        // Bytes that came right behind the CONNECT head already belong to the tunnel.
        forward = buffer.mid(headEnd + 4);
    } else {
        // The origin gets the target in origin form.
        const QUrl target(QString::fromLatin1(parts.value(1)));
        QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
        if (target.hasQuery())
            path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
        forward = parts.value(0) + ' ' + (path.isEmpty() ? "/" : path) + ' ' + parts.value(2);
        // The proxy's own account goes no further.
        for (const QByteArray& line : buffer.mid(lineEnd + 2, headEnd - lineEnd - 2).split('\n'))
            if (!line.toLower().startsWith("proxy-authorization:"))
                forward += "\r\n" + line.trimmed();
        // Starts at the blank line, which ends the last header copied, and takes along any body
        // bytes already read.
        forward += buffer.mid(headEnd);
    }

    auto* upstream = new QTcpSocket(client);
    connect(upstream, &QTcpSocket::connected, client, [client, upstream, tunnel, forward] {
        if (tunnel)
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // In a tunnel the 200 is queued before the pipes exist, so no upstream byte can get ahead
        // of it.
        upstream->write(forward);
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { pipe(client, upstream); });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { pipe(upstream, client); });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        // Bytes that came from the client during the connect raised readyRead while nobody
        // listened, so they are fetched here.
        pipe(client, upstream);
    });
    connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
        // Once connected, a 502 would land in the middle of relayed bytes, so the client is just
        // closed.
        if (upstream->state() != QAbstractSocket::ConnectedState)
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
    });
    upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
}

void TestProxy::pipe(QTcpSocket* from, QTcpSocket* to)
{
    if (const QByteArray bytes = from->readAll(); !bytes.isEmpty())
        to->write(bytes);
}

ProxyEnvironment::ProxyEnvironment(const QUrl& proxy)
{
    const QByteArray value = proxy.toEncoded();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
        // Whether the variable was set is kept beside its value, so that the destructor can tell
        // unset from set but empty.
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        // An exemption for localhost would let loopback requests go round the proxy.
        if (QByteArray(name).toLower().endsWith("no_proxy"))
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

ProxyEnvironment::~ProxyEnvironment()
{
    for (const Saved& saved : std::as_const(saved_)) {
        if (saved.had)
            qputenv(saved.name, saved.value);
        else
            qunsetenv(saved.name);
    }
}

} // namespace tessel::test
