/*
 * Plays the Router on a loopback socket, driven by the event loop. A new connection takes the
 * place of the current one, and its bytes gather in pending_ until CR LF ends a line, which is
 * recorded and, if it is a status query, answered. There is one pending_ for one client, so a
 * change of client clears it.
 */
#include "ui/support/fakerouter.h"

#include "drawbox/serverhandler/loopclient.h"

#include <QHostAddress>

namespace tessel::test {

FakeRouter::FakeRouter(quint16 port)
{
    connect(&server_, &QTcpServer::newConnection, this, &FakeRouter::onConnection);
    listen(port);
}

FakeRouter::~FakeRouter() { stop(); }

bool FakeRouter::listen(quint16 port)
{
    // Not one of the kernel's: a test that stops and listens again on it
    // could find it taken by another process's outgoing connection.
    if (!port && !port_)
        port_ = FreePort();
    // port_ outlives stop(), so a later listen() without a port returns to the number clients
    // already use.
    if (!server_.listen(QHostAddress::LocalHost, port ? port : port_))
        return false;
    port_ = server_.serverPort();
    return true;
}

void FakeRouter::stop()
{
    server_.close();
    dropClient();
}

void FakeRouter::dropClient()
{
    if (client_) {
        client_->abort();
        client_->deleteLater();
    }
    client_ = nullptr;
    pending_.clear();
}

void FakeRouter::send(const QByteArray& bytes)
{
    if (client_) {
        client_->write(bytes);
        client_->flush();
    }
}

void FakeRouter::onConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        if (client_) {
            client_->write("CONTROL:Quit\n");
            client_->flush();
            client_->disconnectFromHost();
        }
        client_ = socket;
        pending_.clear();
        connect(socket, &QTcpSocket::readyRead, this, &FakeRouter::onRead);
    }
}

void FakeRouter::onRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // A replaced client may still deliver bytes while it disconnects; they must not mix into the
    // new client's pending_.
    if (socket != client_)
        return;
    pending_ += socket->readAll();
    qsizetype end;
    // One read may hold part of a line or several. With status_[2] true, "CONTROL:QueryService2"
    // is answered by "RESPONSE:Service2Status:1"; a service with no status set answers 0.
    while ((end = pending_.indexOf("\r\n")) >= 0) {
        const QString line = QString::fromUtf8(pending_.left(end));
        pending_.remove(0, end + 2);
        lines_.append(line);
        const QString upper = line.toUpper();
        for (int service = 1; service <= 3; ++service)
            if (upper == QStringLiteral("CONTROL:QUERYSERVICE%1").arg(service))
                send(QStringLiteral("RESPONSE:Service%1Status:%2\n")
                         .arg(service)
                         .arg(status_.value(service) ? 1 : 0)
                         .toUtf8());
    }
}

} // namespace tessel::test
