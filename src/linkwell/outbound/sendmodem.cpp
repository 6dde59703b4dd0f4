// The send path through the GSM modem driver, retried while the driver is busy.
#include "linkwell/core/logtext.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/outbound/textprep.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace tessel::linkwell {

namespace {

constexpr qint32 kQueued = 0;
constexpr qint32 kCommsBusy = 3;
constexpr qint32 kNoOutboundDevice = 5;
// How long a send the driver did not answer may wait for its status: longer
// than the driver takes over any message it holds.
constexpr qint64 kUnansweredSendSeconds = 600;

bool DriverGone(const ComError& failure)
{
    return failure.number() == error::RemoteServerGone || failure.number() == rpc::rpcerror::RemoteCallFailed;
}

} // namespace

void SMSOutbound::PauseSeconds(qint64 seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(options_.clock.ms(seconds)), &loop, &QEventLoop::quit);
    loop.exec();
}

bool SMSOutbound::WantsReplyNumber(const OutboundItem& item) const
{
    if (!IncludeSeqNums || item.Source == kProductWord)
        return false;
    QString text = ApplyCRLFConversion(item.Body);
    return !textprep::RemoveNoSeqNumDirective(text);
}

qint64 SMSOutbound::SendWindowMs() const
{
    return options_.clock.ms(qMax<qint64>(0, qint64(SendTimeOut) * RetryCount));
}

bool SMSOutbound::SendViaModx(OutboundItem& item, ItemOutcome& outcome, bool& cutShort)
{
    cutShort = false;
    const QPointer<SMSOutbound> alive(this);
    try {
        if (!oConnector1)
            throw ComError(91, QStringLiteral("Linkwell"), QStringLiteral("Object variable not set"));
        QString text;
        QString seqNum;
        if (item.Source == kProductWord && item.Body.startsWith(QLatin1String("/enc:raw/"))) {
            text = item.Body;
        } else {
            QString converted = ApplyCRLFConversion(item.Body);
            text = AddReplySeqNum(item.Source, item.ToAddress, converted, seqNum, item.replyNumber);
        }
        const qint64 windowMs = SendWindowMs();
        QElapsedTimer started;
        started.start();
        qint32 status = kQueued;
        for (;;) {
            if (AbortSending || stopping_) {
                cutShort = true;
                return false;
            }
            QCborArray args{item.SMSQID, item.MessageID, item.Content, item.ToAddress, text, seqNum};
            status = qint32(oConnector1->callWithRefs(QStringLiteral("SendMessage"), args).toInteger());
            if (!alive)
                return false;
            item.Content = args.at(2).toString();
            seqNum = args.at(5).toString();
            if (status == kQueued || status == kNoOutboundDevice)
                break;
            // Between one and two seconds before the next attempt.
            PauseSeconds(1);
            if (!alive)
                return false;
            if (started.elapsed() > windowMs)
                break;
        }

        if (status == kQueued) {
            // The driver has it: the claim stays until its send status comes.
            outcome.handedOver = true;
            withDriver_.insert(item.SMSQID);
            if (!seqNum.isEmpty()) {
                const QString to = item.ToAddress;
                const QString messageID = item.MessageID;
                outcome.logWrites.push_back(
                    [=](DataHandler& data) { return data.WriteNMQMsgID(to, seqNum, messageID).toBool(); });
            }
            return true;
        }
        if (status == kCommsBusy) {
            Log(7, QStringLiteral("Unable to queue message. GSM device is busy"));
            return false;
        }
        MessageStatus(NowText(), QString(), item.SMSQID, item.MessageID, item.ToAddress, item.Body, seqNum,
                      QString(), false, status);
        return true;
    } catch (const ComError& failure) {
        if (failure.number() == rpc::rpcerror::CallTimedOut) {
            KeepUnanswered(item, outcome, failure);
            // Also under a stop: its shutdown would wait for a driver that
            // answers nothing, and then for the send window on top.
            if (alive) {
                EndHungDriver(failure);
                CheckModemDriverNow();
            }
            return true;
        }
        if (DriverGone(failure))
            CheckModemDriverNow();
        else
            LogOutboundError(failure);
        return false;
    } catch (const std::exception& failure) {
        LogOutboundError(failure);
        return false;
    }
}

void SMSOutbound::KeepUnanswered(const OutboundItem& item, ItemOutcome& outcome, const ComError& failure)
{
    // The driver may have taken the message and report it later: the claim
    // stays until it does, so that no scan offers the item a second time.
    outcome.handedOver = true;
    withDriver_.insert(item.SMSQID);
    unanswered_.insert(item.SMSQID,
                       Unanswered{item.claimedFrom, QDeadlineTimer(options_.clock.ms(kUnansweredSendSeconds))});
    Log(4, QStringLiteral("The modem driver did not answer the send of message ID: %1 to %2 in time (%3). It stays "
                          "in flight until the driver reports it")
               .arg(item.SMSQID, item.ToAddress, failure.description()));
}

void SMSOutbound::EndHungDriver(const ComError& failure)
{
    // A driver that answers no call for a few times its send window is hung
    // (stopped, or wedged on its device): ended, it sends nothing more, not
    // even what it holds once it wakes; the service then starts again with a
    // new one, and what it had taken goes back to the queue as unknown.
    QStringList unknown = withDriver_.values();
    unknown.sort();
    Log(2, QStringLiteral("The GSM modem driver did not answer in time (%1); its process is ended%2.%3")
               .arg(failure.description(),
                    stopping_ ? QString() : QStringLiteral(", and the transport service starts again with a new one"),
                    unknown.isEmpty() ? QString()
                                      : QStringLiteral(" The outcome of message ID(s) %1 is unknown: they go back to "
                                                       "the queue at the next start and may arrive twice")
                                            .arg(unknown.join(QStringLiteral(", ")))));
    NoteDriverEndedInSend();
    const QString pidFile = rpc::serverPidPath(QStringLiteral("tessel-modemix"));
    if (rpc::endServerProcess(pidFile, 1000) == rpc::EndResult::NotProven)
        Log(2, rpc::holderNotEndedText(pidFile));
}

void SMSOutbound::ReleaseUnanswered()
{
    // A hash's begin() makes room for it when it has none: most scans have
    // nothing here.
    if (unanswered_.isEmpty())
        return;
    for (auto it = unanswered_.begin(); it != unanswered_.end();) {
        if (!it->due.hasExpired()) {
            ++it;
            continue;
        }
        Log(3, QStringLiteral("No send status came for message ID: %1, whose send the modem driver did not answer. "
                              "It is queued again and may arrive twice")
                   .arg(it.key()));
        const QString id = it.key();
        const QString status = it->claimedFrom;
        withDriver_.remove(id);
        ItemOutcome outcome;
        outcome.SMSQID = id;
        outcome.queueWrites.push_back([=](DataHandler& data) { return data.ReleaseSMSItem(id, status); });
        KeepOutcome(std::move(outcome));
        it = unanswered_.erase(it);
    }
}

bool SMSOutbound::CheckModemDriverNow()
{
    try {
        if (!oConnector1)
            throw ComError(91, QStringLiteral("Linkwell"), QStringLiteral("Object variable not set"));
        return oConnector1->getProperty(QStringLiteral("IsRunning")).toBool();
    } catch (const ComError& failure) {
        StopModxCheck();
        if (failure.number() == rpc::rpcerror::CallTimedOut && !driverLost_ && !stopping_)
            EndHungDriver(failure);
        ReportDriverLost(failure.number());
        return false;
    }
}

void SMSOutbound::ReportDriverLost(qint32 number)
{
    // Reported once, however many ways the loss is noticed; a driver that
    // ends under a stop is no loss.
    if (!driverLost_ && !stopping_) {
        driverLost_ = true;
        emit Connector1Error(number);
    }
}

} // namespace tessel::linkwell
