#include "ui/controllink.h"

#include <QHostAddress>

namespace tessel::ui {

ControlLinkClient::ControlLinkClient(PortReader readPort, QObject* parent)
    : QObject(parent), readPort_(std::move(readPort))
{
    timeout_.setSingleShot(true);
    timeout_.setInterval(2000);
    connect(&timeout_, &QTimer::timeout, this, &ControlLinkClient::onTimeout);
}

ControlLinkClient::~ControlLinkClient()
{
    waiting_.clear(); // no callbacks into owners that are going away
    dropSocket();
}

void ControlLinkClient::connectToRouter()
{
    if (state_ != State::Closed)
        return;
    dropSocket();
    framer_.reset();
    if (port_ == 0 && readPort_)
        port_ = readPort_();
    setState(State::Connecting);
    timeout_.start();
    if (port_ == 0)
        return; // no usable port: the wait runs out like a refused connect

    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &ControlLinkClient::onConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &ControlLinkClient::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ControlLinkClient::onError);
    connect(socket_, &QTcpSocket::readyRead, this, &ControlLinkClient::onReadyRead);
    socket_->connectToHost(QHostAddress::LocalHost, port_);
}

void ControlLinkClient::sendLine(const QString& text, SendDone done)
{
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n");
    if (state_ == State::Connected) {
        const bool sent = socket_->write(bytes) == bytes.size();
        if (done)
            done(sent);
        return;
    }
    waiting_.append({bytes, std::move(done)});
    connectToRouter();
}

void ControlLinkClient::close()
{
    timeout_.stop();
    dropSocket();
    framer_.reset();
    setState(State::Closed);
    failWaiting();
}

void ControlLinkClient::onConnected()
{
    if (state_ != State::Connecting)
        return;
    timeout_.stop();
    setState(State::Connected);
    emit connected();
    // Lines that waited for the link go out in the order they were sent.
    const QList<Waiting> waiting = std::exchange(waiting_, {});
    for (const Waiting& line : waiting) {
        const bool sent = state_ == State::Connected && socket_->write(line.bytes) == line.bytes.size();
        if (line.done)
            line.done(sent);
    }
}

void ControlLinkClient::onDisconnected()
{
    if (state_ != State::Connected)
        return;
    framer_.reset(); // a line cut off by the close is not a line
    setState(State::Closed);
    emit disconnected(true);
}

void ControlLinkClient::onError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError && state_ == State::Connected)
        return; // the disconnected signal reports the close
    if (state_ == State::Connected) {
        framer_.reset();
        setState(State::Closed);
        socket_->abort();
        emit disconnected(false);
    }
    // While connecting, a refused connect waits for the time-out, which
    // fails the waiting lines together.
}

void ControlLinkClient::onReadyRead()
{
    if (!socket_)
        return;
    const QList<QString> lines = framer_.feed(socket_->readAll());
    for (const QString& line : lines) {
        emit lineReceived(line);
        if (state_ != State::Connected)
            break; // a handler closed the link
    }
}

void ControlLinkClient::onTimeout()
{
    if (state_ != State::Connecting)
        return;
    dropSocket();
    setState(State::Closed);
    emit connectTimedOut();
    failWaiting();
}

void ControlLinkClient::failWaiting()
{
    const QList<Waiting> waiting = std::exchange(waiting_, {});
    for (const Waiting& line : waiting)
        if (line.done)
            line.done(false);
}

void ControlLinkClient::dropSocket()
{
    if (!socket_)
        return;
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A line sent just before the close still goes out: an abort would drop
    // what the socket has not yet written.
    socket->flush();
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace tessel::ui
