/*
 * Serves the adaptor interfaces from a phone object that lives in a thread of its own. An adaptor
 * call goes through ask to GammuBackend::run, which queues the work for that thread and serves the
 * caller's events until the answer or the deadline; settle then sets the last error and throws on
 * failure. Watching is switched off by post, without waiting, and the phone's signals come back to
 * the adaptors. The adaptors hold the back-end by shared_ptr, so it lives at least as long as they
 * do.
 */
#include "platform/phoneadaptor/gammubackend.h"

#include "platform/phoneadaptor/adaptorcodes.h"
#include "platform/phoneadaptor/gammuphone.h"
#include "platform/phoneadaptor/gammuvalues.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>

namespace tessel::phoneadaptor {

using gammu::GammuPhone;

namespace {

const QString kSource = QStringLiteral("libGammu");
// How long the end of a back-end waits for the phone's thread to stop: an
// idle one stops at once, one inside the library is left to end by itself.
constexpr unsigned long kEndWaitMs = 1000;

// One library call for an adaptor: its result, kept apart from the caller,
// whom a time-out may have sent away before the call ends.
template <class T>
GSM_Error ask(GammuBackend& backend, T& out, std::function<GSM_Error(GammuPhone&, T&)> call,
              GammuBackend::Late late = GammuBackend::Late::Drop)
{
    // Caller and work both hold the box, so a call that ends after the time-out still writes into
    // live memory. It starts as a copy of out: what the call leaves untouched keeps the caller's
    // value.
    auto box = std::make_shared<std::pair<GSM_Error, T>>(ERR_TIMEOUT, out);
    if (!backend.run([box, call = std::move(call)](GammuPhone& phone) { box->first = call(phone, box->second); },
                     late))
        return ERR_TIMEOUT;
    // Taken over after a failed call too; only a time-out leaves out as it was.
    out = box->second;
    return box->first;
}

// A call that brings no value back.
GSM_Error ask(GammuBackend& backend, std::function<GSM_Error(GammuPhone&)> call)
{
    int unused = 0;
    return ask<int>(backend, unused, [call = std::move(call)](GammuPhone& phone, int&) { return call(phone); });
}

// Sets the adaptor's last error for the call; a failure throws.
void settle(qint32& lastError, GSM_Error error)
{
    if (error == ERR_NONE) {
        lastError = 0;
        return;
    }
    // Set before the throw, so that a caller who catches the ComError can read the cause from
    // LastError().
    lastError = gammu::lastErrorFor(error);
    throw ComError(code::AdaptorFailed, kSource, QString::fromUtf8(GSM_ErrorString(error)));
}

// Holds a plain reference to the back-end, which the owning adaptor keeps alive, and has a last
// error of its own, apart from the adaptor's.
class GammuMemory : public MessageMemory {
public:
    explicit GammuMemory(GammuBackend& backend) : backend_(backend) {}

    qint32 MessageCount() override
    {
        qint32 count = 0;
        settle(lastError_, ask<qint32>(backend_, count, [](GammuPhone& p, qint32& n) { return p.messageCount(n); }));
        return count;
    }

    qint32 SlotCount() override
    {
        qint32 count = 0;
        settle(lastError_, ask<qint32>(backend_, count, [](GammuPhone& p, qint32& n) { return p.slotCount(n); }));
        return count;
    }

    void ReadEntry(qint32 memory, qint32 slot, SmsEntry& entry, qint32 /*flag*/) override
    {
        // settle throws for ERR_EMPTY, so a request for another memory ends here and does not
        // reach the phone.
        if (memory != InboxMemory)
            settle(lastError_, ERR_EMPTY);
        settle(lastError_,
               ask<SmsEntry>(backend_, entry, [slot](GammuPhone& p, SmsEntry& e) { return p.readSlot(slot, e); }));
    }

    // A time-out does not prove that the message is still there: a deletion that had started goes
    // on in the phone's thread.
    void DeleteMessage(qint32 memory, qint32 slot) override
    {
        if (memory != InboxMemory)
            settle(lastError_, ERR_EMPTY);
        settle(lastError_, ask(backend_, [slot](GammuPhone& p) { return p.deleteSlot(slot); }));
    }

    qint32 LastError() const override { return lastError_; }

private:
    GammuBackend& backend_;
    qint32 lastError_ = 0;
};

class GammuSmsAdaptor : public SmsAdaptor {
public:
    explicit GammuSmsAdaptor(std::shared_ptr<GammuBackend> backend) : backend_(std::move(backend)), memory_(*backend_)
    {
        // The signal comes from the phone's thread; with this as context the lambda runs in the
        // adaptor's thread and the connection ends with the adaptor. Testing listening_ here drops
        // announcements that were still queued when Stop was called.
        connect(&backend_->phone(), &GammuPhone::messageArrived, this, [this](const SmsEntry& entry, qint32 slot) {
            if (listening_)
                emit NewMessage(entry, slot);
        });
    }

    ~GammuSmsAdaptor() override { Stop(); }

    void StartListening() override
    {
        if (listening_)
            return;
        // Listening from the start: the first poll may announce before the
        // call's answer is in.
        listening_ = true;
        try {
            settle(lastError_, ask(*backend_, [](GammuPhone& p) {
                       p.watchMessages(true);
                       return ERR_NONE;
                   }));
        } catch (...) {
            // Put back so that a later StartListening tries again instead of returning at once.
            listening_ = false;
            throw;
        }
    }

    void Stop() override
    {
        lastError_ = 0;
        if (!listening_)
            return;
        listening_ = false;
        // Posted, not awaited, so neither Stop nor the destructor is held up by a phone that is
        // inside a call.
        backend_->post([](GammuPhone& p) { p.watchMessages(false); });
    }

    SmsEntry NewEntry() override
    {
        lastError_ = 0;
        return SmsEntry{};
    }

    void SendEntry(SmsEntry& entry) override
    {
        quint8 reference = 0;
        // A send under way is waited for, however long its parts take: one
        // reported failed must not go out after all.
        settle(lastError_, ask<quint8>(
                               *backend_, reference,
                               [address = entry.Address, text = entry.Text](GammuPhone& p, quint8& r) {
                                   return p.send(address, text, r);
                               },
                               GammuBackend::Late::Await));
        // Reached only after a successful send, since settle throws otherwise; a failed one leaves
        // the entry as it was.
        entry.MessageReference = reference;
        // Emitted from the event loop, after SendEntry has returned, so the caller already has the
        // reference when the signal arrives. An adaptor destroyed before then emits nothing.
        QTimer::singleShot(0, this, [this] { emit MessageSent(); });
    }

    qint32 LastError() const override { return lastError_; }
    MessageMemory& Memory() override { return memory_; }

private:
    // Has to stay declared before memory_, which is built from *backend_.
    std::shared_ptr<GammuBackend> backend_;
    GammuMemory memory_;
    qint32 lastError_ = 0;
    bool listening_ = false;
};

class GammuStatus : public PhoneStatus {
public:
    GammuStatus(GammuBackend& backend, qint32& lastError) : backend_(backend), lastError_(lastError) {}

    QString DeviceId() override
    {
        QString id;
        settle(lastError_, ask<QString>(backend_, id, [](GammuPhone& p, QString& v) { return p.deviceId(v); }));
        return id;
    }

    bool NetworkServiceAvailable() override
    {
        bool available = false;
        settle(lastError_, ask<bool>(backend_, available, [](GammuPhone& p, bool& v) { return p.networkService(v); }));
        return available;
    }

    qint32 BatteryState() override { return battery().first; }
    bool PowerSupplyConnected() override { return battery().second; }

    qint32 SignalLevel() override
    {
        qint32 level = 0;
        settle(lastError_, ask<qint32>(backend_, level, [](GammuPhone& p, qint32& v) { return p.signal(v); }));
        return level;
    }

private:
    // Both battery values come from one library call, but each getter makes its own, so reading
    // the two asks the phone twice.
    std::pair<qint32, bool> battery()
    {
        std::pair<qint32, bool> value{0, true};
        settle(lastError_, ask<std::pair<qint32, bool>>(backend_, value, [](GammuPhone& p, std::pair<qint32, bool>& v) {
                   return p.battery(v.first, v.second);
               }));
        return value;
    }

    GammuBackend& backend_;
    // The adaptor's own field: a failed status query shows in GammuPhoneInfoAdaptor::LastError().
    qint32& lastError_;
};

class GammuPhoneInfoAdaptor : public PhoneInfoAdaptor {
public:
    explicit GammuPhoneInfoAdaptor(std::shared_ptr<GammuBackend> backend)
        : backend_(std::move(backend)), status_(*backend_, lastError_)
    {
        connect(&backend_->phone(), &GammuPhone::connectionStateChanged, this, [this](qint32 connectionState) {
            if (notifying_)
                emit ConnectionStateChanged(connectionState);
        });
    }

    ~GammuPhoneInfoAdaptor() override { Stop(); }

    qint32 ConnectionState() override
    {
        qint32 connectionState = state::Unknown;
        const GSM_Error error = ask<qint32>(*backend_, connectionState, [](GammuPhone& p, qint32& v) {
            v = p.connectionState();
            return ERR_NONE;
        });
        // No settle here: a failure does not throw but gives Unknown, with the cause left in the
        // last error.
        lastError_ = error == ERR_NONE ? 0 : gammu::lastErrorFor(error);
        return error == ERR_NONE ? connectionState : state::Unknown;
    }

    void StartNotifications() override
    {
        if (notifying_)
            return;
        settle(lastError_, ask(*backend_, [](GammuPhone& p) {
                   p.watchState(true);
                   return ERR_NONE;
               }));
        // Set after the answer, so a failed start leaves it off and the call can be repeated.
        notifying_ = true;
    }

    void Stop() override
    {
        lastError_ = 0;
        if (!notifying_)
            return;
        notifying_ = false;
        backend_->post([](GammuPhone& p) { p.watchState(false); });
    }

    qint32 LastError() const override { return lastError_; }
    PhoneStatus& Status() override { return status_; }

private:
    std::shared_ptr<GammuBackend> backend_;
    qint32 lastError_ = 0;
    GammuStatus status_;
    bool notifying_ = false;
};

} // namespace

// The adaptor factories use shared_from_this, which needs a shared_ptr to own the back-end
// already; creating it here provides one.
std::shared_ptr<GammuBackend> GammuBackend::create(const PhoneLibrarySettings& settings)
{
    return std::shared_ptr<GammuBackend>(new GammuBackend(settings));
}

GammuBackend::GammuBackend(const PhoneLibrarySettings& settings)
    : settings_(settings), thread_(new QThread), phone_(new GammuPhone(settings))
{
    // Signals that cross threads are queued with copies of their arguments, for which Qt has to
    // know the type.
    qRegisterMetaType<SmsEntry>();
    thread_->setObjectName(QStringLiteral("phone library"));
    phone_->moveToThread(thread_);
    // The phone is deleted in its own thread as that ends, not by the back-end, whose destructor
    // runs elsewhere.
    QObject::connect(thread_, &QThread::finished, phone_, &QObject::deleteLater);
    thread_->start();
}

GammuBackend::~GammuBackend()
{
    thread_->quit();
    // quit takes effect once the work in hand returns. A QThread must not be deleted while it
    // runs, hence the wait before the delete.
    if (thread_->wait(kEndWaitMs)) {
        delete thread_;
        return;
    }
    // The library is inside a call (a port that stays silent) until its own
    // time-outs end it: nobody waits for that here. The thread goes, with
    // the phone, once it ends.
    QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
    // The thread may have ended between the wait and the connect, and its signal would then have
    // been missed. Deleting it here also cancels a deleteLater already pending.
    if (thread_->isFinished()) {
        thread_->wait();
        delete thread_;
    }
}

std::unique_ptr<SmsAdaptor> GammuBackend::CreateSmsAdaptor()
{
    return std::make_unique<GammuSmsAdaptor>(shared_from_this());
}

std::unique_ptr<PhoneInfoAdaptor> GammuBackend::CreatePhoneInfoAdaptor()
{
    return std::make_unique<GammuPhoneInfoAdaptor>(shared_from_this());
}

GammuBackend::Description GammuBackend::describe()
{
    Description description;
    // Failures come back in the description's fields instead of being thrown; a time-out of the
    // call counts as one of them.
    const GSM_Error error = ask<Description>(*this, description, [](GammuPhone& p, Description& d) {
        return p.describe(d.maker, d.model, d.imei);
    });
    if (error != ERR_NONE)
        description.error = QString::fromUtf8(GSM_ErrorString(error));
    description.busy = error == ERR_DEVICELOCKED;
    description.refused = gammu::refusedSetting(error);
    return description;
}

RefusedSetting GammuBackend::refusedSetting() const
{
    return phone_->refusedSetting();
}

// Runs work in the phone's thread and returns whether it was completed. With a time-out of 5000
// ms, work that starts at 4900 and takes 300 makes Drop return false at about 5000, while Await
// returns true at about 5200. Work that has not started by the deadline is cancelled in both
// cases.
bool GammuBackend::run(const std::function<void(GammuPhone&)>& work, Late late)
{
    enum Stage { Queued, Started, Done, Dropped };
    // Shared by both threads, because the queued lambda may outlive this call.
    struct CallState {
        std::atomic<int> stage{Queued};
        QAbstractEventDispatcher* caller = nullptr;
    };
    auto call = std::make_shared<CallState>();
    // Taken here, in the calling thread, since instance() answers for the current thread and the
    // lambda runs in another.
    call->caller = QAbstractEventDispatcher::instance();
    QMetaObject::invokeMethod(
        phone_,
        [call, work, phone = phone_] {
            int queued = Queued;
            // This step and the caller's change to Dropped both start from Queued, and the atomic
            // exchange lets only one of them succeed: work cannot begin after its caller was told
            // that it failed.
            if (!call->stage.compare_exchange_strong(queued, Started))
                return; // its caller gave up on it before its turn
            work(*phone);
            // Set before the wake-up, so the woken caller finds the work done.
            call->stage = Done;
            if (call->caller)
                call->caller->wakeUp();
        },
        Qt::QueuedConnection);
    const QDeadlineTimer deadline(settings_.callTimeoutMs);
    // Wakes the wait at the deadline when nothing else does; set again each
    // round, since a timer may fire a little early.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    while (call->stage != Done && !deadline.hasExpired()) {
        limit.start(int(qMax<qint64>(1, deadline.remainingTime())));
        // Other events of the caller's thread run here, so an adaptor may be called again before
        // this call returns.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    int queued = Queued;
    // The exchange fails when the work has started. With Drop the stage is read once more, so an
    // answer that came in at the last moment still counts.
    if (call->stage.compare_exchange_strong(queued, Dropped) || late == Late::Drop)
        return call->stage == Done;
    // Under way: the library's own time-outs bound each of its steps.
    limit.stop();
    // No deadline applies any more; the wake-up from the phone's thread ends the wait.
    while (call->stage != Done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

void GammuBackend::post(const std::function<void(GammuPhone&)>& work)
{
    // The lambda holds the phone, not the back-end, which may be gone when it runs. Orders are
    // carried out in turn behind work queued earlier, and those still queued when the phone is
    // destroyed are discarded.
    QMetaObject::invokeMethod(phone_, [work, phone = phone_] { work(*phone); }, Qt::QueuedConnection);
}

} // namespace tessel::phoneadaptor
