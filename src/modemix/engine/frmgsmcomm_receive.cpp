// The inbound side: listening, the modem's new-message notices, and the walk
// over the storage that reads notified messages and deletes confirmed ones.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"
#include "platform/smscoding/datacoding.h"
#include "modemix/codec/pdudecoder.h"
#include "modemix/codec/statusreport.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/eventtime.h"
#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/modemclock.h"
#include "modemix/engine/offeranswers.h"
#include "modemix/engine/replyscan.h"
#include "modemix/engine/sendtext.h"
#include "modemix/engine/textmodedata.h"
#include "modemix/engine/unsolicited.h"
#include "modemix/settings/wholenumber.h"
#include "platform/com/comerror.h"

#include <utility>

namespace tessel::modemix {

namespace {

const QString kDirectNotice = QStringLiteral("+CMT:");
const QString kShortMessageTypeZero = QStringLiteral("40"); // protocol identifier

// A concatenation value of the decoder (hexadecimal) as the event's 16-bit
// number; a 16-bit reference keeps all its bits.
qint16 SegmentValue(const QString& hex)
{
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    return ok ? qint16(quint16(value)) : qint16(0);
}

// Modem text as it may appear in a log line.
QString Printable(const QString& text)
{
    return WithoutControlCharacters(text).replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

qint64 frmGSMComm::ClockSeconds() const
{
    return options_.clock->Now() / options_.clock->MsPerSecond();
}

bool frmGSMComm::StartListening()
{
    const WorkScope work(*this);
    try {
        // Cell broadcast and status-report indications are always off.
        if (mySettings_->BM() != 0)
            mySettings_->SetBM(0);
        if (mySettings_->DS() != 0)
            mySettings_->SetDS(0);
        const qint16 direction = ConvertInt16(mySettings_->Direction(), QStringLiteral("Com Port Driver"));
        if (direction != 1 && direction != 4)
            return false;

        if (SendWhenSimReady(IndicationsCommand(), QString(), QString(), false).endsWith(QStringLiteral("OK"))) {
            LogEvent(6, QStringLiteral("Started listening for incoming SMS messages"));
            listening_ = true;
            return true;
        }
        LogEvent(4, QStringLiteral("Unable to set device to listen mode. Trying default listen state"));
        SetMemoryDefaults(false, true);
        if (SendWhenSimReady(IndicationsCommand(), QString(), QString(), false).endsWith(QStringLiteral("OK"))) {
            LogEvent(6, QStringLiteral("Started listening for incoming SMS messages"));
            listening_ = true;
            return true;
        }
        LogEvent(1, QStringLiteral("Unable to set listen mode to default state"));
        return false;
    } catch (...) {
        ReportError(3, std::current_exception());
        return false;
    }
}

bool frmGSMComm::DeliversDirectly() const
{
    const qint16 mt = mySettings_->MT();
    return mt == 2 || mt == 3;
}

QString frmGSMComm::IndicationsCommand() const
{
    // A text of unknown length cannot be delivered directly whole: until a
    // header has shown one, and for good once a delivery has shown none,
    // text mode has messages stored and notified.
    const bool held = DeliversDirectly() && mySettings_->Mode() != 0 && (!lengthsShown_ || deliveriesLengthless_);
    return QStringLiteral("AT+CNMI=%1,%2,%3,%4,%5")
        .arg(mySettings_->MI())
        .arg(held ? qint16(1) : mySettings_->MT())
        .arg(mySettings_->BM())
        .arg(mySettings_->DS())
        .arg(mySettings_->BFR());
}

void frmGSMComm::NoteLengthsShown()
{
    if (std::exchange(lengthsShown_, true) || !listening_ || mySettings_->Mode() == 0 || !DeliversDirectly())
        return;
    // Texts are now read by their lengths: direct delivery, as set, is safe.
    if (!IsOK(SendWhenSimReady(IndicationsCommand(), QString(), QString(), false)))
        LogEvent(4, QStringLiteral("Cannot set the device to deliver new messages directly; they stay stored and "
                                   "notified"));
}

void frmGSMComm::StoreDeliveriesInstead()
{
    if (std::exchange(deliveriesLengthless_, true) || !listening_ || !DeliversDirectly())
        return;
    if (IsOK(SendWhenSimReady(IndicationsCommand(), QString(), QString(), false)))
        LogEvent(4, QStringLiteral("The device delivers texts without their length; it is set to store and announce "
                                   "new messages instead"));
    else
        LogEvent(3, QStringLiteral("Cannot set the device to store and announce new messages; texts it delivers "
                                   "directly may be cut short"));
}

bool frmGSMComm::StopListening()
{
    // The modem keeps its indications. Every command runs on this thread: one
    // still running is up the stack (this call is served inside its wait),
    // and waiting for it here would only hold it up.
    return true;
}

void frmGSMComm::ProcessReceived()
{
    HandleNewMessageReports();
    ProcessStoredMessages();
}

void frmGSMComm::HandleNewMessageReports()
{
    // Notices wait for a modem set up to read its messages, and for the end
    // of a running command, so that no event is raised inside its wait.
    if (!Initialised || Initialising || !IsReady())
        return;
    while (!newMessageReports_.isEmpty()) {
        const QString report = newMessageReports_.takeFirst();
        try {
            HandleNewMessageReport(report);
        } catch (...) {
            ReportError(3, std::current_exception());
        }
    }
}

void frmGSMComm::HandleNewMessageReport(const QString& report)
{
    const QStringList lines = report.split(kCRLF);
    if (report.startsWith(kStoredNotice)) {
        const std::optional<StoredNotice> notice = ParseStoredNotice(report);
        const qint16 location = notice ? notice->location : qint16(-1);
        const QString own = mySettings_->Memory1().toUpper();
        if (notice && !notice->storage.isEmpty() && !own.isEmpty() && notice->storage != own) {
            // A message the modem put in another storage is read there.
            for (const OtherStorageMessage& known : std::as_const(otherStorage_)) {
                if (known.storage == notice->storage && known.location == notice->location)
                    return;
            }
            otherStorage_.append(OtherStorageMessage{notice->storage, notice->location, 0, false});
            return;
        }
        NoteStoredNotice(location, Printable(lines.first()));
        return;
    }
    if (!report.startsWith(kDirectNotice) || lines.size() < 2)
        return;

    // A message delivered directly is not held by the device: the host's
    // answer changes nothing here.
    bool safeStored = false;
    // The message after the header line: a PDU, or a text of any lines.
    QString data = report.mid(report.indexOf(kCRLF) + 2);
    data.chop(kCRLF.size());
    if (mySettings_->Mode() != 0 && !IsPduDelivery(lines.first())) {
        const std::vector<ModemLine> read = SplitModemLines(report, true);
        if (read.size() > 1 && read[1].uncertain) {
            NoteLengthsMissing(QStringLiteral("a direct delivery shows none"));
            LogEvent(4, QStringLiteral("A directly delivered text came without its length and may be cut short: ")
                            + Printable(lines.first()));
            StoreDeliveriesInstead();
        }
        const QStringList fields = SplitATFields(QStringView(lines.first()).mid(kDirectNotice.size()));
        RaiseReceivedText(StripQuotes(fields.value(0)), StripQuotes(fields.value(2)), data,
                          ReadTextHeaderCoding(lines.first()), safeStored);
    } else if (!RaiseReceivedPDU(data, safeStored)) {
        LogEvent(4, QStringLiteral("Ignored a directly delivered message without a PDU: ") + Printable(lines.first()));
    }
    AcknowledgeDirectDelivery();
}

std::optional<ReceivedMessage> frmGSMComm::DecodeReceivedPDU(const QString& pdu, bool passUndecoded)
{
    const QString text = pdu.trimmed();
    if (text.size() < 2)
        return std::nullopt;
    if (!decoder_)
        throw ComError(91, QStringLiteral("Com Port Driver"),
                       QStringLiteral("The device has no PDU decoder; it was not initialised."));
    ReceivedMessage m;
    if (const std::optional<StatusReport> report = ReadStatusReport(text)) {
        // The driver never asks for status reports; one that arrives all the
        // same is no message for the host, only logged and removed.
        LogEvent(6, Printable(DescribeStatusReport(*report)));
        m.NotForHost = true;
        return m;
    }
    bool isSegment = false;
    m.Message = decoder_->Decode(text, m.Address, m.SCAddress, m.DataCoding, m.SCDateTime, isSegment);
    if (m.DataCoding == kLabelUnknown && !passUndecoded)
        return std::nullopt;
    if (m.DataCoding == kLabelUnknown)
        LogEvent(4, QStringLiteral("A received message could not be decoded; it is passed on as its PDU"));
    else if (decoder_->ProtocolID() == kShortMessageTypeZero) {
        // A network reaches the phone with it; its content is to be discarded.
        LogEvent(6, QStringLiteral("Discarded a short message of type 0 from ") + Printable(m.Address));
        m.NotForHost = true;
        return m;
    }
    m.Segment = isSegment;
    m.DateTime = EventTimeNow();
    m.Device = mySettings_->DeviceName();
    m.COMPort = mySettings_->COMPort();
    if (isSegment) {
        m.SegRef = SegmentValue(decoder_->SegmentRef());
        m.SegCount = SegmentValue(decoder_->SegmentCount());
        m.SegNum = SegmentValue(decoder_->SegmentNum());
        // The host joins the parts as texts: none may hold half a character.
        if (m.DataCoding == kLabelUcs2) {
            const PartOfMessage part{m.Address, m.SegRef, m.SegCount, m.SegNum};
            const QString read = m.Message;
            m.Message = splitPairs_.Mend(part, read);
            NotePairEdges(part, read, m);
        }
    }
    return m;
}

ReceivedMessage frmGSMComm::ReceivedText(const QString& address, const QString& scDateTime, const QString& text,
                                         std::optional<TextHeaderCoding> coding) const
{
    ReceivedMessage m;
    m.DateTime = EventTimeNow();
    m.Device = mySettings_->DeviceName();
    m.COMPort = mySettings_->COMPort();
    m.SCAddress = mySettings_->SCAddress();
    m.SCDateTime = scDateTime;
    m.Address = address;
    const TextModeText read = ReadTextModeData(WithoutTextNoise(text), coding);
    m.DataCoding = read.label;
    m.Message = read.text;
    return m;
}

QString frmGSMComm::WithoutTextNoise(const QString& reply) const
{
    return ownCharacterSet_ ? reply : WithoutLineNoise(reply);
}

void frmGSMComm::RaiseReceived(const ReceivedMessage& m, bool& safeStored)
{
    safeStored = m.NotForHost;
    if (!events_ || m.NotForHost)
        return;
    events_->RaiseMessage(m, safeStored);
}

bool frmGSMComm::RaiseReceivedPDU(const QString& pdu, bool& safeStored)
{
    safeStored = false;
    const std::optional<ReceivedMessage> m = DecodeReceivedPDU(pdu);
    if (!m)
        return false;
    RaiseReceived(*m, safeStored);
    if (safeStored)
        NoteHalvesStored(m->HalfTakenAt);
    return true;
}

void frmGSMComm::RaiseReceivedText(const QString& address, const QString& scDateTime, const QString& text,
                                   std::optional<TextHeaderCoding> coding, bool& safeStored)
{
    RaiseReceived(ReceivedText(address, scDateTime, text, coding), safeStored);
}

void frmGSMComm::OfferDue()
{
    // In storage order, as long as the window has room. A text taken at the
    // modem's quiet waits until no more of its answer has come for a while:
    // nothing cut short is offered.
    WatchForMoreOfAnswer();
    for (size_t i = 0; i < MemoryTable.size() && OfferWindowOpen(); ++i) {
        const qint16 location = qint16(i);
        if (!MemoryTable[i].Notified || MemoryTable[i].OfferId != 0 || !storeRetry_.Due(location, ClockSeconds()))
            continue;
        std::optional<ReceivedMessage> message;
        if (const auto listed = listedContent_.constFind(location); listed != listedContent_.constEnd()) {
            if (QuietReadWatched(location) || HoldsBackForPair(location, *listed))
                continue;
            message = *listed;
            listedContent_.erase(listed);
        } else {
            message = ReadStoredContent(location);
            if (message && i < MemoryTable.size()
                && (QuietReadWatched(location) || HoldsBackForPair(location, *message))) {
                listedContent_.insert(location, *message);
                continue;
            }
        }
        if (!message)
            ApplyReadOutcome(location, ReadOutcome::Failed);
        else if (i < MemoryTable.size())
            OfferStored(location, *message);
    }
}

void frmGSMComm::ProcessStoredMessages()
{
    // StoreProcessing also keeps the walk from running again inside its own
    // events, whose handlers serve this thread's timers while they wait.
    // Due stays set until a walk runs: a command's own wait (a storage check
    // after a listing) must not use up the walk the listing asked for.
    if (!Initialised || !IsReady() || StateCheckActive || Sending || StoreProcessing || Initialising || bShutdown)
        return;
    receiveDue_ = false;
    StoreProcessing = true;
    try {
        ResolveStorageSize();
        ExpireOffers();
        OfferDue();
        // Answers arrive while the walk's commands wait: each slot is looked
        // at afresh, never through a reference kept across a command. Room
        // they free in the window is filled at once, so that the host stores
        // the next messages while these are deleted.
        for (size_t i = 0; i < MemoryTable.size(); ++i) {
            const qint16 location = qint16(i);
            if (MemoryTable[i].ToDelete && DeleteDue(location))
                WatchForMoreOfAnswer();
            if (i < MemoryTable.size() && MemoryTable[i].ToDelete && DeleteDue(location)
                && DeleteStoredMessage(location)) {
                if (i < MemoryTable.size())
                    MemoryTable[i].ToDelete = false;
                OfferDue();
            }
        }
        ProcessOtherStorages();
        // A new message may have taken the storage's last place.
        if (storageRoomDue_)
            CheckStorageRoom();
    } catch (...) {
        ReportError(3, std::current_exception());
    }
    StoreProcessing = false;
}

} // namespace tessel::modemix
