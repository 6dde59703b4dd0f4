// Messages the modem keeps in its storage: the listing when receiving starts,
// reading one location, deleting one location.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"
#include "modemix/codec/fieldreader.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/engine/replyscan.h"
#include "modemix/engine/sendtext.h"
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

// A PDU line read whole: hexadecimal octets, the service centre's and as
// many more as the header's length counts. Anything else is a damaged read.
bool IsWholePdu(const QString& pdu, std::optional<qint16> length)
{
    if (!length || *length <= 0 || !IsHexOctets(pdu))
        return false;
    const int serviceCentre = HexOctetValue(QStringView(pdu).left(2));
    return serviceCentre >= 0 && pdu.size() == 2 * (qsizetype(serviceCentre) + 1 + *length);
}

// A text taken at the quiet that holds a final result and, after it, a read
// answer's header: a late answer and the next one ran together.
bool HoldsTwoAnswers(const std::optional<WholeTextAnswer>& answer)
{
    if (!answer || answer->lengthShown)
        return false;
    const QString text = answer->text + kCRLF;
    for (const ModemLine& line : SplitModemLines(text, false)) {
        if (IsFinalResult(QStringView(text).mid(line.begin, line.end - line.begin)))
            return HoldsTextHeader(text.mid(line.next));
    }
    return false;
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
        storeRetry_.Forget(location);
        if (readAgain_.remove(location)) {
            // Its answer went on after it was taken: what was stored may be cut.
            slot.Notified = true;
            receiveDue_ = true;
            break;
        }
        slot.Notified = false;
        slot.ToDelete = true;
        break;
    case ReadOutcome::Unconfirmed:
        // The message stays on the device and is offered again later, not on every poll.
        slot.Notified = true;
        storeRetry_.Unconfirmed(location, ClockSeconds());
        break;
    case ReadOutcome::Failed:
        // Never deleted unread, and not read again at every pass: read again
        // at the next state check, when the modem announces a message there,
        // or when the storage is listed again.
        slot.Notified = false;
        storeRetry_.Forget(location);
        unreadable_.insert(location);
        break;
    case ReadOutcome::Kept:
        // Read perhaps cut short: never deleted, and left alone until the
        // modem announces a message there or the storage is listed again.
        slot.Notified = false;
        storeRetry_.Forget(location);
        break;
    }
    if (outcome != ReadOutcome::Failed)
        unreadable_.remove(location);
}

bool frmGSMComm::ListMessages()
{
    const WorkScope work(*this);
    const qint16 keptTimeOut = iTimeOut;
    try {
        if (mySettings_->FlushMemory() == 0)
            return true;
        if (!StorageSizeKnown())
            return true;
        iTimeOut = qint16(qMin<size_t>(2 * (MemoryTable.size() - 1), 32767));
        LogEvent(6, QStringLiteral("Checking device for stored messages, please wait..."));
        bool textListing = false;
        QString reply = ReadsLocationByLocation() ? QString() : ListStorage(textListing);
        // A listing the modem refused is asked again, as a notified read is.
        for (int attempt = 2; attempt <= kReadTries && !ReadsLocationByLocation() && ReadRefused(reply); ++attempt)
            reply = ListStorage(textListing);
        if (textListing && HoldsUncertainText(reply)) {
            // No entry past a text of unknown end is taken: the storage is
            // listed again in PDU mode, or read location by location.
            DrainCutReply();
            reply.clear();
            if (ReadsInPdu())
                reply = ListStorage(textListing);
        }
        const bool byLocation = ReadsLocationByLocation();
        if (byLocation)
            ReadEachLocation();
        iTimeOut = keptTimeOut;
        if (byLocation) {
            DropNoticesOfListedMessages();
        } else if (reply.endsWith(QStringLiteral("\r\nOK")) || reply.contains(kTagList)) {
            ParseMessageListing(reply, textListing);
            DropNoticesOfListedMessages();
        }
        else if (!reply.endsWith(QStringLiteral("OK")))
            LogEvent(4, QStringLiteral("The stored message listing did not complete (%1); the messages stay on the "
                                       "device")
                            .arg(reply.isEmpty() ? QStringLiteral("no reply") : reply.left(40)));
        LogEvent(6, QStringLiteral("Stored message check complete"));
        CheckStorageRoom();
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
        // Until a header has shown a text's length, the listing ends where
        // the modem falls quiet after its last result code.
        reply = WithoutTextNoise(SendWhenSimReady(QStringLiteral("AT+CMGL=\"ALL\""),
                                                  lengthsShown_ ? QStringLiteral("\r\n\r\nOK\r\n") : kQuietEnd,
                                                  kTagList, true));
        // Entries that show no length are found here, before anything is
        // raised from them.
        if (HoldsUncertainText(reply))
            NoteLengthsMissing(QStringLiteral("a listing entry shows none"));
        else if (TextLengthShown(reply).value_or(false))
            NoteLengthsShown();
    } else {
        reply = SendWhenSimReady(QStringLiteral("AT+CMGL=4"), QStringLiteral("\r\nOK\r\n"), kTagList, true);
    }
    RestoreTextFormat();
    return reply;
}

QList<qint16> frmGSMComm::StoredLocations()
{
    // The locations in use, as the delete command's test lists them
    // ("+CMGD: (1,2,5),(0-4)"); a modem that gives a range, or no list, has
    // every location of the range read.
    QList<qint16> locations;
    const QString reply = SendATCommand(QStringLiteral("AT+CMGD=?"), QString(), QString(), false);
    const qsizetype open = reply.indexOf(u'(');
    const qsizetype close = reply.indexOf(u')', open);
    // An empty list may come from a SIM still loading: every location is read.
    if (IsOK(reply) && open >= 0 && close > open + 1) {
        for (const QString& item : reply.mid(open + 1, close - open - 1).split(u',', Qt::SkipEmptyParts)) {
            const std::optional<qint16> first = ToInt16(item.section(u'-', 0, 0));
            const std::optional<qint16> last = item.contains(u'-') ? ToInt16(item.section(u'-', 1, 1)) : first;
            if (!first || !last)
                return AllLocations();
            for (qint16 location = qMax<qint16>(*first, 0); location <= *last && IsStorageLocation(location);
                 ++location)
                locations.append(location);
        }
        return locations;
    }
    return AllLocations();
}

QList<qint16> frmGSMComm::AllLocations() const
{
    QList<qint16> locations;
    for (size_t i = 0; i < MemoryTable.size(); ++i)
        locations.append(qint16(i));
    return locations;
}

void frmGSMComm::ReadEachLocation()
{
    // Each answer is read whole, ending at its final result code once the
    // modem has gone quiet: no line of a text passes for an entry. Every
    // location is read: the count of AT+CPMS? may be short, or lag while the
    // SIM loads, and an empty location's answer ends at once.
    for (const qint16 location : StoredLocations()) {
        // A modem that restarted is set up again and walked afresh.
        if (restartSeen_ || !PortReady)
            break;
        QString reply;
        std::optional<WholeTextAnswer> answer;
        // A stored status report's header, and where it begins (-1: none).
        qsizetype reportAt = -1;
        QString report;
        // One location's answer is never taken as another's: when more of
        // the answer before came in this read's wait, or an answer without
        // a text came where the one before may still have been going on,
        // neither is taken from here. This one is read again once the line
        // has been quiet for long, the one before on its own turn; so is one
        // that ran into a late answer.
        bool settled = false;
        for (int read = 1; read <= 2 && !settled && PortReady && !restartSeen_; ++read) {
            const bool followsQuietText = FollowsQuietText(location);
            reply = WithoutTextNoise(
                SendWhenSimReady(QStringLiteral("AT+CMGR=%1").arg(location), kQuietEnd, kTagRead, true));
            answer = ReadWholeTextAnswer(reply, kTagRead);
            const std::optional<ModemLine> line = answer ? std::nullopt : FindStatusReportHeader(reply);
            reportAt = line ? line->begin : -1;
            report = line ? reply.mid(line->begin, line->end - line->begin) : QString();
            const bool textless = !answer && reportAt < 0;
            const QString before = answer ? answer->before : reportAt >= 0 ? reply.left(reportAt) : reply;
            const bool wentOn = CheckQuietAnswerEnded(before, textless);
            settled = !wentOn && !(followsQuietText && textless) && !HoldsTwoAnswers(answer);
            if (!settled)
                WaitForQuietLine();
        }
        if (restartSeen_ || !PortReady)
            break;
        if (!settled) {
            HoldListed(location, std::nullopt);
            continue;
        }
        if (answer && !answer->lengthShown)
            NoteQuietRead(location);
        if (reportAt >= 0) {
            listed_.insert(location);
            HoldListed(location, StoredStatusReport(location, report));
            continue;
        }
        if (!answer) {
            // An empty location; a read the modem refused is tried again as a notified one is.
            if (ReadRefused(reply))
                HoldListed(location, std::nullopt);
            continue;
        }
        KeepAnswerNotices(*answer);
        listed_.insert(location);
        const QString status = StripQuotes(answer->header.mid(kTagRead.size() + 1).section(u',', 0, 0).trimmed());
        if (status != u"REC UNREAD" && status != u"REC READ")
            continue;
        if (answer->ok)
            HoldListed(location, ReadTextAnswer(*answer));
        else
            HoldListed(location, std::nullopt);
    }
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
        // text is taken by its length and never read as an entry (a listing
        // with a text of unknown length is never read here).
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
            qint16 start = 0;
            qint16 length = 0;
            // A quoted sender or time stamp may hold commas of its own.
            const QStringList fields = SplitATFields(GetATValue(header + kCRLF, kTagList, start, length, 1, false));
            const std::optional<qint16> location = ToInt16(fields.value(0));
            // A text-mode entry with no text is a stored status report: no
            // message for the host, removed as in PDU mode.
            if (textMode && FindStatusReportHeader(header)) {
                if (location) {
                    listed_.insert(*location);
                    HoldListed(location, StoredStatusReport(*location, header));
                }
                continue;
            }
            if (textMode && !lines[n + 1].body)
                continue;
            const QString data = Listing.mid(lines[n + 1].begin, lines[n + 1].end - lines[n + 1].begin);
            ++n;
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
                HoldListed(location, ReceivedText(StripQuotes(fields.value(2)), StripQuotes(fields.value(4)), data));
                continue;
            }

            const std::optional<qint16> status = ToInt16(fields.value(1));
            const std::optional<qint16> listedLength = ToInt16(fields.value(3));
            if (!status || (*status != 0 && *status != 1))
                continue;
            const QString pdu = data.trimmed();
            std::optional<ReceivedMessage> message;
            if (IsWholePdu(pdu, listedLength))
                message = DecodeReceivedPDU(pdu, false);
            if (message) {
                HoldListed(location, *message);
            } else if (location && IsStorageLocation(*location)) {
                // The listing holds a damaged or incomplete PDU, or one the
                // decoder cannot read: the walk reads the location on its own.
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
        if (message && safeStored)
            NoteHalvesStored(message->HalfTakenAt);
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
    if (safeStored)
        NoteHalvesStored(message->HalfTakenAt);
    if (safeStored && message->EndUncertain)
        return ReadOutcome::Kept;
    return safeStored ? ReadOutcome::Confirmed : ReadOutcome::Unconfirmed;
}

std::optional<ReceivedMessage> frmGSMComm::ReadStoredContent(qint16 Location)
{
    try {
        // The PDU line of the last read that gave none whole or readable.
        QString unreadPdu;
        bool readAgainAfterQuiet = false;
        for (int attempt = 1; attempt <= kReadTries; ++attempt) {
            UseReadFormat();
            const bool textMode = TextBodies();
            // Until a header has shown a text's length, a text-mode answer
            // ends where the modem falls quiet after its last result code.
            const bool quiet = textMode && !lengthsShown_;
            const bool followsQuietText = quiet && FollowsQuietText(Location);
            ExpectLongQuietFor(Location);
            QString reply = SendATCommand(QStringLiteral("AT+CMGR=%1").arg(Location),
                                          quiet ? kQuietEnd : QStringLiteral("\r\nOK\r\n"), kTagRead, true);
            longQuiet_ = false;
            // A modem that restarted is set up and listed again.
            if (reply == kRestartedError)
                return std::nullopt;
            RestoreTextFormat();
            if (textMode) {
                // Line noise (NUL and the like) is no part of the answer, nor of its text.
                reply = WithoutTextNoise(reply);
                std::optional<WholeTextAnswer> answer = ReadWholeTextAnswer(reply, kTagRead);
                if (quiet) {
                    // More of the answer before came in this one's wait, or
                    // this one has no text where that one may have gone on:
                    // not taken, read again once the line has been quiet.
                    if (CheckQuietAnswerEnded(answer ? answer->before : reply, !answer)
                        || (followsQuietText && !answer) || HoldsTwoAnswers(answer)) {
                        WaitForQuietLine();
                        if (!std::exchange(readAgainAfterQuiet, true))
                            --attempt;
                        continue;
                    }
                    if (answer && !answer->lengthShown)
                        NoteQuietRead(Location);
                }
                if (!answer) {
                    if (const std::optional<ModemLine> report = FindStatusReportHeader(reply))
                        return StoredStatusReport(Location, reply.mid(report->begin, report->end - report->begin));
                    continue;
                }
                KeepAnswerNotices(*answer);
                if (answer->lengthShown) {
                    NoteLengthsShown();
                    if (answer->ok)
                        return ReadTextAnswer(*answer);
                    continue;
                }
                NoteLengthsMissing(QStringLiteral("a read answer shows none"));
                if (ReadsInPdu() && attempt < kReadTries)
                    continue; // read again in PDU mode, which names the coding too
                ReceivedMessage message = ReadTextAnswer(*answer);
                if (!quiet) {
                    // Read as if its length showed: a line of it may have
                    // ended the answer. The rest is set aside unread, and the
                    // next try waits for the modem to fall quiet.
                    lengthsShown_ = false;
                    DrainCutReply();
                    if (attempt < kReadTries)
                        continue;
                    message.EndUncertain = true;
                    NoteUncertainText(Location);
                }
                return message;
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
            // A damaged line (a character lost or changed on the way) is read
            // again; only a PDU that reads the same twice is passed on as it
            // is when the decoder cannot read it.
            const std::optional<qint16> length =
                ToInt16(SplitATFields(QStringView(lines.at(header)).mid(kTagRead.size() + 1)).last());
            if (IsWholePdu(pdu, length)) {
                if (std::optional<ReceivedMessage> message = DecodeReceivedPDU(pdu, false))
                    return message;
            }
            if (pdu == std::exchange(unreadPdu, pdu))
                return DecodeReceivedPDU(pdu);
        }
        if (!unreadable_.contains(Location))
            RaiseLog(4, QStringLiteral("Cannot read memory location: %1; the message stays on the device and is read "
                                       "again at the next state check")
                            .arg(Location));
        return std::nullopt;
    } catch (...) {
        ReportError(3, std::current_exception());
        return std::nullopt;
    }
}

ReceivedMessage frmGSMComm::StoredStatusReport(qint16 location, const QString& header)
{
    // The driver never asks for status reports; one stored all the same is
    // only logged, and removed once its offer (to nobody) is answered.
    LogEvent(6, QStringLiteral("Memory location %1 holds a status report, which is no message for the host; it is "
                               "removed: %2")
                    .arg(location)
                    .arg(WithoutControlCharacters(header)));
    ReceivedMessage message;
    message.NotForHost = true;
    return message;
}

bool frmGSMComm::ReadRefused(const QString& reply) const
{
    // An empty location's "invalid memory index" is no refusal.
    if (!reply.endsWith(QStringLiteral("ERROR")) || lastErrorReport_.isEmpty())
        return false;
    const QString report = lastErrorReport_.simplified();
    return !report.endsWith(QStringLiteral(": 321")) && !report.contains(QStringLiteral("invalid memory index"), Qt::CaseInsensitive);
}

void frmGSMComm::KeepAnswerNotices(const WholeTextAnswer& answer)
{
    // Notices that came ahead of the answer or inside it, after its text,
    // are the modem's own: acted on once the answer is done.
    QString before = answer.before;
    TakeNewMessageReports(before, newMessageReports_, false);
    newMessageReports_.append(answer.notices);
    for (const QString& line : answer.unsolicited)
        NoteUnsolicited(line);
}

ReceivedMessage frmGSMComm::ReadTextAnswer(const WholeTextAnswer& answer)
{
    const QStringList fields = SplitATFields(GetFieldValue(answer.header + kCRLF, kTagRead + u':', 1));
    return ReceivedText(StripQuotes(fields.value(1)), StripQuotes(fields.value(3)), answer.text,
                        ReadTextHeaderCoding(answer.header));
}

void frmGSMComm::ReadUnreadableAgain()
{
    for (const qint16 location : std::as_const(unreadable_)) {
        if (!IsStorageLocation(location))
            continue;
        MemorySlot& slot = MemoryTable[size_t(location)];
        if (slot.OfferId != 0 || slot.ToDelete)
            continue;
        slot.Notified = true;
        receiveDue_ = true;
    }
}

bool frmGSMComm::DeleteDue(qint16 location) const
{
    if (QuietReadWatched(location))
        return false;
    const auto it = deleteRetryAt_.constFind(location);
    return it == deleteRetryAt_.constEnd() || ClockSeconds() >= *it;
}

bool frmGSMComm::DeleteStoredMessage(qint16 Location)
{
    try {
        for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
            if (IsOK(SendATCommand(QStringLiteral("AT+CMGD=%1").arg(Location), QString(), QString(), false))) {
                quietReadAt_.remove(Location);
                answerWentOn_.remove(Location);
                if (lastQuietRead_ == Location)
                    lastQuietRead_.reset();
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
