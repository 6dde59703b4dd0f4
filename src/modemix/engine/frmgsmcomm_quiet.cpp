// Answers taken once the modem fell quiet (texts without a length on a modem
// without PDU mode): a modem that pauses inside an answer and then goes on
// writing it had its answer taken too early. Such a location is deleted only
// after a while without more of its answer, and read again when more came.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/eventpump.h"
#include "modemix/engine/modemclock.h"
#include "modemix/engine/replyscan.h"

namespace tessel::modemix {

namespace {

// How long more of an answer taken at the quiet is watched for (the
// engine's seconds); its location is not deleted meanwhile. Longer than the
// long quiet a read again waits for, so that a pause that would cut the
// answer again is found after the first read too, not only when its
// delete happens to come late.
constexpr int kQuietReadWatchSeconds = 5;
// Reads of a location whose answer goes on after a pause: after this many,
// its text is taken as it stands.
constexpr int kMostReadsAgain = 2;
// The longest wait for the line to fall quiet before a read again: a modem
// that never stops writing (line noise) is read all the same.
constexpr int kQuietLineWaitSeconds = 10;

} // namespace

void frmGSMComm::NoteQuietRead(qint16 location)
{
    quietReadAt_.insert(location, options_.clock->Now());
    lastQuietRead_ = location;
    quietLineSeen_ = false;
}

bool frmGSMComm::FollowsQuietText(qint16 location) const
{
    return lastQuietRead_ && *lastQuietRead_ != location && !quietLineSeen_ && QuietReadWatched(*lastQuietRead_);
}

void frmGSMComm::WaitForQuietLine()
{
    // What comes meanwhile is looked at, and set aside, before the next command.
    longQuiet_ = true;
    const qint64 start = options_.clock->Now();
    ReadPort();
    while (!InputQuiet() && PortReady && options_.clock->SecondsSince(start) <= kQuietLineWaitSeconds) {
        PumpEvents(PumpSliceMs());
        ReadPort();
    }
    longQuiet_ = false;
    quietLineSeen_ = true;
}

bool frmGSMComm::QuietReadWatched(qint16 location) const
{
    const auto it = quietReadAt_.constFind(location);
    return it != quietReadAt_.constEnd()
           && options_.clock->Now() - *it < options_.clock->Scale(kQuietReadWatchSeconds * 1000);
}

bool frmGSMComm::CheckQuietAnswerEnded(const QString& input, bool endsInOwnResult)
{
    if (!lastQuietRead_)
        return false;
    QString text = input;
    if (!text.isEmpty() && text.back() != u'\n' && text.back() != u'\r')
        text += u'\n';
    std::vector<ModemLine> lines = SplitModemLines(text, false);
    // The final result of the command's own answer is not more of another.
    if (endsInOwnResult && !lines.empty())
        lines.pop_back();
    // More of an answer ends in that answer's final result, as every answer
    // does: lines without one are line noise, or a rest whose result a later
    // look finds. Blank lines, notices, the modem's own lines and an echo
    // are passed over; a stored status report's header is the start of an
    // answer of its own.
    bool content = false;
    for (const ModemLine& line : lines) {
        // NUL and other control bytes some modems write ahead of an answer are no text.
        QString shown = text.mid(line.begin, line.end - line.begin);
        shown.removeIf([](QChar c) { return c.unicode() < 0x20; });
        shown = shown.trimmed();
        if (shown.isEmpty() || shown.startsWith(QStringLiteral("+CMTI:")) || shown.startsWith(QStringLiteral("AT"))
            || IsUnsolicitedLine(shown))
            continue;
        if (FindStatusReportHeader(shown))
            break;
        if (IsFinalResult(shown) || !NumericResult(text, line).isEmpty()) {
            NoteAnswerWentOn(*lastQuietRead_);
            return true;
        }
        content = true;
    }
    // Lines, then a result that may be the command's own or the end of the
    // answer before, right after that answer was taken: taken as its rest.
    if (endsInOwnResult && content && !quietLineSeen_ && QuietReadWatched(*lastQuietRead_)) {
        NoteAnswerWentOn(*lastQuietRead_);
        return true;
    }
    return false;
}

void frmGSMComm::NoteAnswerWentOn(qint16 location)
{
    lastQuietRead_.reset();
    quietReadAt_.remove(location);
    if (!IsStorageLocation(location))
        return;
    MemorySlot& slot = MemoryTable[size_t(location)];
    storeRetry_.Forget(location);
    const int times = ++answerWentOn_[location];
    if (times > kMostReadsAgain) {
        // A modem that pauses at the same point whatever the wait: the text
        // as read goes to the host; it stays on the device, uncut there.
        LogEvent(4, QStringLiteral("The modem pauses its answer for memory location %1 at the same point each time "
                                   "it is read; the text is passed on as read and kept on the device")
                        .arg(location));
        readAgain_.remove(location);
        slot.ToDelete = false;
        if (const auto held = listedContent_.find(location); held != listedContent_.end() && slot.OfferId == 0) {
            held->EndUncertain = true;
            slot.Notified = true;
            return;
        }
        slot.Notified = false;
        if (const auto offer = offers_.find(slot.OfferId); slot.OfferId != 0 && offer != offers_.end())
            offer->keep = true;
        return;
    }
    listedContent_.remove(location);
    if (times == 1)
        LogEvent(4, QStringLiteral("The modem went on writing its answer for memory location %1 after a pause; the "
                                   "message is read again, not deleted")
                        .arg(location));
    if (slot.OfferId != 0) {
        // Its answer, still to come, must not have it deleted.
        readAgain_.insert(location);
        return;
    }
    slot.ToDelete = false;
    slot.Notified = true;
    receiveDue_ = true;
}

void frmGSMComm::WatchForMoreOfAnswer()
{
    // More of an answer may have come since the last command.
    if (!lastQuietRead_)
        return;
    ReadPort();
    CheckQuietAnswerEnded(RxBuffer);
}

} // namespace tessel::modemix
