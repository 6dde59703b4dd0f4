// A network that answers a sent text after the driver's wait: the modem is
// still inside that send and holds what it is sent meanwhile, answering it
// only after the send's own answer. Nothing is written to it while its
// answer is still likely to come, and a send's answer that comes in the
// wait of another command is never taken for that command's answer.
#include "modemix/engine/frmgsmcomm.h"

#include "common/text/trimcrlf.h"
#include "modemix/codec/atreply.h"
#include "modemix/engine/atwords.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/modemclock.h"
#include "modemix/engine/replyscan.h"
#include "modemix/engine/sendtext.h"
#include "modemix/engine/smsmessagestatus.h"

#include <utility>

namespace tessel::modemix {

namespace {

// How much longer than its own wait a send's answer is waited for, with
// nothing written to the modem (the engine's seconds).
constexpr int kLateAnswerSeconds = 120;

// The answer on one line, for a log line.
QString OneLine(const QString& answer)
{
    return WithoutControlCharacters(answer).simplified().left(80);
}

QString MessageKey(const PendingMessageSlot& message)
{
    return message.QueueID + u'\n' + message.MessageID;
}

// Messages reported sent by a late answer that are remembered.
constexpr qsizetype kMostSentLate = 64;

} // namespace

void frmGSMComm::AwaitLateSendAnswer(bool segment)
{
    if (!PortReady) {
        lateSend_.reset();
        return;
    }
    // The command lock and the busy flag keep every other sequence (state
    // check, storage walk, a call of the host) off the modem meanwhile, as
    // in the send's own wait; notices are still taken.
    PendingCommand = kTagSend;
    SetStateFlag(dsBusy);
    StopBufferCheck();
    ExpectedReply = QStringLiteral("OK") + kCRLF;
    ReplyText.clear();
    lastErrorReport_.clear();
    const qint64 start = options_.clock->Now();
    bool restarted = false;
    while (ReplyText.isEmpty() && PortReady && !shutdownAsked_ && !bShutdown
           && options_.clock->SecondsSince(start) <= kLateAnswerSeconds) {
        PumpEvents(PumpSliceMs());
        if (!PortReady)
            break;
        ProcessBuffer(false, false);
        if (ReplyText.isEmpty() && TakeRestartBanner(false)) {
            restarted = true;
            break;
        }
    }
    const bool raw = std::exchange(replyRaw_, false);
    const QString answer = raw ? ReplyText : TrimCRLF(ReplyText);
    ReplyText.clear();
    ExpectedReply.clear();
    PendingCommand.clear();
    if (PortReady) {
        SetStateFlag(dsIdle);
        StartBufferCheck();
    }
    // A shutdown cut the wait short: the modem is left as it is, still
    // inside the send, and the port closed.
    if (answer.isEmpty() && PortReady && (shutdownAsked_ || bShutdown))
        return;
    const LateSend late = *std::exchange(lateSend_, std::nullopt);
    const QString waited = QString::number(options_.clock->SecondsSince(start) + kNetworkAnswerSeconds);
    if (answer.isEmpty()) {
        // A restart is set up again at the next step, and a port that went
        // is opened again: both are said where they are seen.
        if (restarted || !PortReady)
            return;
        LogEvent(3, QStringLiteral("No answer to %1 for message %2 came within %3 seconds either; the modem is used "
                                   "again")
                        .arg(late.command, late.message.MessageID, waited));
        SendEscape();
        return;
    }
    if (!answer.endsWith(QStringLiteral("OK")) || !answer.contains(kTagSend + u':')) {
        LogEvent(4, QStringLiteral("The network's answer to %1 for message %2 came after about %3 seconds: \"%4\"; "
                                   "it did not take the message")
                        .arg(late.command, late.message.MessageID, waited,
                             OneLine(lastErrorReport_.isEmpty() ? answer : lastErrorReport_)));
        return;
    }
    qint16 from = 0;
    qint16 length = 0;
    const QString scRef = GetATValue(answer, kTagSend, from, length, 1, false).section(u',', 0, 0).trimmed();
    LogEvent(4, QStringLiteral("The network's answer to %1 for message %2 came after about %3 seconds: it took the "
                               "message (reference %4)%5")
                    .arg(late.command, late.message.MessageID, waited, scRef,
                         segment ? QStringLiteral("; the part was reported not sent and may arrive twice")
                                 : QStringLiteral("; it is reported sent")));
    if (segment)
        return;
    // The host may have queued it again, or may still: that copy is not sent.
    if (sentLate_.size() >= kMostSentLate)
        sentLate_.clear();
    sentLate_.insert(MessageKey(late.message), scRef);
    if (!Sending && FinishIfSentLate())
        return;
    RaiseMessageStatus(late.message, late.message.Message, scRef, false, statDelivered);
}

bool frmGSMComm::FinishIfSentLate()
{
    if (PendingMessage.IsEmpty())
        return false;
    const auto sent = sentLate_.constFind(MessageKey(PendingMessage));
    if (sent == sentLate_.constEnd())
        return false;
    LogEvent(4, QStringLiteral("Message %1 was queued again, but the network's late answer said it took it: it is "
                               "reported sent, not sent again")
                    .arg(PendingMessage.MessageID));
    FinishPendingMessage(PendingMessage.Message, *sent, statDelivered);
    return true;
}

bool frmGSMComm::IsLateSendAnswer(const QString& reply, const QString& tag, bool final) const
{
    // Only the text of a send is answered "+CMGS: n"; its command is
    // answered with the prompt or an error.
    if (tag == kTagSend && final)
        return false;
    // Nothing inside a message text is.
    for (const ModemLine& line : SplitModemLines(reply, TextBodies())) {
        if (!line.body && reply.mid(line.begin, line.end - line.begin).trimmed().startsWith(kTagSend + u':'))
            return true;
    }
    return false;
}

void frmGSMComm::NoteLateSendAnswer(const QString& answer, const QString& where)
{
    LogEvent(2, QStringLiteral("The modem was still busy with a send begun before: its network answer (\"%1\") came "
                               "only now, %2; it is not taken for another command's answer")
                    .arg(OneLine(answer), where));
}

void frmGSMComm::DropUntilQuiet()
{
    const qint64 start = options_.clock->Now();
    do {
        PumpEvents(PumpSliceMs());
        ReadPort();
    } while (PortReady && !InputQuiet() && options_.clock->SecondsSince(start) <= iTimeOut);
}

} // namespace tessel::modemix
