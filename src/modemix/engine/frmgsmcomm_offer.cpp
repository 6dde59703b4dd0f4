// The window of stored messages offered to the host without waiting: several
// are offered at once, and each location is deleted only after the answer to
// its own offer said "stored safely".
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/offeranswers.h"

#include <QTimer>

namespace tessel::modemix {

namespace {

// Offers of one modem awaiting their answer at most: enough to keep the
// host storing while one group of them is committed.
constexpr int kOfferWindow = 64;
// An offer unanswered this long counts as not stored (clock seconds); the
// component link's own time-out is shorter.
constexpr qint64 kOfferPatienceSeconds = 6 * 60;

} // namespace

bool frmGSMComm::OfferWindowOpen() const
{
    return offers_.size() < kOfferWindow;
}

void frmGSMComm::OfferStored(qint16 location, const ReceivedMessage& message)
{
    const quint64 id = nextOfferId_++;
    offers_.insert(id, Offer{location, ClockSeconds(), message.EndUncertain, message.HalfTakenAt});
    if (IsStorageLocation(location)) {
        MemorySlot& slot = MemoryTable[size_t(location)];
        slot.Notified = false;
        slot.OfferId = id;
    }
    if (!events_ || message.NotForHost) {
        offerAnswers_->Post(id, message.NotForHost);
        return;
    }
    // The answer may come at once, from a handler on this thread: it is
    // applied from the event loop all the same.
    events_->OfferReceived(message, [answers = offerAnswers_, id](bool safeStored) { answers->Post(id, safeStored); });
}

void frmGSMComm::TakeOfferAnswers()
{
    const QList<std::pair<quint64, bool>> answers = offerAnswers_->Take();
    for (const auto& [id, safeStored] : answers)
        ApplyOfferAnswer(id, safeStored);
    if (answers.isEmpty())
        return;
    // The walk runs soon to delete what was stored and to offer more; not
    // inside a command, whose end starts the poll again.
    receiveDue_ = true;
    if (tmrChkBuffer->isActive() && IsReady() && !StoreProcessing)
        tmrChkBuffer->start(0);
}

void frmGSMComm::ApplyOfferAnswer(quint64 offerId, bool safeStored)
{
    // An answer to an offer given up, or made before the storage was found
    // to have another size, changes nothing; one made before the modem
    // restarted still counts, since the modem keeps its storage.
    const auto it = offers_.find(offerId);
    if (it == offers_.end())
        return;
    const qint16 location = it->location;
    const bool keep = it->keep;
    if (safeStored)
        NoteHalvesStored(it->halvesTaken);
    offers_.erase(it);
    if (!IsStorageLocation(location) || MemoryTable[size_t(location)].OfferId != offerId)
        return;
    MemoryTable[size_t(location)].OfferId = 0;
    if (!safeStored)
        ApplyReadOutcome(location, ReadOutcome::Unconfirmed);
    else
        ApplyReadOutcome(location, keep ? ReadOutcome::Kept : ReadOutcome::Confirmed);
}

void frmGSMComm::ExpireOffers()
{
    const qint64 now = ClockSeconds();
    for (auto it = offers_.begin(); it != offers_.end();) {
        if (now - it->since < kOfferPatienceSeconds) {
            ++it;
            continue;
        }
        const quint64 id = it.key();
        const qint16 location = it->location;
        it = offers_.erase(it);
        if (!IsStorageLocation(location) || MemoryTable[size_t(location)].OfferId != id)
            continue;
        LogEvent(4, QStringLiteral("No answer came for the message from memory location %1; it stays on the device "
                                   "and is offered again")
                        .arg(location));
        MemoryTable[size_t(location)].OfferId = 0;
        ApplyReadOutcome(location, ReadOutcome::Unconfirmed);
    }
}

void frmGSMComm::ForgetOffers()
{
    // The storage has another size: answers still to come change nothing,
    // and every message still on the device is offered again.
    offers_.clear();
    listedContent_.clear();
}

} // namespace tessel::modemix
