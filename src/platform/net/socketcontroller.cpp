/*
 * Runs one TCP connection as a conversation of commands and awaited replies. A wait starts the
 * timer and spins a nested event loop until the status is non-empty; the protocol side, a socket
 * error or the time-out fills it through settle, whose signal ends the loop. The status has to be
 * cleared before the next command, since a wait that finds an old one returns at once. Events of
 * the thread go on being served during a wait, so other code may run in the middle of a call.
 */
#include "platform/net/socketcontroller.h"

#include "platform/com/comerror.h"
#include "platform/net/socketerrors.h"
#include "platform/text/windows1252.h"

#include <QEventLoop>

namespace tessel::net {

namespace {

const QString kPart = QStringLiteral("WinSockController Class");

} // namespace

const QString SocketController::kError = QStringLiteral("ERROR");
const QString SocketController::kTimeOut = QStringLiteral("TIMEOUTERROR");

SocketController::SocketController(ControllerProfile profile, QObject* parent)
    : QObject(parent)
    , profile_(std::move(profile))
{
    connect(&timer_, &QTimer::timeout, this, &SocketController::onTick);
    connect(&socket_, &QTcpSocket::connected, this, &SocketController::handleConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &SocketController::handleReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &SocketController::onErrorOccurred);
}

SocketController::~SocketController()
{
    // The protocol side is gone already: nothing may reach its handlers.
    socket_.disconnect(this);
    socket_.abort();
}

bool SocketController::Init()
{
    // A QTcpSocket speaks TCP only; nothing to choose.
    return true;
}

void SocketController::HandleError(const std::exception& failure)
{
    log(3, FailureReport(failure, profile_.source));
}

void SocketController::settle(const QString& status)
{
    // Stored before the signal, because waitForReply tests the status again when its loop quits.
    // An empty status wakes nobody.
    status_ = status;
    if (!status_.isEmpty())
        emit replySettled();
}

void SocketController::connectAndWait(const QString& host, quint16 port, int tickSeconds)
{
    // connectToHost needs an unconnected socket; abort gets there at once, dropping unsent data.
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    remoteHost_ = host;
    remotePort_ = port;
    // Started before the connect, so the time-out also covers the name lookup and the handshake.
    startTimer(tickSeconds);
    socket_.connectToHost(host, port);
    waitForReply();
    stopTimer();
}

void SocketController::writeLine(const QString& line)
{
    if (socket_.state() != QAbstractSocket::ConnectedState)
        ThrowNotConnected(profile_.source);
    const QByteArray bytes = windows1252::fromUnicode(line + QStringLiteral("\r\n"));
    // write only hands the bytes to the socket's buffer: "NOOP" counts 6 with its line end. A
    // failure while they travel arrives later in onErrorOccurred.
    if (socket_.write(bytes) != bytes.size())
        throw ComError(40006, profile_.source,
                       QStringLiteral("The command could not be written to the socket: ") + socket_.errorString());
}

void SocketController::awaitReply(int tickSeconds)
{
    startTimer(tickSeconds);
    waitForReply();
    stopTimer();
}

QString SocketController::readChunk()
{
    const QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty())
        return QString();
    return windows1252::toUnicode(bytes);
}

void SocketController::abandonReply(const std::exception& failure)
{
    stopTimer();
    closeSocket();
    // Settled before logging, so whoever receives the log line finds the conversation already
    // over.
    settle(kError);
    HandleError(failure);
}

void SocketController::log(int type, const QString& message)
{
    emit EventLog(type, kPart, message);
}

void SocketController::stopTimer()
{
    timer_.stop();
}

void SocketController::closeSocket()
{
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
}

void SocketController::forgetRemote()
{
    remoteHost_.clear();
    remotePort_ = 0;
}

void SocketController::onErrorOccurred(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        log(7, profile_.closedMessage.arg(remoteHost_).arg(remotePort_));
        // No reply can come on a closed connection: end a pending wait now.
        stopTimer();
        closeSocket();
        // A server may answer and hang up straight away: a reply already settled is kept, and only
        // a pending wait ends in kError.
        if (status_.isEmpty())
            settle(kError);
        return;
    }
    const QString description = socket_.errorString();
    stopTimer();
    // A refused connect is logged with the type the profile chooses, other failures with type 3.
    const int number = SocketErrorNumber(error);
    if (number == 10061)
        log(profile_.refusedLogType,
            QStringLiteral("Unable to connect to server: The host machine is not responding on the requested port"));
    else
        log(3, QStringLiteral("Winsock Error:%1 .%2").arg(number).arg(description));
    closeSocket();
    // Unlike the hang-up above, these errors replace a status that was already settled.
    settle(kError);
}

void SocketController::onTick()
{
    // With timeOutTicks 3 and tickSeconds 10 the ticks come at 10, 20 and 30 seconds, and the
    // third one ends the wait.
    ++ticks_;
    if (ticks_ < profile_.timeOutTicks)
        return;
    stopTimer();
    ticks_ = 0;
    if (profile_.closeOnTimeOut)
        closeSocket();
    settle(kTimeOut);
}

void SocketController::startTimer(int tickSeconds)
{
    ticks_ = 0;
    // With the default unit of 1000 ms, a tickSeconds of 10 gives 10000 ms.
    timer_.setInterval(std::chrono::milliseconds(timeUnit_ * tickSeconds));
    timer_.start();
}

void SocketController::waitForReply()
{
    // The status may have settled before the wait began; its signal is past, and a loop started
    // now would miss it.
    if (!status_.isEmpty())
        return;
    QEventLoop loop;
    const QMetaObject::Connection settled = connect(this, &SocketController::replySettled, &loop, &QEventLoop::quit);
    // Tested again after each exec, so a quit that comes with the status still empty does not end
    // the wait.
    while (status_.isEmpty())
        loop.exec();
    disconnect(settled);
}

} // namespace tessel::net
