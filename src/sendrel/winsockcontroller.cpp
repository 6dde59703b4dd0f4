#include "sendrel/winsockcontroller.h"

#include "common/text/windows1252.h"
#include "platform/com/comerror.h"
#include "sendrel/socketerrors.h"

#include <QEventLoop>
#include <QHostInfo>

namespace tessel::sendrel {

namespace {

const QString kPart = QStringLiteral("WinSockController Class");
const QString kSource = QStringLiteral("Sendrel");
const QString kError = QStringLiteral("ERROR");
const QString kTimeOut = QStringLiteral("TIMEOUTERROR");
// A reply longer than this is no SMTP reply: the peer is not speaking SMTP.
constexpr qsizetype kMaxReply = 4096;

} // namespace

WinSockController::WinSockController(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, &WinSockController::onTick);
    connect(&socket_, &QTcpSocket::connected, this, &WinSockController::onConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &WinSockController::onReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &WinSockController::onErrorOccurred);
}

WinSockController::~WinSockController()
{
    socket_.disconnect(this);
    socket_.abort();
}

QString WinSockController::ExpectedReplyCode(const QString& Command)
{
    if (Command == QLatin1String("Connect"))
        return QStringLiteral("220");
    if (Command == QLatin1String("Data"))
        return QStringLiteral("354");
    if (Command == QLatin1String("Quit"))
        return QStringLiteral("221");
    if (Command == QLatin1String("Helo") || Command == QLatin1String("Mail From:") ||
        Command == QLatin1String("Rcpt To:") || Command == QLatin1String(".") || Command == QLatin1String("Rset"))
        return QStringLiteral("250");
    return QString();
}

void WinSockController::SetReceivedCode(const QString& code)
{
    receivedCode_ = code;
    if (!receivedCode_.isEmpty())
        emit replySettled();
}

QString WinSockController::HostName() const
{
    return QHostInfo::localHostName();
}

bool WinSockController::Init()
{
    // A QTcpSocket speaks TCP only; nothing to choose.
    return true;
}

bool WinSockController::OpenConnection(const QString& Host, quint16 Port)
{
    try {
        receivedCode_.clear();
        reader_.clear();
        if (socket_.state() != QAbstractSocket::UnconnectedState)
            socket_.abort();
        remoteHost_ = Host;
        remotePort_ = Port;
        startTimer();
        socket_.connectToHost(Host, Port);
        waitForReply();
        stopTimer();
        if (receivedCode_ == ExpectedReplyCode(QStringLiteral("Connect")))
            return true;
        closeSocket();
        return false;
    } catch (const std::exception& failure) {
        stopTimer();
        closeSocket();
        HandleError(failure);
        return false;
    }
}

bool WinSockController::SendMessage(const QString& Data, const QString& Command)
{
    try {
        receivedCode_.clear();
        if (socket_.state() != QAbstractSocket::ConnectedState)
            ThrowNotConnected(kSource);
        const QByteArray line = windows1252::fromUnicode(Data + QStringLiteral("\r\n"));
        if (socket_.write(line) != line.size())
            throw ComError(40006, kSource, QStringLiteral("The command could not be written to the socket: ") +
                                               socket_.errorString());
        if (Command == QLatin1String("Message"))
            return true;
        startTimer();
        waitForReply();
        stopTimer();
        return receivedCode_ == ExpectedReplyCode(Command);
    } catch (const std::exception& failure) {
        stopTimer();
        HandleError(failure);
        return false;
    }
}

bool WinSockController::CloseConnection()
{
    stopTimer();
    closeSocket();
    remoteHost_.clear();
    remotePort_ = 0;
    reader_.clear();
    return true;
}

void WinSockController::HandleError(const std::exception& failure)
{
    log(3, FailureReport(failure, kSource));
}

void WinSockController::log(int type, const QString& message)
{
    emit EventLog(type, kPart, message);
}

void WinSockController::onConnected()
{
    if (socket_.bytesAvailable() > 0 && receivedCode_.isEmpty())
        handleArrivedData();
    log(7, QStringLiteral("Succesful connection to %1:%2 established").arg(remoteHost_).arg(remotePort_));
}

void WinSockController::onReadyRead()
{
    if (socket_.state() == QAbstractSocket::ConnectedState)
        handleArrivedData();
}

void WinSockController::handleArrivedData()
{
    const QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty())
        return;
    const QString chunk = windows1252::toUnicode(bytes);
    try {
        if (chunk.size() > kMaxReply)
            throw ComError(6, kSource, QStringLiteral("The server sent more than 4096 characters at once"));
        log(7, chunk);
        reader_.feed(chunk);
        if (reader_.pendingSize() > kMaxReply)
            throw ComError(6, kSource, QStringLiteral("The server's reply runs past 4096 characters"));
        while (const std::optional<SmtpReply> reply = reader_.next())
            SetReceivedCode(reply->code);
    } catch (const std::exception& failure) {
        stopTimer();
        reader_.clear();
        closeSocket();
        SetReceivedCode(kError);
        HandleError(failure);
    }
}

void WinSockController::onErrorOccurred(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // The server hung up: no reply can come any more, so a pending wait ends.
        log(7, QStringLiteral("Connection to %1:%2 closed sucessfully").arg(remoteHost_).arg(remotePort_));
        stopTimer();
        closeSocket();
        if (receivedCode_.isEmpty())
            SetReceivedCode(kError);
        return;
    }
    const QString description = socket_.errorString();
    stopTimer();
    const int number = SocketErrorNumber(error);
    if (number == 10061)
        log(4, QStringLiteral("Unable to connect to server: The host machine is not responding on the requested port"));
    else if (number != 10053)
        log(3, QStringLiteral("Winsock Error:%1 .%2").arg(number).arg(description));
    closeSocket();
    SetReceivedCode(kError);
}

void WinSockController::onTick()
{
    timer_.stop();
    ++ticks_;
    if (ticks_ < kTimeOutTicks) {
        timer_.start();
        return;
    }
    ticks_ = 0;
    // A reply that comes after this would be taken for the next command's:
    // the conversation cannot go on.
    closeSocket();
    SetReceivedCode(kTimeOut);
}

void WinSockController::waitForReply()
{
    if (!receivedCode_.isEmpty())
        return;
    QEventLoop loop;
    const QMetaObject::Connection settled = connect(this, &WinSockController::replySettled, &loop, &QEventLoop::quit);
    while (receivedCode_.isEmpty())
        loop.exec();
    disconnect(settled);
}

void WinSockController::startTimer()
{
    ticks_ = 0;
    timer_.setInterval(std::chrono::milliseconds(timeUnit_ * kTickSeconds));
    timer_.start();
}

void WinSockController::stopTimer()
{
    timer_.stop();
}

void WinSockController::closeSocket()
{
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
}

} // namespace tessel::sendrel
