// Keeping the modem's set-up in force: a line that may mean a restart leads
// to a check of the settings the modem forgets when it restarts, and each
// directly delivered message is acknowledged when the modem's message
// service wants that (or the modem stops delivering).
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"

namespace tessel::modemix {

namespace {

// Vendor lines such as "^BOOT" can come every few seconds: the check runs
// at most this often.
constexpr qint64 kSetUpCheckSeconds = 30;

// The first field of a "+NAME: a,b,..." answer.
QString FirstField(const QString& reply, const QString& name, int field = 0)
{
    qint16 start = 0;
    qint16 length = 0;
    return GetATValue(reply, name, start, length, 1, false).split(u',').value(field).trimmed();
}

} // namespace

void frmGSMComm::CheckSetUpKept()
{
    const qint64 now = ClockSeconds();
    if (lastSetUpCheck_ >= 0 && now - lastSetUpCheck_ < kSetUpCheckSeconds)
        return; // the suspicion stays until the check is due
    restartSuspected_ = false;
    lastSetUpCheck_ = now;

    const QString format = SendATCommand(QStringLiteral("AT+CMGF?"), QString(), QString(), false);
    // An echo of the query has already told of a restart.
    if (restartSeen_) {
        SetUpAgainAfterRestart();
        return;
    }
    const bool pduNow = mySettings_->Mode() == 0 || pduFormatNow_;
    bool forgotten = IsOK(format) && FirstField(format, QStringLiteral("+CMGF")) != (pduNow ? u"0" : u"1");
    if (!forgotten && listening_) {
        const QString indications = SendATCommand(QStringLiteral("AT+CNMI?"), QString(), QString(), false);
        if (restartSeen_) {
            SetUpAgainAfterRestart();
            return;
        }
        // The mt the driver set: texts of unknown length are held stored
        // (mt 1) whatever the setting says.
        const QString mt = IndicationsCommand().section(u',', 1, 1);
        forgotten = IsOK(indications) && FirstField(indications, QStringLiteral("+CNMI"), 1) != mt;
    }
    if (forgotten) {
        SetUpAgainAfterRestart();
        return;
    }
    // The modem kept its set-up while it echoes: the echo is its habit now,
    // not a sign of a restart.
    if (IsOK(format) && format.startsWith(QStringLiteral("AT+CMGF?\r"), Qt::CaseInsensitive))
        echoKept_ = true;
}

void frmGSMComm::AcknowledgeDirectDelivery()
{
    ++acksDue_;
    SendDueAcknowledgements();
}

void frmGSMComm::SendDueAcknowledgements()
{
    // Only between commands: a send between its two steps holds the lock.
    if (acksDue_ == 0 || !PendingCommand.isEmpty() || !IsReady() || Initialising)
        return;
    if (!directAcks_) {
        const QString service = SendATCommand(QStringLiteral("AT+CSMS?"), QString(), QString(), false);
        if (service.isEmpty())
            return; // refused for now; asked again at the next chance
        // A modem that cannot say wants no acknowledgement either.
        directAcks_ = IsOK(service) && FirstField(service, QStringLiteral("+CSMS")) == u"1";
    }
    if (!*directAcks_) {
        acksDue_ = 0;
        return;
    }
    while (acksDue_ > 0) {
        const QString reply = SendATCommand(QStringLiteral("AT+CNMA"), QString(), QString(), false);
        if (reply.isEmpty())
            return;
        --acksDue_;
        if (!IsOK(reply))
            LogEvent(4, QStringLiteral("The device did not take the acknowledgement of a directly delivered message: ")
                            + (lastErrorReport_.isEmpty() ? reply.simplified() : lastErrorReport_));
    }
}

} // namespace tessel::modemix
