/*
 * Carries one POP3 session over a socket. Each command is written and queued in pending_;
 * handleReadyRead gathers the replies, pairs each with the oldest queued command and gives it to
 * ProcessReply, which stores what it learned and settles the wait the sender is in. POP3 replies
 * carry no number, so the queue must match the order sent, and it is emptied together with the
 * gatherer when a wait fails. GetMessages runs the whole poll: count, choice, retrieval, the
 * host's answers, deletion and QUIT.
 */
#include "fetchel/winsockcontroller.h"

#include "platform/com/comerror.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace tessel::fetchel {

namespace {

const QString kOK = QStringLiteral("+OK");

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QString printable(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The lines of a multi-line reply between its status line and its end line.
QStringList ListingLines(const QString& reply)
{
    // A listing with the one line "a" splits into "+OK", "a", "." and an empty piece; the first
    // goes, then the last two, and "a" is left.
    QStringList lines = reply.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && (lines.last().isEmpty() || lines.last() == QLatin1String(".")))
        lines.removeLast();
    return lines;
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
        connected_ = false;
        // The greeting comes unasked, so this entry stands in for a command; without it
        // handleReadyRead would log and drop the greeting, and the wait would not be settled by
        // it.
        pending_ = {Command{Kind::Open}};
        connectAndWait(Host, Port, kConnectTickSeconds);
        if (status() == kOK) {
            host_ = Host;
            connected_ = true;
            return true;
        }
        if (status() == kTimeOut)
            log(7, QStringLiteral("Connection to host %1:%2 failed due to a timeout error").arg(Host).arg(Port));
        pending_.clear();
        closeSocket();
        return false;
    } catch (const std::exception& failure) {
        stopTimer();
        pending_.clear();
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
        } else if (SendCommand(QStringLiteral("USER ") + UserName, Kind::User)) {
            // A server that refused the user gets no password.
            ok = SendCommand(QStringLiteral("PASS ") + Password, Kind::Pass);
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
        // Answers are turned into DELE commands by message number, so any left from an earlier
        // poll could remove the wrong mails.
        answers_.clear();
        uids_.clear();
        pipelining_ = false;
        refusedNumber_ = 0;
        if (!SendCommand(QStringLiteral("STAT"), Kind::Stat)) {
            EndSession();
            return false;
        }
        log(7, QStringLiteral("Number of messages on server is: %1").arg(messageCount_));
        const int count = messageCount_;
        // A server without the capability (or without CAPA) is sent one
        // command at a time.
        if (count > 1)
            SendCommand(QStringLiteral("CAPA"), Kind::Capa);
        // The result is not examined: when the listing is refused, uids_ stays empty and the host
        // is asked with an empty UID.
        if (leaveMessages_ && count > 0)
            SendCommand(QStringLiteral("UIDL"), Kind::UidList);

        // The choice is made for every message before the first RETR. With 3 messages and number 2
        // a duplicate, fetches holds 1 and 3.
        QList<Command> fetches;
        for (int n = 1; n <= count; ++n) {
            if (leaveMessages_) {
                bool duplicate = false;
                emit CheckUID(host_, userName_, uids_.value(n), duplicate);
                if (duplicate)
                    continue;
            }
            fetches.append({Kind::Retr, n});
        }
        if (!RunPipeline(fetches)) {
            // Cut off part way: nothing is deleted; what was stored is
            // collected again and found stored.
            EndSession();
            return false;
        }
        // A refused RETR makes the result false but does not end the poll: the mails handed over
        // before it still get their answers and can be removed.
        bool ok = true;
        if (refusedNumber_ != 0) {
            log(7, QStringLiteral("Unable to retrieve message number: %1").arg(refusedNumber_));
            ok = false;
        }

        emit RemoveAnswersAwaited();
        if (!AwaitRemoveAnswers()) {
            EndSession();
            return false;
        }
        QList<Command> removals;
        for (const std::shared_ptr<Answer>& answer : std::as_const(answers_)) {
            if (answer->given && answer->remove && !leaveMessages_)
                removals.append({Kind::Dele, answer->number});
            else
                log(7, QStringLiteral("Message number: %1 has been left on the server").arg(answer->number));
        }
        // RunPipeline sends nothing while this is non-zero, so a refused RETR would otherwise hold
        // back every removal.
        refusedNumber_ = 0;
        const bool removed = RunPipeline(removals);
        if (refusedNumber_ != 0) {
            log(7, QStringLiteral("Unable to remove message number: %1").arg(refusedNumber_));
            ok = false;
        }
        EndSession();
        return ok && removed;
    } catch (const std::exception& failure) {
        HandleError(failure);
        return false;
    }
}

std::function<void(bool remove)> WinSockController::DeferRemove()
{
    if (!handedOver_)
        return {};
    deferred_ = true;
    // The function may outlive this object: it shares ownership of the answer, and the QPointer
    // turns null once the controller is gone.
    QPointer<WinSockController> self(this);
    return [self, answer = handedOver_](bool remove) {
        if (answer->given)
            return;
        answer->given = true;
        answer->remove = remove;
        if (self)
            self->AnswerGiven();
    };
}

void WinSockController::AnswerGiven()
{
    const bool allGiven = std::all_of(answers_.cbegin(), answers_.cend(),
                                      [](const std::shared_ptr<Answer>& a) { return a->given; });
    // An answer given while mails are still coming in is just recorded; settling then would pass
    // "+OK" to a wait meant for a server reply. With no mails the test over the empty list is
    // true.
    if (awaitingAnswers_ && allGiven)
        settle(kOK);
}

// False when the connection was lost meanwhile. A mail whose answer did not
// come in time stays on the server.
bool WinSockController::AwaitRemoveAnswers()
{
    awaitingAnswers_ = true;
    const auto done = qScopeGuard([this] { awaitingAnswers_ = false; });
    clearStatus();
    // Settles at once when every answer is already in, or there is none to wait for; the status is
    // then set and the wait below is skipped. For this awaitingAnswers_ must be true and the
    // status cleared beforehand.
    AnswerGiven();
    if (status().isEmpty())
        awaitReply(kDefaultTickSeconds);
    if (status() == kTimeOut)
        log(4, QStringLiteral("The host did not say in time whether to remove the messages it was given; those "
                              "not answered stay on the server"));
    // A time-out does not count as failure, so the answers that did arrive are still carried out.
    return status() != kError && socket().state() == QAbstractSocket::ConnectedState;
}

bool WinSockController::RunPipeline(const QList<Command>& commands)
{
    // With 40 commands and a window of 32, the first 32 go out at once and each reply then makes
    // room for one more; with a window of 1 each command waits for the reply to the one before.
    const qsizetype window = pipelining_ ? kPipelineWindow : 1;
    qsizetype next = 0;
    while (true) {
        // A refusal stops further sending, while the replies to commands already in flight are
        // still collected. The result can then be true all the same, so the caller has to look at
        // refusedNumber_.
        while (next < commands.size() && pending_.size() < window && refusedNumber_ == 0) {
            writeLine(CommandLine(commands[next]));
            pending_.append(commands[next]);
            ++next;
        }
        if (pending_.isEmpty())
            return true;
        clearStatus();
        if (socket().state() == QAbstractSocket::ConnectedState)
            awaitReply(kDefaultTickSeconds);
        // The status is empty here when, for instance, the socket was not connected and no wait
        // took place.
        if (status() == kError || status() == kTimeOut || status().isEmpty()) {
            pending_.clear();
            gatherer_.clear();
            return false;
        }
    }
}

QString WinSockController::CommandLine(const Command& command)
{
    return (command.kind == Kind::Retr ? QStringLiteral("RETR %1") : QStringLiteral("DELE %1")).arg(command.number);
}

// QUIT makes the server carry out the deletions of this session; without it
// stored messages would be collected again. Its reply is not examined.
void WinSockController::EndSession()
{
    // An entry left in the queue would take the reply meant for QUIT.
    pending_.clear();
    if (socket().state() == QAbstractSocket::ConnectedState)
        SendCommand(QStringLiteral("QUIT"), Kind::Quit);
}

bool WinSockController::SendCommand(const QString& line, Kind kind)
{
    // Clearing first keeps the previous command's status from being read as this one's. The queue
    // has to be empty on entry, or an older command's reply could end the wait.
    clearStatus();
    writeLine(line);
    pending_.append({kind});
    awaitReply(kDefaultTickSeconds);
    if (status() == kError || status() == kTimeOut) {
        // A late reply must not be taken for the next command's.
        pending_.clear();
        gatherer_.clear();
    }
    return status() == kOK;
}

bool WinSockController::CloseConnection()
{
    if (!connected_)
        return false;
    stopTimer();
    closeSocket();
    gatherer_.clear();
    pending_.clear();
    uids_.clear();
    host_.clear();
    userName_.clear();
    connected_ = false;
    return true;
}

void WinSockController::ProcessReply(const Command& command, const QString& reply)
{
    QString text = reply;
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    const QString statusLine = reply.left(reply.indexOf(QLatin1String("\r\n")));
    const QString first = ReplyWords(statusLine).first();
    switch (command.kind) {
    case Kind::Open:
    case Kind::User:
    case Kind::Pass:
    case Kind::Quit:
        settle(first);
        break;
    case Kind::Capa:
        if (first == kOK) {
            for (const QString& line : ListingLines(reply))
                pipelining_ |= line.trimmed().compare(QLatin1String("PIPELINING"), Qt::CaseInsensitive) == 0;
        }
        settle(first);
        break;
    case Kind::Stat:
        if (first == kOK) {
            bool isNumber = false;
            // For "+OK 2 320" word 1 is "2" and the count is 2. A bare "+OK" has no word 1, so
            // toInt fails; the exception is caught in handleReadyRead, which drops the queue.
            const int count = ReplyWords(statusLine).value(1).toInt(&isNumber);
            if (!isNumber || count < 0)
                throw ComError(13, source(), QStringLiteral("Type mismatch: the STAT reply '%1' holds no count").arg(text));
            messageCount_ = count;
        }
        settle(first);
        break;
    case Kind::UidList:
        if (first == kOK) {
            for (const QString& line : ListingLines(reply)) {
                // The line "2 abc" stores "abc" for message 2; a line without a number or a second
                // word is skipped.
                const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bool isNumber = false;
                const int n = words.value(0).toInt(&isNumber);
                if (isNumber && words.size() >= 2)
                    uids_.insert(n, words.at(1));
            }
        }
        settle(first);
        break;
    case Kind::Retr: {
        // Three characters are compared, not a word, so a refusal settles as "-ER"; RunPipeline
        // tests just for error, time-out and an empty status.
        const QString code = text.left(3);
        if (code == kOK) {
            // After a refusal the download has ended: later mails wait for
            // the next poll.
            if (refusedNumber_ == 0)
                HandOver(command.number, text);
        } else if (refusedNumber_ == 0) {
            refusedNumber_ = command.number;
        }
        settle(code);
        break;
    }
    case Kind::Dele:
        if (first != kOK && refusedNumber_ == 0)
            refusedNumber_ = command.number;
        settle(first);
        break;
    }
}

void WinSockController::HandOver(int number, const QString& text)
{
    auto answer = std::make_shared<Answer>();
    answer->number = number;
    // Set before the signal, since DeferRemove called in the handler takes the answer from here;
    // the guard below clears it even if the handler throws.
    handedOver_ = answer;
    deferred_ = false;
    bool remove = false;
    {
        const auto done = qScopeGuard([this] { handedOver_.reset(); });
        emit NewMessage(text, uids_.value(number), remove);
    }
    // Without DeferRemove, the value the handler left in Remove is the answer.
    if (!deferred_) {
        answer->given = true;
        answer->remove = remove;
    }
    answers_.append(answer);
}

void WinSockController::handleConnected()
{
    // Commands sent ahead of their replies go out at once, not held back
    // for the acknowledgement of the last.
    socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    log(7, QStringLiteral("Initial connection to %1:%2 established").arg(remoteHost()).arg(remotePort()));
}

void WinSockController::handleReadyRead()
{
    const QString chunk = readChunk();
    if (chunk.isEmpty())
        return;
    gatherer_.feed(chunk);
    // A host's handler that runs the event loop brings the next chunk here
    // while a reply is handled: the loop below takes it on return.
    if (reading_)
        return;
    reading_ = true;
    const auto done = qScopeGuard([this] { reading_ = false; });
    try {
        while (true) {
            if (pending_.isEmpty()) {
                // Nothing was asked: whole lines are logged and dropped.
                const std::optional<QString> line = gatherer_.take(false);
                if (!line) {
                    gatherer_.checkLimits(false);
                    return;
                }
                log(4, *line);
                continue;
            }
            // Copied, because removeFirst takes the entry out of the list before ProcessReply uses
            // it.
            const Command command = pending_.first();
            const bool multiLine =
                command.kind == Kind::Retr || command.kind == Kind::UidList || command.kind == Kind::Capa;
            const std::optional<QString> reply = gatherer_.take(multiLine);
            if (!reply) {
                gatherer_.checkLimits(multiLine);
                return;
            }
            pending_.removeFirst();
            // A mail's text is never logged, a listing only by its status line.
            if (!multiLine)
                log(7, *reply);
            else if (command.kind != Kind::Retr)
                log(7, reply->left(reply->indexOf(QLatin1String("\r\n")) + 2));
            ProcessReply(command, *reply);
        }
    } catch (const std::exception& failure) {
        // After an exception the gathered text can no longer be paired with the commands in
        // flight, so both are dropped before the wait is given up.
        gatherer_.clear();
        pending_.clear();
        abandonReply(failure);
    }
}

} // namespace tessel::fetchel
