// The size of the receiving storage. A SIM still loading may answer AT+CPMS
// with a size of 0; a walk over such a storage reads nothing, and every
// notice would lie outside it. The size is asked again until it is known,
// and whenever a notice names a location beyond it.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/codec/atreply.h"
#include "modemix/engine/atwords.h"
#include "modemix/settings/wholenumber.h"

#include <utility>

namespace tessel::modemix {

namespace {

// How often an unknown size is asked again, in seconds of the engine's clock.
constexpr qint64 kSizeAskSeconds = 10;

} // namespace

void frmGSMComm::MarkNotified(qint16 location)
{
    // A location offered, or read and not yet deleted, still holds that message.
    MemorySlot& slot = MemoryTable[size_t(location)];
    if (slot.ToDelete || slot.OfferId != 0)
        return;
    slot.Notified = true;
    storeRetry_.Forget(location);
    answerWentOn_.remove(location);
    storageRoomDue_ = true;
}

void frmGSMComm::NoteStoredNotice(qint16 location, const QString& notice)
{
    if (IsStorageLocation(location)) {
        MarkNotified(location);
        return;
    }
    if (location > 0) {
        // The storage may be larger than it was said to be: asked at the next walk.
        beyondSize_.insert(location, notice);
        receiveDue_ = true;
        return;
    }
    LogEvent(4, QStringLiteral("Ignored a new message notice for a memory location outside the device's "
                               "storage of %1 locations: %2")
                    .arg(MemoryTable.size() - 1)
                    .arg(notice));
}

void frmGSMComm::AskStorageSize()
{
    storageSizeAskedAt_ = ClockSeconds();
    const QString reply = SendATCommand(QStringLiteral("AT+CPMS?"), QString(), QString(), false);
    if (!IsOK(reply))
        return;
    qint16 start = 0;
    qint16 length = 0;
    // "+CPMS: "SM",used,size,...": the first storage is the one read.
    const QStringList fields = SplitATFields(GetATValue(reply, QStringLiteral("+CPMS"), start, length, 1, false));
    const std::optional<qint16> size = ToInt16(fields.value(2));
    if (!size || *size <= 0)
        return;
    storageSizeUnknown_ = false;
    // Slots already in use keep their state; a storage never shrinks here.
    if (size_t(*size) + 1 > MemoryTable.size()) {
        MemoryTable.resize(size_t(*size) + 1);
        LogEvent(6, QStringLiteral("The device's storage holds %1 locations").arg(*size));
    }
}

bool frmGSMComm::StorageSizeKnown()
{
    if (storageSizeUnknown_)
        AskStorageSize();
    walkMissedSize_ = storageSizeUnknown_;
    if (walkMissedSize_)
        LogEvent(4, QStringLiteral("The device shows a message storage of 0 locations (its SIM may still be "
                                   "loading); the stored messages are read once it shows its size"));
    return !walkMissedSize_;
}

void frmGSMComm::ResolveStorageSize()
{
    // An unknown size is asked now and then, a known one when a notice lies beyond it.
    const bool due = storageSizeUnknown_ ? ClockSeconds() - storageSizeAskedAt_ >= kSizeAskSeconds
                                         : !beyondSize_.isEmpty();
    if (!due)
        return;
    AskStorageSize();
    if (storageSizeUnknown_)
        return; // the notices wait for the size
    const QHash<qint16, QString> notices = std::exchange(beyondSize_, {});
    for (auto it = notices.constBegin(); it != notices.constEnd(); ++it) {
        if (IsStorageLocation(it.key()))
            MarkNotified(it.key());
        else
            LogEvent(4, QStringLiteral("Ignored a new message notice for a memory location outside the device's "
                                       "storage of %1 locations: %2")
                            .arg(MemoryTable.size() - 1)
                            .arg(it.value()));
    }
    // The start-up walk waited for the size.
    if (std::exchange(walkMissedSize_, false))
        ListMessages();
}

} // namespace tessel::modemix
