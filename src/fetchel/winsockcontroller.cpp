#include "fetchel/winsockcontroller.h"

#include "platform/com/comerror.h"

namespace tessel::fetchel {

namespace {

const QString kOK = QStringLiteral("+OK");
const QString kRetr = QStringLiteral("RETR");

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QString printable(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

WinSockController::WinSockController(QObject* parent)
    : net::SocketController({QStringLiteral("Fetchel"), QStringLiteral("Connection to %1:%2 has been closed"), 3,
                             kTimeOutTicks, false},
                            parent)
{
}

bool WinSockController::OpenConnection(const QString& Host, quint16 Port)
{
    try {
        clearStatus();
        gatherer_.clear();
        currentCommand_ = QStringLiteral("OPEN");
        connected_ = false;
        connectAndWait(Host, Port, kConnectTickSeconds);
        if (status() == kOK) {
            host_ = Host;
            connected_ = true;
            return true;
        }
        if (status() == kTimeOut)
            log(7, QStringLiteral("Connection to host %1:%2 failed due to a timeout error").arg(Host).arg(Port));
        closeSocket();
        return false;
    } catch (const std::exception& failure) {
        stopTimer();
        closeSocket();
        HandleError(failure);
        return false;
    }
}

bool WinSockController::Authenticate(const QString& UserName, const QString& Password)
{
    try {
        if (!connected_)
            return false;
        bool ok = false;
        if (hasLineBreak(UserName) || hasLineBreak(Password)) {
            // It would end the command and start another of the text's making.
            log(4, QStringLiteral("The user name or the password of '%1' holds a line break; nothing was sent")
                       .arg(printable(UserName)));
        } else if (SendCommand(QStringLiteral("USER ") + UserName, QStringLiteral("USER"))) {
            // A server that refused the user gets no password.
            ok = SendCommand(QStringLiteral("PASS ") + Password, QStringLiteral("PASS"));
        }
        if (ok) {
            log(7, QStringLiteral("Authentication of user: '%1' succeeded").arg(UserName));
            userName_ = UserName;
            return true;
        }
        log(5, QStringLiteral("Authentication of user: '%1' failed").arg(printable(UserName)));
        return false;
    } catch (const std::exception& failure) {
        HandleError(failure);
        return false;
    }
}

bool WinSockController::GetMessages()
{
    try {
        if (!connected_)
            return false;
        if (!SendCommand(QStringLiteral("STAT"), QStringLiteral("STAT"))) {
            EndSession();
            return false;
        }
        log(7, QStringLiteral("Number of messages on server is: %1").arg(messageCount_));
        const int count = messageCount_;
        for (int n = 1; n <= count; ++n) {
            bool duplicate = false;
            if (leaveMessages_) {
                SendCommand(QStringLiteral("UIDL %1").arg(n), QStringLiteral("UIDL"));
                emit CheckUID(host_, userName_, currentUID_, duplicate);
            }
            if (duplicate) {
                currentUID_.clear();
                continue;
            }
            if (!RetrieveMessage(n)) {
                EndSession();
                return false;
            }
        }
        EndSession();
        return true;
    } catch (const std::exception& failure) {
        HandleError(failure);
        return false;
    }
}

bool WinSockController::RetrieveMessage(int number)
{
    remove_ = false;
    if (!SendCommand(QStringLiteral("RETR %1").arg(number), kRetr)) {
        log(7, QStringLiteral("Unable to retrieve message number: %1").arg(number));
        return false;
    }
    if (!remove_ || leaveMessages_) {
        log(7, QStringLiteral("Message number: %1 has been left on the server").arg(number));
        return true;
    }
    if (SendCommand(QStringLiteral("DELE %1").arg(number), QStringLiteral("DELE")))
        return true;
    log(7, QStringLiteral("Unable to remove message number: %1").arg(number));
    return false;
}

// QUIT makes the server carry out the deletions of this session; without it
// stored messages would be collected again. Its reply is not examined.
void WinSockController::EndSession()
{
    if (socket().state() == QAbstractSocket::ConnectedState)
        SendCommand(QStringLiteral("QUIT"), QStringLiteral("QUIT"));
}

bool WinSockController::SendCommand(const QString& line, const QString& command)
{
    clearStatus();
    currentCommand_ = command;
    writeLine(line);
    awaitReply(kDefaultTickSeconds);
    return status() == kOK;
}

bool WinSockController::CloseConnection()
{
    if (!connected_)
        return false;
    stopTimer();
    closeSocket();
    gatherer_.clear();
    host_.clear();
    userName_.clear();
    connected_ = false;
    return true;
}

void WinSockController::ProcessReply(const QString& reply)
{
    QString text = reply;
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    const QStringList words = ReplyWords(reply);
    const QString& command = currentCommand_;
    if (command == QLatin1String("OPEN") || command == QLatin1String("USER") || command == QLatin1String("PASS") ||
        command == QLatin1String("DELE") || command == QLatin1String("QUIT")) {
        SetReceivedData(words.first());
    } else if (command == QLatin1String("STAT")) {
        if (words.first() == kOK) {
            bool isNumber = false;
            const int count = words.value(1).toInt(&isNumber);
            if (!isNumber || count < 0)
                throw ComError(13, source(), QStringLiteral("Type mismatch: the STAT reply '%1' holds no count").arg(text));
            messageCount_ = count;
        }
        SetReceivedData(words.first());
    } else if (command == QLatin1String("UIDL")) {
        currentUID_ = words.first() == kOK ? words.value(2) : QString();
        SetReceivedData(words.first());
    } else if (command == kRetr) {
        const QString code = text.left(3);
        if (code == kOK) {
            emit NewMessage(text, currentUID_, remove_);
            currentUID_.clear();
        }
        SetReceivedData(code);
    } else {
        log(4, text);
        SetReceivedData(text);
    }
}

void WinSockController::handleConnected()
{
    log(7, QStringLiteral("Initial connection to %1:%2 established").arg(remoteHost()).arg(remotePort()));
}

void WinSockController::handleReadyRead()
{
    const QString chunk = readChunk();
    if (chunk.isEmpty())
        return;
    try {
        gatherer_.feed(chunk);
        gatherer_.checkLimits(currentCommand_ == kRetr);
        if (currentCommand_ != kRetr)
            log(7, chunk);
        if (const std::optional<QString> reply = gatherer_.take(currentCommand_ == kRetr))
            ProcessReply(*reply);
    } catch (const std::exception& failure) {
        gatherer_.clear();
        abandonReply(failure);
    }
}

} // namespace tessel::fetchel
