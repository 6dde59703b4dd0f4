// Answers taken once the modem fell quiet (texts without a length on a modem
// without PDU mode): a modem that pauses inside an answer and then goes on
// writing it had its answer taken too early. Such a location is deleted only
// after a while without more of its answer, and read again when more came.
#include "modemix/engine/frmgsmcomm.h"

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

} // namespace

void frmGSMComm::NoteQuietRead(qint16 location)
{
    quietReadAt_.insert(location, options_.clock->Now());
    lastQuietRead_ = location;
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
    // Anything but blank lines, notices, the modem's own lines and an echo
    // is more of the answer (its final result included); a stored status
    // report's header is the start of an answer of its own.
    for (const ModemLine& line : lines) {
        // NUL and other control bytes some modems write ahead of an answer are no text.
        QString content = text.mid(line.begin, line.end - line.begin);
        content.removeIf([](QChar c) { return c.unicode() < 0x20; });
        content = content.trimmed();
        if (content.isEmpty() || content.startsWith(QStringLiteral("+CMTI:")) || content.startsWith(QStringLiteral("AT"))
            || IsUnsolicitedLine(content))
            continue;
        if (FindStatusReportHeader(content))
            break;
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
    listedContent_.remove(location);
    storeRetry_.Forget(location);
    const int times = ++answerWentOn_[location];
    if (times > kMostReadsAgain) {
        // A modem that pauses at the same point whatever the wait: the text
        // as read has reached the host; it stays on the device, uncut there.
        LogEvent(4, QStringLiteral("The modem pauses its answer for memory location %1 at the same point each time "
                                   "it is read; the text is passed on as read and kept on the device")
                        .arg(location));
        readAgain_.remove(location);
        slot.Notified = false;
        slot.ToDelete = false;
        if (const auto offer = offers_.find(slot.OfferId); slot.OfferId != 0 && offer != offers_.end())
            offer->keep = true;
        return;
    }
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

void frmGSMComm::WatchBeforeDelete()
{
    // More of an answer may have come since the last command.
    if (!lastQuietRead_)
        return;
    ReadPort();
    CheckQuietAnswerEnded(RxBuffer);
}

} // namespace tessel::modemix
