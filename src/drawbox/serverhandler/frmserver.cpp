/*
 * Carries a session from its accepted socket to its deletion. Socket and timer events enter
 * through lambdas that hold a Busy and pass nothing on once the session is released. EndSession
 * only tells the pool that the session is over; Release then cuts the relay, drops the socket and
 * deletes the object, or leaves the deletion to the last Busy. The flags ended_ and released_ are
 * never reset, so a session serves one connection.
 */
#include "drawbox/serverhandler/frmserver.h"

#include "drawbox/serverhandler/eventproxy.h"
#include "drawbox/serverhandler/streamsocket.h"
#include "platform/text/windows1252.h"

namespace tessel {

frmServer::frmServer(QObject* parent)
    : QObject(parent)
{
    connect(&tmrConTimeout_, &QTimer::timeout, this, [this] {
        Busy busy(*this);
        if (!released_)
            OnConnectionTimer();
    });
}

frmServer::~frmServer()
{
    DetachSocket();
}

frmServer::Busy::Busy(frmServer& session)
    : session_(session)
{
    ++session_.busy_;
}

frmServer::Busy::~Busy()
{
    // Handlers can nest when one runs the event loop, so only the outermost scope, bringing the
    // count back to 0, may delete. With deleteLater the timer or socket whose signal is still
    // being delivered outlives that delivery.
    if (--session_.busy_ == 0 && session_.released_)
        session_.deleteLater();
}

void frmServer::AttachSocket(StreamSocket* socket)
{
    sckServer_ = socket;
    socket->setParent(this);
    connect(socket, &StreamSocket::readyRead, this, [this] {
        Busy busy(*this);
        if (!released_)
            OnDataArrival();
    });
    connect(socket, &StreamSocket::disconnected, this, [this] {
        Busy busy(*this);
        if (!released_)
            OnClientClosed();
    });
    connect(socket, &StreamSocket::bytesWritten, this, [this] {
        Busy busy(*this);
        if (!released_)
            OnRepliesSent();
    });
}

void frmServer::DetachSocket()
{
    if (!sckServer_)
        return;
    // Cut off first, so that nothing the socket signals during flush or abort comes back into the
    // session's handlers.
    sckServer_->disconnect(this);
    // The last answer reaches the client if the kernel takes it now.
    sckServer_->flush();
    sckServer_->abort();
    sckServer_->deleteLater();
    sckServer_ = nullptr;
}

void frmServer::StartConnectionTimer()
{
    tmrConTimeout_.setInterval(TimerInterval);
    tmrConTimeout_.start();
}

void frmServer::StopConnectionTimer()
{
    tmrConTimeout_.stop();
}

void frmServer::Disconnect()
{
    if (sckServer_ && sckServer_->state() != StreamSocket::State::Unconnected)
        sckServer_->disconnectFromHost();
}

void frmServer::Release()
{
    if (released_)
        return;
    released_ = true;
    // Set here too, so that a handler still running after Release finds the session ended and
    // EndSession does nothing.
    ended_ = true;
    Proxy = nullptr;
    tmrConTimeout_.stop();
    DetachSocket();
    if (busy_ == 0)
        deleteLater();
}

bool frmServer::SendLine(const QString& text)
{
    if (!sckServer_ || sckServer_->state() != StreamSocket::State::Connected)
        return false;
    return sckServer_->write(LineBytes(text));
}

QByteArray frmServer::LineBytes(const QString& text)
{
    return windows1252::fromUnicode(text) + "\r\n";
}

void frmServer::FlushReplies()
{
    // What the kernel does not take now stays queued for the loop.
    if (sckServer_)
        sckServer_->flush();
}

QString frmServer::LogSource() const
{
    return QStringLiteral("Server Socket");
}

void frmServer::Log(qint32 MessageType, const QString& Message)
{
    if (Proxy)
        Proxy->ProxEventLog(MessageType, LogSource(), Message);
}

bool frmServer::Logs(qint32 MessageType) const
{
    return Proxy && Proxy->Logs(MessageType);
}

void frmServer::EndSession()
{
    if (ended_)
        return;
    // Set before the pool is told: the relay calls it directly, so Release may already have run
    // when ProxKillServer returns, and a second EndSession on the way must find the end reported.
    ended_ = true;
    tmrConTimeout_.stop();
    if (Proxy)
        Proxy->ProxKillServer(Index);
}

} // namespace tessel
