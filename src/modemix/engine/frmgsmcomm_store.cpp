// Messages the modem keeps in its storage: the listing when receiving starts,
// reading one location, deleting one location.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/codec/atreply.h"
#include "modemix/codec/fieldreader.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/settings/wholenumber.h"

namespace tessel::modemix {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kTagList = QStringLiteral("+CMGL");
const QString kTagRead = QStringLiteral("+CMGR");
constexpr int kReadTries = 3;
constexpr int kDeleteTries = 3;

bool IsOK(const QString& reply)
{
    return reply.endsWith(QStringLiteral("OK"));
}

// The text of a text-mode message: every line after its header, without the
// empty line and the final "OK" that close the modem's answer.
QString TextOfLines(QStringList lines)
{
    if (!lines.isEmpty() && lines.last() == u"OK")
        lines.removeLast();
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(kCRLF);
}

} // namespace

bool frmGSMComm::IsStorageLocation(qint16 location) const
{
    return location >= 1 && size_t(location) < MemoryTable.size();
}

void frmGSMComm::ApplyReadOutcome(qint16 location, ReadOutcome outcome)
{
    if (!IsStorageLocation(location))
        return;
    MemorySlot& slot = MemoryTable[size_t(location)];
    switch (outcome) {
    case ReadOutcome::Confirmed:
        slot.Notified = false;
        slot.ToDelete = true;
        storeRetry_.Forget(location);
        break;
    case ReadOutcome::Unconfirmed:
        // The message stays on the device and is offered again later, not on every poll.
        slot.Notified = true;
        storeRetry_.Unconfirmed(location, ClockSeconds());
        break;
    case ReadOutcome::Failed:
        // Never deleted unread: tried again after a growing pause.
        slot.Notified = true;
        storeRetry_.ReadFailed(location, ClockSeconds());
        break;
    }
}

bool frmGSMComm::ListMessages()
{
    const qint16 keptTimeOut = iTimeOut;
    try {
        if (mySettings_->FlushMemory() == 0)
            return true;
        iTimeOut = qint16(qMin<size_t>(2 * (MemoryTable.size() - 1), 32767));
        LogEvent(6, QStringLiteral("Checking device for stored messages, please wait..."));
        QString reply;
        if (mySettings_->Mode() != 0)
            reply = SendATCommand(QStringLiteral("AT+CMGL=\"ALL\""), QStringLiteral("\r\n\r\nOK\r\n"), kTagList, true);
        else
            reply = SendATCommand(QStringLiteral("AT+CMGL=4"), QStringLiteral("\r\nOK\r\n"), kTagList, true);
        iTimeOut = keptTimeOut;
        if (reply.endsWith(QStringLiteral("\r\nOK")) || reply.contains(kTagList))
            ParseMessageListing(reply);
        else if (!reply.endsWith(QStringLiteral("OK")))
            LogEvent(4, QStringLiteral("The stored message listing did not complete (%1); the messages stay on the "
                                       "device")
                            .arg(reply.isEmpty() ? QStringLiteral("no reply") : reply.left(40)));
        LogEvent(6, QStringLiteral("Stored message check complete"));
        return true;
    } catch (...) {
        iTimeOut = keptTimeOut;
        ReportError(3, std::current_exception());
        return false;
    }
}

void frmGSMComm::ParseMessageListing(const QString& Listing)
{
    try {
        const bool textMode = mySettings_->Mode() != 0;
        const QStringList pieces = Listing.split(kTagList);
        for (qsizetype p = 1; p < pieces.size(); ++p) {
            const QStringList lines = pieces.at(p).split(kCRLF);
            if (lines.size() < 2) {
                LogEvent(3, QStringLiteral("The stored message listing ends in an entry without its message; "
                                           "the entries from there on are left on the device"));
                return;
            }
            qint16 start = 0;
            qint16 length = 0;
            const QStringList fields =
                GetATValue(kTagList + lines.first() + kCRLF, kTagList, start, length, 1, false).split(u',');
            const std::optional<qint16> location = ToInt16(fields.value(0));

            if (textMode) {
                const QString status = StripQuotes(fields.value(1));
                if (status != u"REC UNREAD" && status != u"REC READ")
                    continue;
                bool safeStored = false;
                RaiseReceivedText(StripQuotes(fields.value(2)), StripQuotes(fields.value(4) + u',' + fields.value(5)),
                                  TextOfLines(lines.mid(1)), safeStored);
                if (location)
                    ApplyReadOutcome(*location, safeStored ? ReadOutcome::Confirmed : ReadOutcome::Unconfirmed);
                continue;
            }

            const std::optional<qint16> status = ToInt16(fields.value(1));
            const std::optional<qint16> listedLength = ToInt16(fields.value(3));
            if (!status || (*status != 0 && *status != 1))
                continue;
            const QString pdu = lines.at(1).trimmed();
            const int serviceCentre = pdu.isEmpty() ? -1 : HexOctetValue(QStringView(pdu).left(2));
            const bool whole = serviceCentre >= 0 && listedLength
                               && (pdu.size() - (2 * serviceCentre + 2)) / 2 == *listedLength;
            if (whole) {
                bool safeStored = false;
                RaiseReceivedPDU(pdu, safeStored);
                if (location)
                    ApplyReadOutcome(*location, safeStored ? ReadOutcome::Confirmed : ReadOutcome::Unconfirmed);
            } else if (location && IsStorageLocation(*location)) {
                // The listing holds an incomplete PDU: the location is read on its own.
                ApplyReadOutcome(*location, ReadStoredMessage(*location));
            }
        }
    } catch (...) {
        ReportError(3, std::current_exception());
    }
}

frmGSMComm::ReadOutcome frmGSMComm::ReadStoredMessage(qint16 Location)
{
    try {
        const bool textMode = mySettings_->Mode() != 0;
        for (int attempt = 1; attempt <= kReadTries; ++attempt) {
            const QString reply = SendATCommand(QStringLiteral("AT+CMGR=%1").arg(Location), QStringLiteral("\r\nOK\r\n"),
                                                kTagRead, true);
            if (!IsOK(reply) || !reply.contains(kTagRead))
                continue;
            const QStringList lines = reply.split(kCRLF);
            qsizetype header = 0;
            while (header < lines.size() && !lines.at(header).contains(kTagRead))
                ++header;
            if (header + 1 >= lines.size())
                continue;

            bool safeStored = false;
            if (textMode) {
                if (lines.size() < 3)
                    continue;
                const QStringList fields = GetFieldValue(reply, kTagRead + u':', 1).split(u',');
                RaiseReceivedText(StripQuotes(fields.value(1)), StripQuotes(fields.value(3) + u',' + fields.value(4)),
                                  TextOfLines(lines.mid(header + 1)), safeStored);
            } else {
                // A read without a PDU line has read nothing.
                const QString pdu = lines.at(header + 1).trimmed();
                if (pdu.isEmpty() || pdu == u"OK" || !RaiseReceivedPDU(pdu, safeStored))
                    continue;
            }
            return safeStored ? ReadOutcome::Confirmed : ReadOutcome::Unconfirmed;
        }
        RaiseLog(4, QStringLiteral("Cannot read memory location: %1").arg(Location));
        return ReadOutcome::Failed;
    } catch (...) {
        ReportError(3, std::current_exception());
        return ReadOutcome::Failed;
    }
}

bool frmGSMComm::DeleteStoredMessage(qint16 Location)
{
    try {
        for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
            if (IsOK(SendATCommand(QStringLiteral("AT+CMGD=%1").arg(Location), QString(), QString(), false)))
                return true;
        }
        RaiseLog(4, QStringLiteral("Cannot remove message from from memory location: %1").arg(Location));
        return true;
    } catch (...) {
        ReportError(3, std::current_exception());
        return false;
    }
}

} // namespace tessel::modemix
