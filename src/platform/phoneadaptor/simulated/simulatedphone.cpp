/*
 * Keeps one phone in memory and gives out adaptor objects that act on it; each holds only its own
 * last error and flags, while messages, status and connection state live in the shared
 * SimulatedPhone. Nearly every adaptor call first passes through enter, which counts it and throws
 * the failures that apply, so a failed call changes nothing stored on the phone. SMS and
 * information adaptors add themselves to the phone's lists, through which arrivals and state
 * changes reach them. Events are posted with zero timers and so are raised only once control is
 * back in the event loop.
 */
#include "platform/phoneadaptor/simulated/simulatedphone.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace tessel::phoneadaptor {

namespace {
const QString kSource = QStringLiteral("SimulatedPhone");

// DataCoding stays empty and SegmentCount 0, so each simulated message reads as a whole one and
// not as a part.
SmsEntry entryOf(const SimulatedPhone::StoredMessage& stored)
{
    SmsEntry entry;
    entry.Address = stored.Address;
    entry.Text = stored.Text;
    entry.SCAddress = stored.SCAddress;
    entry.SCTimeStamp = stored.SCTimeStamp;
    return entry;
}
} // namespace

// ---- Adaptor objects over the simulated phone -------------------------------

class SimMessageMemory : public MessageMemory {
public:
    explicit SimMessageMemory(SimulatedPhone& phone) : phone_(phone) {}

    qint32 MessageCount() override
    {
        phone_.enter(SimulatedPhone::Operation::MessageCount, lastError_);
        return phone_.StoredCount();
    }

    qint32 SlotCount() override
    {
        phone_.enter(SimulatedPhone::Operation::SlotCount, lastError_);
        return phone_.SlotCount();
    }

    void ReadEntry(qint32 memory, qint32 slot, SmsEntry& entry, qint32 /*flag*/) override
    {
        // The slot is looked up only after enter, so a hook that empties or fills it decides what
        // this call finds.
        phone_.enter(SimulatedPhone::Operation::ReadEntry, lastError_, true, slot);
        const auto stored = memory == InboxMemory ? phone_.Slot(slot) : std::nullopt;
        // A memory other than InboxMemory and a slot number out of range end here too, just like
        // an empty slot. fail does not return, so stored holds a message below, and entry is
        // untouched on failure.
        if (!stored)
            SimulatedPhone::fail(lastError_, code::SlotEmpty, code::AdaptorFailed,
                                 QStringLiteral("Memory slot %1 holds no message.").arg(slot));
        entry = entryOf(*stored);
    }

    void DeleteMessage(qint32 memory, qint32 slot) override
    {
        phone_.enter(SimulatedPhone::Operation::DeleteMessage, lastError_, true, slot);
        if (memory != InboxMemory || !phone_.Slot(slot))
            SimulatedPhone::fail(lastError_, code::SlotEmpty, code::AdaptorFailed,
                                 QStringLiteral("Memory slot %1 holds no message.").arg(slot));
        // Slot has already checked the range, so the index is valid: with 10 slots, slot 10 clears
        // index 9, while 0 and 11 have failed above.
        phone_.slots_[slot - 1].reset();
    }

    qint32 LastError() const override { return lastError_; }

private:
    SimulatedPhone& phone_;
    qint32 lastError_ = 0;
};

class SimSmsAdaptor : public SmsAdaptor {
public:
    // phone_ must stay declared before memory_, whose initialiser dereferences it; the parameter
    // has been moved from by then.
    explicit SimSmsAdaptor(std::shared_ptr<SimulatedPhone> phone) : phone_(std::move(phone)), memory_(*phone_)
    {
        phone_->smsAdaptors_.append(this);
    }
    // The phone keeps plain pointers, so the adaptor must leave the list before it is gone. phone_
    // is released only after this body, so the list still exists here.
    ~SimSmsAdaptor() override { phone_->smsAdaptors_.removeAll(this); }

    void StartListening() override
    {
        phone_->enter(SimulatedPhone::Operation::StartListening, lastError_);
        listening_ = true;
    }

    // Stop does not go through enter: it works on a detached phone, is not counted and cannot be
    // made to fail.
    void Stop() override
    {
        lastError_ = 0;
        listening_ = false;
    }

    SmsEntry NewEntry() override
    {
        // A blank entry needs no attached phone, but the call is still counted and can be forced
        // to fail.
        phone_->enter(SimulatedPhone::Operation::NewEntry, lastError_, false);
        return SmsEntry{};
    }

    void SendEntry(SmsEntry& entry) override
    {
        phone_->enter(SimulatedPhone::Operation::SendEntry, lastError_);
        // enter has checked the connection first, so a phone both detached and without service
        // reports CommsFault, not PhoneNotReady. A failed send uses up no reference.
        if (!phone_->service_)
            SimulatedPhone::fail(lastError_, code::PhoneNotReady, code::AdaptorFailed,
                                 QStringLiteral("The phone has no network service."));
        // The reference is one octet: it starts at 1 and wraps from 255 to 0, so it repeats after
        // 256 sends.
        entry.MessageReference = phone_->nextReference_++;
        phone_->sent_.append({entry.Address, entry.Text, entry.MessageReference});
        // With this as the timer's context, the event is dropped if the adaptor is destroyed
        // before the event loop runs.
        QTimer::singleShot(0, this, [this] { emit MessageSent(); });
    }

    qint32 LastError() const override { return lastError_; }
    MessageMemory& Memory() override { return memory_; }

    bool listening() const { return listening_; }

    void announce(const SmsEntry& entry, qint32 slot)
    {
        // The flag is tested when the event is posted, not when it is delivered, so one already
        // posted still arrives after Stop.
        if (listening_)
            QTimer::singleShot(0, this, [this, entry, slot] { emit NewMessage(entry, slot); });
    }

private:
    std::shared_ptr<SimulatedPhone> phone_;
    SimMessageMemory memory_;
    qint32 lastError_ = 0;
    bool listening_ = false;
};

class SimPhoneStatus : public PhoneStatus {
public:
    // lastError is the owning information adaptor's own field, so a failed status read shows in
    // that adaptor's LastError.
    SimPhoneStatus(SimulatedPhone& phone, qint32& lastError) : phone_(phone), lastError_(lastError) {}

    QString DeviceId() override { read(); return phone_.deviceId_; }
    bool NetworkServiceAvailable() override { read(); return phone_.service_; }
    qint32 BatteryState() override { read(); return phone_.battery_; }
    bool PowerSupplyConnected() override { read(); return phone_.power_; }
    qint32 SignalLevel() override { read(); return phone_.signal_; }

private:
    void read() { phone_.enter(SimulatedPhone::Operation::ReadStatus, lastError_); }

    SimulatedPhone& phone_;
    qint32& lastError_;
};

class SimPhoneInfoAdaptor : public PhoneInfoAdaptor {
public:
    explicit SimPhoneInfoAdaptor(std::shared_ptr<SimulatedPhone> phone)
        : phone_(std::move(phone)), status_(*phone_, lastError_)
    {
        phone_->infoAdaptors_.append(this);
    }
    ~SimPhoneInfoAdaptor() override { phone_->infoAdaptors_.removeAll(this); }

    qint32 ConnectionState() override
    {
        // needsPhone is false because a detached phone must still be able to report that state.
        phone_->enter(SimulatedPhone::Operation::ConnectionState, lastError_, false);
        return phone_->state_;
    }

    void StartNotifications() override
    {
        // Allowed while detached, so that a listener can be told when the phone is attached.
        phone_->enter(SimulatedPhone::Operation::StartNotifications, lastError_, false);
        notifying_ = true;
    }

    void Stop() override
    {
        lastError_ = 0;
        notifying_ = false;
    }

    qint32 LastError() const override { return lastError_; }
    PhoneStatus& Status() override { return status_; }

    bool notifying() const { return notifying_; }

    void announce(qint32 connectionState)
    {
        if (notifying_)
            QTimer::singleShot(0, this, [this, connectionState] { emit ConnectionStateChanged(connectionState); });
    }

private:
    std::shared_ptr<SimulatedPhone> phone_;
    qint32 lastError_ = 0;
    SimPhoneStatus status_;
    bool notifying_ = false;
};

// ---- The phone --------------------------------------------------------------

std::shared_ptr<SimulatedPhone> SimulatedPhone::create(qint32 slotCount)
{
    // The constructor is private, which rules out std::make_shared. Ownership by a shared_ptr is
    // required, since the adaptor factories call shared_from_this.
    return std::shared_ptr<SimulatedPhone>(new SimulatedPhone(slotCount));
}

// A negative count gives a phone without slots, where every ReceiveMessage returns 0.
SimulatedPhone::SimulatedPhone(qint32 slotCount) : slots_(qMax(0, slotCount)) {}

SimulatedPhone::~SimulatedPhone() = default;

std::unique_ptr<SmsAdaptor> SimulatedPhone::CreateSmsAdaptor()
{
    if (!creatable_)
        throw ComError(error::CannotCreateObject, kSource, QStringLiteral("The SMS adaptor is not available."));
    // The adaptor shares ownership, so the phone lives at least as long as its adaptors.
    return std::make_unique<SimSmsAdaptor>(shared_from_this());
}

std::unique_ptr<PhoneInfoAdaptor> SimulatedPhone::CreatePhoneInfoAdaptor()
{
    if (!creatable_)
        throw ComError(error::CannotCreateObject, kSource,
                       QStringLiteral("The phone information adaptor is not available."));
    return std::make_unique<SimPhoneInfoAdaptor>(shared_from_this());
}

void SimulatedPhone::SetConnectionState(qint32 connectionState)
{
    // Setting the same state again announces nothing. Each real change posts its own value, so two
    // quick changes arrive as two events.
    if (connectionState == state_)
        return;
    state_ = connectionState;
    for (SimPhoneInfoAdaptor* adaptor : infoAdaptors_)
        adaptor->announce(connectionState);
}

qint32 SimulatedPhone::ReceiveMessage(const QString& address, const QString& text, const QString& scAddress)
{
    // The lowest free slot is taken: with slots 1 and 3 in use, index 1 is free and 2 is returned.
    // A full memory uses up no time stamp.
    for (qint32 i = 0; i < slots_.size(); ++i) {
        if (slots_[i])
            continue;
        slots_[i] = StoredMessage{address, text, scAddress, nextTimeStamp()};
        AnnounceAgain(i + 1);
        return i + 1;
    }
    return 0;
}

void SimulatedPhone::AnnounceAgain(qint32 slot)
{
    const std::optional<StoredMessage> stored = Slot(slot);
    if (!stored)
        return;
    for (SimSmsAdaptor* adaptor : smsAdaptors_)
        adaptor->announce(entryOf(*stored), slot);
}

// If the last stamp was second 1000 and the clock still says 1000, the result is 1001; if the
// clock says 1005, it is 1005. A burst therefore runs ahead of the clock, and a clock set back
// never lowers a stamp.
QString SimulatedPhone::nextTimeStamp()
{
    // Stamps have whole seconds, as the network's do; each message of this
    // phone gets its own, so that two equal texts stay two messages.
    lastStampSecond_ = qMax(lastStampSecond_ + 1, QDateTime::currentSecsSinceEpoch());
    return QDateTime::fromSecsSinceEpoch(lastStampSecond_, Qt::UTC).toString(Qt::ISODate);
}

// Replaces what the slot held and keeps the time stamp as given, even an empty one; a slot out of
// range is ignored.
void SimulatedPhone::StoreMessage(qint32 slot, const StoredMessage& message)
{
    if (slot >= 1 && slot <= slots_.size())
        slots_[slot - 1] = message;
}

std::optional<SimulatedPhone::StoredMessage> SimulatedPhone::Slot(qint32 slot) const
{
    if (slot < 1 || slot > slots_.size())
        return std::nullopt;
    return slots_[slot - 1];
}

qint32 SimulatedPhone::StoredCount() const
{
    qint32 count = 0;
    for (const auto& slot : slots_)
        count += slot ? 1 : 0;
    return count;
}

// Failures queue behind those already set: two with code A, then one with code B, make the next
// calls fail with A, A, B. A count of 0 or less adds nothing.
void SimulatedPhone::FailNext(Operation operation, qint32 lastError, qint32 times, qint32 number)
{
    for (qint32 i = 0; i < times; ++i)
        forced_[operation].append({lastError, number});
}

qint32 SimulatedPhone::Calls(Operation operation) const
{
    const auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

qint32 SimulatedPhone::ListeningAdaptors() const
{
    qint32 count = 0;
    for (const SimSmsAdaptor* adaptor : smsAdaptors_)
        count += adaptor->listening() ? 1 : 0;
    return count;
}

qint32 SimulatedPhone::NotifyingAdaptors() const
{
    qint32 count = 0;
    for (const SimPhoneInfoAdaptor* adaptor : infoAdaptors_)
        count += adaptor->notifying() ? 1 : 0;
    return count;
}

void SimulatedPhone::enter(Operation operation, qint32& lastError, bool needsPhone, qint32 slot)
{
    ++calls_[operation];
    // The hook runs before the failure queue and the connection state are looked at, so it can
    // detach the phone or call FailNext and affect this very call.
    if (const auto hook = hooks_.find(operation); hook != hooks_.end() && hook->second)
        hook->second(slot);
    auto& queue = forced_[operation];
    if (!queue.isEmpty()) {
        // A forced failure comes before the connection check, so it is used up and reported even
        // when the phone is detached.
        const ForcedFailure failure = queue.takeFirst();
        fail(lastError, failure.lastError, failure.number, QStringLiteral("The call failed as the test asked."));
    }
    if (needsPhone && state_ != state::Attached)
        fail(lastError, code::CommsFault, code::AdaptorFailed, QStringLiteral("The phone is not attached."));
    lastError = 0;
}

// The code is stored before the throw, so a caller that catches the error can already read its
// cause from LastError.
void SimulatedPhone::fail(qint32& lastError, qint32 code, qint32 number, const QString& why)
{
    lastError = code;
    throw ComError(number, kSource, why);
}

} // namespace tessel::phoneadaptor
