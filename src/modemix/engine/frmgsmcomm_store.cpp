// Messages the modem keeps in its storage: the listing when receiving starts,
// reading one location, deleting one location.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"
#include "modemix/codec/fieldreader.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/engine/replyscan.h"
#include "modemix/engine/unsolicited.h"
#include "modemix/settings/commandvalues.h"
#include "modemix/settings/wholenumber.h"

#include <utility>

namespace tessel::modemix {

namespace {

const QString kTagList = QStringLiteral("+CMGL");
const QString kTagRead = QStringLiteral("+CMGR");
constexpr int kReadTries = 3;
constexpr int kDeleteTries = 3;

// A text-mode listing entry whose text is the hexadecimal of 8-bit data or
// UCS2: its length counts octets, two digits each, where a text's counts
// its characters.
bool IsHexCodedListing(const QString& text, const QString& lengthField)
{
    bool ok = false;
    const int octets = lengthField.trimmed().toInt(&ok);
    return ok && octets > 0 && text.size() == 2 * qsizetype(octets) && IsHexOctets(text);
}

} // namespace

bool frmGSMComm::IsStorageLocation(qint16 location) const
{
    // Some modems count their locations from 0.
    return location >= 0 && size_t(location) < MemoryTable.size();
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
    case ReadOutcome::Kept:
        // Never deleted unread (or read perhaps cut short), and not read
        // again at every pass: left alone until the modem announces a
        // message there or the storage is listed again.
        slot.Notified = false;
        storeRetry_.Forget(location);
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
        bool textListing = false;
        QString reply = ListStorage(textListing);
        if (textListing && ReadsInPdu()) {
            // The listing showed no length: it may have been cut short by a
            // text, and is taken again in PDU mode.
            DrainCutReply(false);
            reply = ListStorage(textListing);
        }
        iTimeOut = keptTimeOut;
        if (reply.endsWith(QStringLiteral("\r\nOK")) || reply.contains(kTagList)) {
            ParseMessageListing(reply, textListing);
            DropNoticesOfListedMessages();
        }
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

QString frmGSMComm::ListStorage(bool& textListing)
{
    UseReadFormat();
    textListing = TextBodies();
    QString reply;
    if (textListing) {
        reply = SendWhenSimReady(QStringLiteral("AT+CMGL=\"ALL\""), QStringLiteral("\r\n\r\nOK\r\n"), kTagList, true);
        // Entries that show no length are found here, before anything is
        // raised from them.
        if (HoldsUncertainText(reply))
            NoteLengthsMissing(QStringLiteral("a listing entry shows none"));
    } else {
        reply = SendWhenSimReady(QStringLiteral("AT+CMGL=4"), QStringLiteral("\r\nOK\r\n"), kTagList, true);
    }
    RestoreTextFormat();
    return reply;
}

void frmGSMComm::DropNoticesOfListedMessages()
{
    // A notice that came before or during the listing of its message names a
    // message the listing has already raised.
    const QString storage = mySettings_->Memory1().isEmpty() ? QString() : mySettings_->Memory1().toUpper();
    QStringList kept;
    for (const QString& report : std::as_const(newMessageReports_)) {
        const std::optional<StoredNotice> notice = ParseStoredNotice(report);
        const bool sameStorage = notice && (storage.isEmpty() || notice->storage.isEmpty() || notice->storage == storage);
        if (notice && sameStorage && listed_.contains(notice->location))
            continue;
        kept.append(report);
    }
    newMessageReports_ = kept;
    listed_.clear();
}

void frmGSMComm::ParseMessageListing(const QString& Listing, bool textMode)
{
    try {
        // Each entry is its header line and the line after it; a text-mode
        // text is taken by its length and never read as an entry.
        const std::vector<ModemLine> lines = SplitModemLines(Listing, textMode);
        for (size_t n = 0; n < lines.size(); ++n) {
            const QString header = Listing.mid(lines[n].begin, lines[n].end - lines[n].begin);
            if (lines[n].body || !header.startsWith(kTagList + u':'))
                continue;
            if (n + 1 >= lines.size()) {
                LogEvent(3, QStringLiteral("The stored message listing ends in an entry without its message; "
                                           "the entries from there on are left on the device"));
                return;
            }
            // A text-mode entry with no text (a stored status report) is no
            // message for the host; it stays on the device.
            if (textMode && !lines[n + 1].body)
                continue;
            const QString data = Listing.mid(lines[n + 1].begin, lines[n + 1].end - lines[n + 1].begin);
            ++n;
            qint16 start = 0;
            qint16 length = 0;
            const QStringList fields = GetATValue(header + kCRLF, kTagList, start, length, 1, false).split(u',');
            const std::optional<qint16> location = ToInt16(fields.value(0));
            if (location)
                listed_.insert(*location);

            if (textMode) {
                const QString status = StripQuotes(fields.value(1));
                if (status != u"REC UNREAD" && status != u"REC READ")
                    continue;
                if (IsHexCodedListing(data, fields.last())) {
                    // A listing names no coding: the read answer does.
                    HoldListed(location, std::nullopt);
                    continue;
                }
                ReceivedMessage message = ReceivedText(StripQuotes(fields.value(2)),
                                                       StripQuotes(fields.value(4) + u',' + fields.value(5)), data);
                if (lines[n].uncertain) {
                    message.EndUncertain = true;
                    if (location)
                        NoteUncertainText(*location);
                }
                HoldListed(location, message);
                continue;
            }

            const std::optional<qint16> status = ToInt16(fields.value(1));
            const std::optional<qint16> listedLength = ToInt16(fields.value(3));
            if (!status || (*status != 0 && *status != 1))
                continue;
            const QString pdu = data.trimmed();
            const int serviceCentre = pdu.isEmpty() ? -1 : HexOctetValue(QStringView(pdu).left(2));
            const bool whole = serviceCentre >= 0 && listedLength
                               && (pdu.size() - (2 * serviceCentre + 2)) / 2 == *listedLength;
            if (whole) {
                if (const std::optional<ReceivedMessage> message = DecodeReceivedPDU(pdu))
                    HoldListed(location, *message);
            } else if (location && IsStorageLocation(*location)) {
                // The listing holds an incomplete PDU: the walk reads the location on its own.
                HoldListed(location, std::nullopt);
            }
        }
    } catch (...) {
        ReportError(3, std::current_exception());
    }
}

void frmGSMComm::HoldListed(std::optional<qint16> location, const std::optional<ReceivedMessage>& message)
{
    if (!location || !IsStorageLocation(*location)) {
        // Nowhere to delete it from: raised as it is, the answer changes nothing.
        bool safeStored = false;
        if (message)
            RaiseReceived(*message, safeStored);
        return;
    }
    // Offered from the storage walk, as many at once as the window holds; a
    // location already offered or stored keeps its state.
    MemorySlot& slot = MemoryTable[size_t(*location)];
    if (slot.OfferId != 0 || slot.ToDelete)
        return;
    slot.Notified = true;
    // Offered at the next walk, before any further send.
    receiveDue_ = true;
    storeRetry_.Forget(*location);
    if (message)
        listedContent_.insert(*location, *message);
    else
        listedContent_.remove(*location);
}

frmGSMComm::ReadOutcome frmGSMComm::ReadStoredMessage(qint16 Location)
{
    const std::optional<ReceivedMessage> message = ReadStoredContent(Location);
    if (!message)
        return ReadOutcome::Failed;
    bool safeStored = false;
    RaiseReceived(*message, safeStored);
    if (safeStored && message->EndUncertain)
        return ReadOutcome::Kept;
    return safeStored ? ReadOutcome::Confirmed : ReadOutcome::Unconfirmed;
}

std::optional<ReceivedMessage> frmGSMComm::ReadStoredContent(qint16 Location)
{
    try {
        for (int attempt = 1; attempt <= kReadTries; ++attempt) {
            UseReadFormat();
            const bool textMode = TextBodies();
            const QString reply = SendATCommand(QStringLiteral("AT+CMGR=%1").arg(Location), QStringLiteral("\r\nOK\r\n"),
                                                kTagRead, true);
            RestoreTextFormat();
            if (textMode) {
                // A text without its length may have been ended by a line of
                // it, whatever final result that line was.
                if (std::optional<ReceivedMessage> message = ReadTextAnswer(reply)) {
                    if (!message->EndUncertain)
                        return message;
                    NoteLengthsMissing(QStringLiteral("a read answer shows none"));
                    DrainCutReply(true);
                    if (ReadsInPdu() && attempt < kReadTries)
                        continue; // read again in PDU mode
                    NoteUncertainText(Location);
                    return message;
                }
                continue;
            }
            if (!IsOK(reply) || !reply.contains(kTagRead))
                continue;
            const QStringList lines = reply.split(kCRLF);
            qsizetype header = 0;
            // The header, not the echo of the command ("AT+CMGR=1") that a
            // restarted modem writes in front of it.
            while (header < lines.size() && !lines.at(header).startsWith(kTagRead + u':'))
                ++header;
            if (header + 1 >= lines.size())
                continue;

            // A read without a PDU line has read nothing.
            const QString pdu = lines.at(header + 1).trimmed();
            if (pdu.isEmpty() || pdu == u"OK")
                continue;
            if (std::optional<ReceivedMessage> message = DecodeReceivedPDU(pdu))
                return message;
        }
        RaiseLog(4, QStringLiteral("Cannot read memory location: %1; the message stays on the device and is not read "
                                   "again until the modem announces a message there or lists it after a restart")
                        .arg(Location));
        return std::nullopt;
    } catch (...) {
        ReportError(3, std::current_exception());
        return std::nullopt;
    }
}

std::optional<ReceivedMessage> frmGSMComm::ReadTextAnswer(const QString& reply) const
{
    // The text is the line, or the length, after the header.
    const std::vector<ModemLine> scanned = SplitModemLines(reply, true);
    for (size_t n = 0; n + 1 < scanned.size(); ++n) {
        const QStringView line = QStringView(reply).mid(scanned[n].begin, scanned[n].end - scanned[n].begin);
        const ModemLine& body = scanned[n + 1];
        if (scanned[n].body || !line.startsWith(kTagRead + u':') || !body.body)
            continue;
        // A text read whole counts only in an answer that ended well.
        if (!body.uncertain && !IsOK(reply))
            return std::nullopt;
        const QStringList fields = GetFieldValue(reply, kTagRead + u':', 1).split(u',');
        ReceivedMessage message = ReceivedText(StripQuotes(fields.value(1)),
                                               StripQuotes(fields.value(3) + u',' + fields.value(4)),
                                               reply.mid(body.begin, body.end - body.begin), ReadTextHeaderCoding(line));
        message.EndUncertain = body.uncertain;
        return message;
    }
    return std::nullopt;
}

bool frmGSMComm::DeleteDue(qint16 location) const
{
    const auto it = deleteRetryAt_.constFind(location);
    return it == deleteRetryAt_.constEnd() || ClockSeconds() >= *it;
}

bool frmGSMComm::DeleteStoredMessage(qint16 Location)
{
    try {
        for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
            if (IsOK(SendATCommand(QStringLiteral("AT+CMGD=%1").arg(Location), QString(), QString(), false))) {
                deleteRetryAt_.remove(Location);
                deleteFailureLogged_.remove(Location);
                return true;
            }
        }
        // The message stays marked for deletion and is tried again later.
        if (!deleteFailureLogged_.contains(Location)) {
            LogEvent(4, QStringLiteral("Cannot remove message from from memory location: %1; it is tried again "
                                       "later")
                            .arg(Location));
            deleteFailureLogged_.insert(Location);
        }
        deleteRetryAt_.insert(Location, ClockSeconds() + StoreRetryPlan::FirstRetrySeconds);
        return false;
    } catch (...) {
        ReportError(3, std::current_exception());
        return false;
    }
}

bool frmGSMComm::SelectReadStorage(const QString& storage)
{
    if (!IsValidStorageName(storage))
        return false;
    return IsOK(SendATCommand(QStringLiteral("AT+CPMS=\"%1\"").arg(storage), QString(), QString(), false));
}

void frmGSMComm::ProcessOtherStorages()
{
    if (otherStorage_.isEmpty())
        return;
    const qint64 now = ClockSeconds();
    QList<OtherStorageMessage> waiting;
    const QList<OtherStorageMessage> due = std::exchange(otherStorage_, {});
    for (OtherStorageMessage message : due) {
        if (message.dueAt > now) {
            waiting.append(message);
            continue;
        }
        if (!SelectReadStorage(message.storage)) {
            message.dueAt = now + StoreRetryPlan::FirstRetrySeconds;
            waiting.append(message);
            continue;
        }
        // A confirmed message is only deleted, never offered again; one that
        // cannot be read is left alone, as in the first storage.
        const ReadOutcome outcome = message.confirmed ? ReadOutcome::Confirmed : ReadStoredMessage(message.location);
        message.confirmed = outcome == ReadOutcome::Confirmed;
        const bool leftAlone = outcome == ReadOutcome::Failed || outcome == ReadOutcome::Kept;
        if (!leftAlone && (!message.confirmed || !DeleteStoredMessage(message.location))) {
            message.dueAt = now + StoreRetryPlan::ReofferSeconds;
            waiting.append(message);
        }
        // The first storage is the one read from again.
        const QString list = MemoryList();
        if (!list.isEmpty() && MemoriesAreValid()
            && !IsOK(SendATCommand(QStringLiteral("AT+CPMS=") + list, QString(), QString(), false)))
            LogEvent(3, QStringLiteral("Cannot select the message storages %1 again").arg(list));
    }
    otherStorage_ = waiting + otherStorage_;
}

} // namespace tessel::modemix
