// The outbound side: the send slot, the 50 ms send step with its retries, and
// the exchange of one message with the modem in text or PDU mode.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"
#include "modemix/codec/localnumber.h"
#include "modemix/codec/pduencoder.h"
#include "modemix/codec/semioctets.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/eventtime.h"
#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/modemclock.h"
#include "modemix/engine/sendtext.h"
#include "modemix/engine/smsmessagestatus.h"
#include "platform/com/comerror.h"

#include <QTimer>
#include <utility>

namespace tessel::modemix {

namespace {

constexpr qint32 kInvalidArgument = 5;
constexpr qint32 kObjectNotSet = 91;

qint16 SettingNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? qint16(value) : qint16(0);
}

} // namespace

qint16 frmGSMComm::QueueMessage(QString& QueueID, QString& MessageID, QString& Content, QString ToAddress,
                                QString Message, QString& SeqNum)
{
    const WorkScope work(*this);
    try {
        // A device whose port has gone away takes nothing until it is back.
        if (!PendingMessage.IsEmpty() || Initialising || portGone_)
            return statCommsBusy;

        // The type of address follows the number as the host wrote it; the
        // local test only decides whether a local-only device may take it.
        DestinationAddress destination;
        const bool wellFormed = ResolveDestination(ToAddress, &destination);
        QString number = ToAddress;
        const bool local = localNumbers_->IsLocalNumber(number);
        if (!local && mySettings_->LocalNW() != 0)
            return statNotLocalNW;
        // The local test may have waited (its log lines are relayed to the
        // manager), and another call may have taken the slot meanwhile.
        if (!PendingMessage.IsEmpty() || Initialising || portGone_)
            return statCommsBusy;

        PendingMessage.QueueID = QueueID;
        PendingMessage.MessageID = MessageID;
        PendingMessage.Content = Content;
        PendingMessage.ToAddress = number;
        PendingMessage.Message = Message;
        PendingMessage.TypeOfAddress = wellFormed ? destination.typeOfAddress : qint16(local ? 129 : 145);
        PendingMessage.SeqNum = SeqNum;
        // The next send step comes at once rather than a whole period later;
        // a step already under way leaves the timer stopped and is not
        // disturbed, and starts the next one when it ends.
        if (tmrSendMessage->isActive())
            tmrSendMessage->start(0);
        else
            queuedDuringStep_ = true;
        return statQueued;
    } catch (...) {
        ReportError(3, std::current_exception());
        // Nothing was taken: the caller must not wait for a status.
        return statErrorSending;
    }
}

void frmGSMComm::ClearPendingMessage()
{
    PendingMessage.Clear();
    SendAttempts = 0;
    SendCoding = MessageCoding::None;
}

void frmGSMComm::AbandonPendingMessage()
{
    // A step under way finishes and reports the message itself.
    if (PendingMessage.IsEmpty() || Sending)
        return;
    LogEvent(4, QStringLiteral("The message %1 to %2 was not sent because the device is shutting down")
                    .arg(PendingMessage.MessageID, WithoutControlCharacters(PendingMessage.ToAddress)));
    if (mySettings_->Mode() == 0 && SendCoding == MessageCoding::Directive)
        SetPDUCoding();
    const PendingMessageSlot message = PendingMessage;
    ClearPendingMessage();
    RaiseMessageStatus(message, message.Message, QString(), false, statErrorSending);
}

void frmGSMComm::OnSendTimer()
{
    StopSendTimer();
    if (InsideWork()) {
        StartSendTimer();
        return;
    }
    const WorkScope work(*this);
    try {
        const bool quiet = !Sending && !StoreProcessing && !StateCheckActive && !Initialising
                           && PendingCommand.isEmpty() && (bDEVICESTATE & dsBusy) == 0;
        if (portGone_) {
            FailPendingOnLostPort();
            if (quiet)
                TryReopenPort();
        } else {
            if (restartSeen_ && quiet)
                SetUpAgainAfterRestart();
            else if (restartSuspected_ && quiet)
                CheckSetUpKept();
            if (quiet)
                SendDueAcknowledgements();
            SendPendingMessage();
        }
    } catch (...) {
        ReportError(3, std::current_exception());
    }
    if (bShutdown)
        return;
    // A message queued on the answer to the last one (its status is raised
    // inside this step) is sent as soon as the step ends, not a tick later.
    // A retry keeps the tick and its own pause.
    if (std::exchange(queuedDuringStep_, false) && !PendingMessage.IsEmpty() && SendAttempts == 0)
        tmrSendMessage->start(0);
    else
        StartSendTimer();
}

void frmGSMComm::PrepareFirstAttempt()
{
    const bool pduMode = mySettings_->Mode() == 0;
    PreparationSettings settings;
    settings.Mode = mySettings_->Mode();
    settings.Encoding = mySettings_->Encoding();
    settings.Concatenate = SettingNumber(mySettings_->Concatenate());
    settings.MaxSegments = SettingNumber(mySettings_->MaxSegments());

    // In text mode the text goes into the command stream as it stands.
    const QString text = pduMode ? PendingMessage.Message : WithoutControlCharacters(PendingMessage.Message);
    QString dataCoding = encoder_ ? encoder_->DataCoding() : QString();
    const PreparedMessage prepared = PrepareMessage(text, PendingMessage.Content, settings, dataCoding);
    if (pduMode && encoder_)
        encoder_->SetDataCoding(dataCoding);
    SendCoding = prepared.Coding;
    PendingMessage.SegmentsAllowed = prepared.SegmentsAllowed;
    PendingMessage.Message = prepared.Message;
    if (prepared.Refused)
        throw ComError(kInvalidArgument, kSource, prepared.Refusal);
}

void frmGSMComm::SendPendingMessage()
{
    if (PendingMessage.IsEmpty() || StateCheckActive || StoreProcessing || Sending)
        return;
    // This tick runs inside the wait of another command: the attempt waits
    // for the next tick instead of failing on the command lock.
    if ((bDEVICESTATE & dsBusy) != 0 || !PendingCommand.isEmpty())
        return;
    if (ReceiveTurnFirst())
        return;
    if (FinishIfSentLate())
        return;

    Sending = true;
    ++SendAttempts;
    const bool pduMode = mySettings_->Mode() == 0;
    const qint16 keptTimeOut = iTimeOut;
    QString scRef;
    try {
        if (SendAttempts > 1)
            WaitSeconds(1);
        if (SendAttempts == 1)
            PrepareFirstAttempt();
        if (pduMode && !encoder_)
            throw ComError(kObjectNotSet, kSource, QStringLiteral("The device has no PDU encoder; it was not initialised."));

        iTimeOut = globalSettings_->TimeOut();
        qint32 status = statErrorSending;
        if (pduMode && SendCoding != MessageCoding::Raw && PendingMessage.SegmentsAllowed > 1) {
            SendAttempts = 0;
            SendConcatenated();
        } else {
            QString command;
            QString body = PendingMessage.Message;
            if (!pduMode) {
                if (!IsTextModeNumber(PendingMessage.ToAddress))
                    throw ComError(kInvalidArgument, kSource,
                                   QStringLiteral("The destination \"%1\" is not a phone number.")
                                       .arg(WithoutControlCharacters(PendingMessage.ToAddress)));
                command = QStringLiteral("AT+CMGS=\"") + PendingMessage.ToAddress + QStringLiteral("\",")
                          + QString::number(PendingMessage.TypeOfAddress);
            } else if (SendCoding == MessageCoding::Raw) {
                encoder_->SetSMSCInfoLength(QStringLiteral("00"));
                command = QStringLiteral("AT+CMGS=") + QString::number((body.size() - 2) / 2);
            } else {
                encoder_->SetSMSCInfoLength(QStringLiteral("00"));
                QString length;
                QString text = PendingMessage.Message;
                body = encoder_->Encode(PendingMessage.ToAddress, text, length, PendingMessage.TypeOfAddress);
                command = QStringLiteral("AT+CMGS=") + length;
            }
            // A read in PDU mode that could not switch back is put right first.
            if (pduMode || RestoreTextFormat())
                status = ExchangeMessage(command, body, true, scRef);
        }
        iTimeOut = keptTimeOut;

        // An answer that never came may still mean a sent message: no new
        // attempt. Nor is there one on a port that has gone away.
        const bool last = SendAttempts == 0 || status == statDelivered || status == statOutcomeUnknown
                          || SendAttempts >= globalSettings_->Retries() || portGone_;
        if (pduMode && SendCoding == MessageCoding::Directive && last)
            SetPDUCoding();
        if (SendAttempts == 0 || !last) {
            Sending = false;
            return;
        }
        FinishPendingMessage(PendingMessage.Message, scRef, status);
        if (lateSend_)
            AwaitLateSendAnswer(false);
    } catch (...) {
        iTimeOut = keptTimeOut;
        // A send that broke off between its two steps must not keep the lock.
        if (PendingCommand == kTagSend)
            PendingCommand.clear();
        ReportError(3, std::current_exception());
        if (pduMode && SendCoding == MessageCoding::Directive)
            SetPDUCoding();
        if (PendingMessage.IsEmpty()) {
            ClearPendingMessage();
            Sending = false;
        } else {
            FinishPendingMessage(PendingMessage.Message, scRef, statErrorSending);
        }
    }
}

bool frmGSMComm::ReceiveTurnFirst()
{
    // Messages listed, noticed or answered meanwhile get one storage walk
    // before the modem is taken for the next send, so that a host with a
    // long queue to send never keeps them waiting for all of it. A walk that
    // cannot run holds the send back only briefly.
    constexpr int kLongestYieldMs = 500;
    if (!receiveDue_ && newMessageReports_.isEmpty()) {
        sendYieldSince_ = -1;
        return false;
    }
    const qint64 now = options_.clock->Now();
    if (sendYieldSince_ < 0)
        sendYieldSince_ = now;
    if (now - sendYieldSince_ > options_.clock->Scale(kLongestYieldMs)) {
        sendYieldSince_ = -1;
        return false;
    }
    if (!tmrChkBuffer->isActive() && IsReady())
        StartBufferCheck();
    return true;
}

void frmGSMComm::FailPendingOnLostPort()
{
    // A step under way finishes and reports the message itself.
    if (PendingMessage.IsEmpty() || Sending)
        return;
    LogEvent(3, QStringLiteral("The message %1 to %2 was not sent: the port %3 has gone away")
                    .arg(PendingMessage.MessageID, WithoutControlCharacters(PendingMessage.ToAddress),
                         mySettings_->COMPort()));
    if (mySettings_->Mode() == 0 && SendCoding == MessageCoding::Directive)
        SetPDUCoding();
    FinishPendingMessage(PendingMessage.Message, QString(), statErrorSending);
}

void frmGSMComm::FinishPendingMessage(QString reported, const QString& scRef, qint32 status)
{
    // The slot is free before the host hears of the message, so that a host
    // that queues its next message from the status is not turned away busy.
    const PendingMessageSlot message = PendingMessage;
    ClearPendingMessage();
    Sending = false;
    RaiseMessageStatus(message, reported, scRef, false, status);
}

qint32 frmGSMComm::ExchangeMessage(const QString& command, const QString& body, bool applySendDelay, QString& scRef)
{
    scRef.clear();
    const QString prompt = SendATCommand(command, kPrompt, kTagSend, false);
    if (prompt != kPrompt) {
        LogSendFailure(command, prompt);
        SendEscape();
        return statErrorSending;
    }
    if (applySendDelay) {
        const qint64 start = options_.clock->Now();
        // The setting is read on every pass, as a change is to take effect at once.
        while (mySettings_->SendDelay() > 0 && options_.clock->SecondsSince(start) < mySettings_->SendDelay())
            PumpEvents(PumpSliceMs());
    }

    // The network's answer may take long; modules allow up to two minutes.
    const qint16 keptTimeOut = iTimeOut;
    iTimeOut = qMax<qint16>(iTimeOut, kNetworkAnswerSeconds);
    const QString reply = SendATCommand(body + QChar(26), QString(), kTagSend, true);
    const bool textWritten = lastWriteDone_;
    iTimeOut = keptTimeOut;
    if (reply.isEmpty() && !textWritten) {
        // The text never reached the modem, which cannot have sent it.
        LogSendFailure(command, reply);
        SendEscape();
        return statErrorSending;
    }
    if (reply == kRestartedError) {
        LogEvent(3, QStringLiteral("The device restarted while it sent message %1 (%2), before the network's answer; "
                                   "whether the network took it is unknown, and if it is sent again it may arrive "
                                   "twice")
                        .arg(PendingMessage.MessageID, command));
        return statOutcomeUnknown;
    }
    if (reply == kTimeoutError || reply.isEmpty()) {
        const QString why = portGone_ ? QStringLiteral("the port went away while it waited")
                                      : QStringLiteral("none within %1 seconds").arg(kNetworkAnswerSeconds);
        LogEvent(3, QStringLiteral("No answer to %1 for message %2 (%3); the network may have taken it, so it is not "
                                   "sent again")
                        .arg(command, PendingMessage.MessageID, why));
        // The modem may still be inside the send: nothing is written to it,
        // not even the escape, until its answer has come.
        if (!portGone_) {
            lateSend_ = LateSend{PendingMessage, command};
            return statOutcomeUnknown;
        }
        SendEscape();
        return statOutcomeUnknown;
    }
    if (reply.endsWith(QStringLiteral("ERROR"))) {
        LogSendFailure(command, reply);
        SendEscape();
        return statErrorSending;
    }
    if (!reply.endsWith(QStringLiteral("OK")) || reply.split(kCRLF).size() < 2) {
        LogSendFailure(command, reply);
        return statErrorSending;
    }
    qint16 start = 0;
    qint16 length = 0;
    // "+CMGS: <mr>", followed by ",<scts>" or ",<ackpdu>" on modems whose
    // message service gives them: the reference is the first field.
    scRef = GetATValue(reply, kTagSend, start, length, 1, false).section(u',', 0, 0).trimmed();
    return statDelivered;
}

void frmGSMComm::LogSendFailure(const QString& command, const QString& reply)
{
    QString answer = portGone_                   ? QStringLiteral("nothing: the port went away")
                     : reply == kTimeoutError    ? QStringLiteral("no answer in time")
                     : !lastErrorReport_.isEmpty() ? lastErrorReport_
                                                   : WithoutControlCharacters(reply).simplified();
    if (answer.isEmpty())
        answer = QStringLiteral("no answer");
    LogEvent(3, QStringLiteral("Sending message %1 failed: %2 answered \"%3\"")
                    .arg(PendingMessage.MessageID, command, answer.left(80)));
}

void frmGSMComm::RaiseMessageStatus(const PendingMessageSlot& pending, const QString& message, const QString& scRef,
                                    bool isSegment, qint32 status)
{
    if (!events_)
        return;
    events_->MessageStatus(EventTimeNow(), mySettings_->DeviceName(), pending.QueueID, pending.MessageID,
                           pending.ToAddress, message, pending.SeqNum, scRef, isSegment, status);
}

} // namespace tessel::modemix
