/*
 * Holds the client's side of an SMTP conversation, one command and one reply at a time.
 * OpenConnection() and SendMessage() clear the status and then wait; meanwhile handleArrivedData()
 * feeds reader_ and passes the code of a whole reply to SetReceivedCode(). The waiting method then
 * compares the status with ExpectedReplyCode(). Exceptions do not leave these methods: they go to
 * HandleError() and the caller gets false.
 */
#include "sendrel/winsockcontroller.h"

#include "platform/com/comerror.h"

#include <QHostInfo>

namespace tessel::sendrel {

namespace {

// A reply longer than this is no SMTP reply: the peer is not speaking SMTP.
constexpr qsizetype kMaxReply = 4096;

} // namespace

// A reply that comes after a time-out would be taken for the next command's:
// the conversation cannot go on, so the socket is dropped.
WinSockController::WinSockController(QObject* parent)
    : net::SocketController({QStringLiteral("Sendrel"), QStringLiteral("Connection to %1:%2 closed sucessfully"), 4,
                             kTimeOutTicks, true},
                            parent)
{
}

// A key not listed gives an empty string, which a three-digit code never equals, so a new command
// needs its entry here.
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

QString WinSockController::HostName() const
{
    return QHostInfo::localHostName();
}

bool WinSockController::OpenConnection(const QString& Host, quint16 Port)
{
    try {
        clearStatus();
        // Leftovers of an earlier conversation would otherwise be read as the start of this
        // server's greeting.
        reader_.clear();
        connectAndWait(Host, Port, kTickSeconds);
        if (status() == ExpectedReplyCode(QStringLiteral("Connect")))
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
        clearStatus();
        reply_.clear();
        writeLine(Data);
        // The server answers the message text only after the closing ".", so there is no reply to
        // wait for yet.
        if (Command == QLatin1String("Message"))
            return true;
        awaitReply(kTickSeconds);
        return status() == ExpectedReplyCode(Command);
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
    forgetRemote();
    reader_.clear();
    return true;
}

void WinSockController::handleConnected()
{
    // A greeting that came before the socket counted as connected was passed over by
    // handleReadyRead(); it is read here.
    if (socket().bytesAvailable() > 0 && status().isEmpty())
        handleArrivedData();
    log(7, QStringLiteral("Succesful connection to %1:%2 established").arg(remoteHost()).arg(remotePort()));
}

void WinSockController::handleReadyRead()
{
    if (socket().state() == QAbstractSocket::ConnectedState)
        handleArrivedData();
}

void WinSockController::handleArrivedData()
{
    const QString chunk = readChunk();
    if (chunk.isEmpty())
        return;
    try {
        if (chunk.size() > kMaxReply)
            throw ComError(6, source(), QStringLiteral("The server sent more than 4096 characters at once"));
        log(7, chunk);
        reader_.feed(chunk);
        // Bounds a reply spread over many chunks, each small enough for the check above: nine
        // chunks of 500 characters without a last line make 4500.
        if (reader_.pendingSize() > kMaxReply)
            throw ComError(6, source(), QStringLiteral("The server's reply runs past 4096 characters"));
        while (const std::optional<SmtpReply> reply = reader_.next()) {
            // The text goes in before the code, so it is already in place when the status changes.
            reply_ = reply->text;
            SetReceivedCode(reply->code);
        }
    } catch (const std::exception& failure) {
        reader_.clear();
        abandonReply(failure);
    }
}

} // namespace tessel::sendrel
