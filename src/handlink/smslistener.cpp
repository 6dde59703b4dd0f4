/*
 * Turns the phone adaptor's signals and timer ticks into log entries and message offers. A status
 * check compares the phone's present state with latched flags, logs losses and recoveries, and
 * starts or stops the alert and stored-message timers. Messages come from the adaptor's
 * announcement or from a walk through the inbox slots; both paths meet in handleNewMessage(),
 * which offers the message by signal and deletes it from the phone after a positive answer, given
 * at once or later through a DeleteAnswer. Start() depends on the client count that
 * ConnectClient() raises.
 */
#include "handlink/smslistener.h"

#include "handlink/handlinklog.h"
#include "platform/phoneadaptor/adaptorcodes.h"

#include <QScopeGuard>
#include <utility>

namespace tessel::handlink {

using namespace phoneadaptor;

namespace {

// AlertState bits.
constexpr quint8 kAlertPower = 1;
constexpr quint8 kAlertSignal = 2;
constexpr quint8 kAlertService = 4;
constexpr quint8 kAlertDevice = 8;

// Identifies an offer by slot and content, so a new message in a reused slot gets its own key.
// Without the separator, slot 1 with address 23 and slot 12 with address 3 would both begin with
// 123.
QString offerKey(const SmsEntry& entry, qint32 slot)
{
    const QChar end(0x1F);
    return QString::number(slot) + end + entry.Address + end + entry.SCTimeStamp + end + entry.Text;
}

// Retries of a step of the stored-message check that meets a
// communications fault, per check.
constexpr int kStoredCheckRetries = 2;

} // namespace

// If the second adaptor cannot be created, the exception leaves the constructor: the first adaptor
// is freed by its unique_ptr, but the destructor below does not run, so Stop() is not called on
// it.
SMSListener::SMSListener(AdaptorBackend& backend, const DeviceTimings& timings)
    : sms_(backend.CreateSmsAdaptor()), info_(backend.CreatePhoneInfoAdaptor()), timers_(timings)
{
    connect(sms_.get(), &phoneadaptor::SmsAdaptor::NewMessage, this, &SMSListener::handleNewMessage);
    connect(sms_.get(), &phoneadaptor::SmsAdaptor::MessageSent, this,
            [this] { report(6, QStringLiteral("Message Sent")); });
    connect(info_.get(), &PhoneInfoAdaptor::ConnectionStateChanged, this, &SMSListener::onConnectionStateChanged);
    connect(&timers_, &frmTimers::StatusCheckTick, this, &SMSListener::onStatusCheckTick);
    connect(&timers_, &frmTimers::GetMessagesTick, this, &SMSListener::onGetMessagesTick);
    connect(&timers_, &frmTimers::ClosedAbnormally, this, &SMSListener::onClosedAbnormally);
}

SMSListener::~SMSListener()
{
    // The timers go first, so that no tick starts a check on adaptors that are being stopped. Each
    // Stop() has its own try block: a failure of the first must not skip the second, and an
    // exception leaving a destructor would end the process.
    timers_.Unload();
    // The phone may already be gone; nobody is left to tell.
    try {
        sms_->Stop();
    } catch (const std::exception&) {
    }
    try {
        info_->Stop();
    } catch (const std::exception&) {
    }
}

bool SMSListener::ConnectClient(qint32& connectionState)
{
    try {
        connectionState = info_->ConnectionState();
    } catch (const std::exception& failure) {
        connectionState = state::Unknown;
        reportAdaptorError(failure);
        return false;
    }
    // A phone that is not attached gives false without a log entry from here; the caller can tell
    // by connectionState. For an attached phone, StatusCheck() also logs what has changed and
    // starts the regular polling.
    if (connectionState != state::Attached || !StatusCheck(connectionState))
        return false;
    try {
        // Runs whenever the count is 0, so also for a new client after the last one has left. The
        // count rises after this call, so a failure leaves it at 0 and the next ConnectClient()
        // tries again.
        if (clientCount_ == 0)
            info_->StartNotifications();
    } catch (const std::exception& failure) {
        reportAdaptorError(failure);
        return false;
    }
    ++clientCount_;
    report(7, QStringLiteral("Client has connected"));
    return true;
}

void SMSListener::DisconnectClient()
{
    if (clientCount_ > 0)
        --clientCount_;
}

bool SMSListener::Start()
{
    try {
        // Any other count returns true without touching the adaptor or the timer.
        if (clientCount_ == 1) {
            sms_->StartListening();
            report(7, QStringLiteral("Started listening for SMS device events"));
            startMessageCheck();
        }
        return true;
    } catch (const std::exception& failure) {
        reportAdaptorError(failure);
        return false;
    }
}

QString SMSListener::QueryStatus()
{
    qint32 connectionState = 0;
    try {
        connectionState = info_->ConnectionState();
    } catch (const std::exception&) {
        // A failed read becomes a text instead of a log entry, so the caller has something to show
        // in every case.
        return QStringLiteral("Error");
    }
    switch (connectionState) {
    case state::Attached:
        return QStringLiteral("Attached");
    case state::Removed:
        return QStringLiteral("Removed");
    case state::Disconnected:
        return QStringLiteral("Disconnected");
    case state::Unknown:
        return QStringLiteral("Unknown");
    default:
        return QString();
    }
}

bool SMSListener::StatusCheck(qint32 connectionState)
{
    // Calls to the phone can run the event loop, so the timer is stopped first to keep a tick from
    // starting a check inside this one. checkAttached() starts it again at its end.
    stopStatusCheck();
    try {
        if (connectionState == ReadState)
            connectionState = info_->ConnectionState();
        switch (connectionState) {
        case state::Attached:
            return checkAttached();
        case state::Unknown:
            reportDeviceDown(QStringLiteral("SMS device Unknown Error"));
            return false;
        case state::Removed:
        case state::Disconnected:
            reportDeviceDown(QStringLiteral("SMS Device disconnected or powered off"));
            return false;
        default:
            // A state outside the four known ones is neither logged nor taken as a lost device;
            // polling simply goes on.
            startStatusCheck();
            return false;
        }
    } catch (const std::exception& caught) {
        const ComError failure = asComError(caught);
        if (failure.number() == code::AdaptorFailed) {
            // A passing communications fault shows again at the next check if it lasts.
            if (info_->LastError() != code::CommsFault)
                report(3, AdaptorErrorText(failure));
            startStatusCheck();
        } else {
            // The timer is not restarted on this path. A check that came from onStatusCheckTick()
            // has it restarted there.
            report(3, failureText(failure));
        }
        return false;
    }
}

// State 0: every test reads the phone's status afresh.
bool SMSListener::checkAttached()
{
    PhoneStatus& status = info_->Status();
    // serviceDown_ latches the loss: ten checks in a row without service give one log entry and
    // one alert start. The flag and its alert bit are cleared together further down, once service
    // is back.
    if (!status.NetworkServiceAvailable() && !serviceDown_) {
        serviceDown_ = true;
        report(2, QStringLiteral("SMSStatus: Service not available - Check SMS device is turned on"));
        startAlertTimer(kAlertService);
        stopMessageCheck();
    }
    // A returning device counts as reconnected only when it has network service too; until then
    // deviceDown_ and its alert bit stay set.
    if (status.NetworkServiceAvailable() && deviceDown_) {
        report(5, QStringLiteral("SMS device reconnected"));
        stopAlertTimer(kAlertDevice);
        deviceDown_ = false;
        startMessageCheck();
    }
    // When device and service were both down, the block above has just started the message check.
    // Testing for a running one keeps this block from starting it, and logging the wait, a second
    // time.
    if (status.NetworkServiceAvailable() && serviceDown_) {
        serviceDown_ = false;
        report(5, QStringLiteral("SMSStatus: Service re-established"));
        stopAlertTimer(kAlertService);
        if (!timers_.MessageCheckRunning())
            startMessageCheck();
    }
    // Low battery has no flag, so the entry is repeated at each check while the state lasts, and
    // no alert is started.
    if (status.BatteryState() == 1)
        report(1, QStringLiteral("SMSStatus: Battery level is low"));
    if (status.PowerSupplyConnected()) {
        if (powerDown_) {
            report(5, QStringLiteral("SMSStatus: Power supply reconnected"));
            stopAlertTimer(kAlertPower);
            powerDown_ = false;
        }
    } else if (!powerDown_) {
        report(1, QStringLiteral("SMSStatus: Power supply has been disconnected or has failed"));
        startAlertTimer(kAlertPower);
        powerDown_ = true;
    }
    // This reading, taken before the signal tests, becomes the method's result; signal, battery
    // and power do not affect it.
    const bool serviceAvailable = status.NetworkServiceAvailable();
    if (status.SignalLevel() == 1)
        report(6, QStringLiteral("SMSStatus: RF signal is low"));
    // Level 0 latches noSignal_, and any level above 0 releases it. Levels 3, 0, 0, 1 on
    // successive checks give: nothing, "No RF signal" with the alert, nothing, then "RF signal is
    // low" followed by "RF signal regained".
    const qint32 level = status.SignalLevel();
    if (level > 0 && noSignal_) {
        report(5, QStringLiteral("SMSStatus: RF signal regained"));
        stopAlertTimer(kAlertSignal);
        noSignal_ = false;
    } else if (level == 0 && !noSignal_) {
        report(2, QStringLiteral("SMSStatus: No RF signal"));
        startAlertTimer(kAlertSignal);
        noSignal_ = true;
    }
    startStatusCheck();
    return serviceAvailable;
}

// A phone gone or in an unknown state: reported once; the status timer
// stays stopped until the phone's state changes again.
void SMSListener::reportDeviceDown(const QString& text)
{
    // A device already known to be down adds no entry and no alert; only the polling goes on.
    if (deviceDown_) {
        startStatusCheck();
        return;
    }
    stopMessageCheck();
    report(2, text);
    startAlertTimer(kAlertDevice);
    deviceDown_ = true;
}

void SMSListener::CheckPhoneMessages()
{
    const auto keepAlive = weak_from_this().lock(); // the host may release us from its handler
    MessageMemory& memory = sms_->Memory();
    report(6, QStringLiteral("Checking device for stored messages, please wait..."));

    // The retry allowance is shared by both steps, not renewed for each. If reading the message
    // count meets two communications faults and then succeeds, the first such fault in reading the
    // slot count ends the check.
    int retries = 0;
    // Runs one step; false ends the check after a reported failure.
    const auto step = [&](const auto& call) {
        for (;;) {
            try {
                call();
                return true;
            } catch (const std::exception& caught) {
                const ComError failure = asComError(caught);
                const bool adaptorFailed = failure.number() == code::AdaptorFailed;
                // Other failures end the step at once, as does a communications fault after the
                // second retry.
                if (adaptorFailed && memory.LastError() == code::CommsFault && retries < kStoredCheckRetries) {
                    ++retries;
                    continue;
                }
                report(3, adaptorFailed ? AdaptorErrorText(failure) : failureText(failure));
                return false;
            }
        }
    };

    qint32 stored = 0;
    if (!step([&] { stored = memory.MessageCount(); }))
        return;
    if (stored > 0) {
        report(6, QStringLiteral("Retrieving missed messages"));
        qint32 slotCount = 0;
        if (!step([&] { slotCount = memory.SlotCount(); }))
            return;
        // Slots count from 1, and messages can lie in any of them, so the whole range is read
        // whatever the number stored. readSlot() handles its own failures, so one unreadable slot
        // does not stop the walk.
        for (qint32 slot = 1; slot <= slotCount; ++slot)
            readSlot(slot);
    }
    report(6, QStringLiteral("Stored message check complete"));
}

void SMSListener::readSlot(qint32 slot)
{
    MessageMemory& memory = sms_->Memory();
    SmsEntry entry;
    try {
        memory.ReadEntry(InboxMemory, slot, entry, 1);
    } catch (const std::exception& failure) {
        const qint32 lastError = memory.LastError();
        // An empty slot is the normal case in the walk and is passed over without an entry.
        if (lastError == code::SlotEmpty)
            return;
        if (lastError == code::CommsFault)
            report(3, QStringLiteral("Unable to read SMS memory slot '") + QString::number(slot) +
                          QStringLiteral("' due to a communications fault"));
        else
            reportAdaptorError(failure);
        return;
    }
    handleNewMessage(entry, slot);
}

void SMSListener::handleNewMessage(const SmsEntry& entry, qint32 slot)
{
    if (entry.Text.isEmpty() || entry.Address.isEmpty()) {
        // Nothing the host could store; it stays where the user can see it.
        report(4, QStringLiteral("A message without a sender or text in memory slot '%1' was left on the phone")
                      .arg(slot));
        return;
    }
    // The same message can arrive by announcement and by the stored-message check, so its key is
    // looked up among the offers under way and those awaiting an answer.
    const QString key = offerKey(entry, slot);
    const auto offeredAlready = [&] { return awaiting_.contains(key) || offering_.contains(key); };
    if (offeredAlready())
        return; // its answer is still to come
    const auto keepAlive = weak_from_this().lock();
    try {
        const QString deviceId = info_->Status().DeviceId();
        // Asking the phone ran the event loop: the poll's announcement or the
        // stored-message check may have offered this message meanwhile.
        if (offeredAlready())
            return;
        // The key stays in offering_ until the try block is left, so a repeat is also refused
        // while the message is being deleted below. A deferred offer enters awaiting_ before this
        // guard removes it here, which leaves no gap.
        offering_.insert(key);
        const auto offeringEnds = qScopeGuard([&] { offering_.remove(key); });
        bool deleteMsg = false;
        // A handler that runs the event loop may see the next offer inside
        // its own; each gets its own answer.
        const SmsEntry* outerOffer = std::exchange(offered_, &entry);
        const qint32 outerSlot = std::exchange(offeredSlot_, slot);
        std::shared_ptr<DeleteAnswer> outerAnswer = std::exchange(deferred_, nullptr);
        std::shared_ptr<DeleteAnswer> deferred;
        {
            // The inner block ends directly after the signal, so this guard has filled the local
            // deferred before the answer is evaluated.
            const auto offerEnds = qScopeGuard([&] {
                offered_ = outerOffer;
                offeredSlot_ = outerSlot;
                deferred = std::exchange(deferred_, std::move(outerAnswer));
            });
            emit MessageReceived(deviceId, entry.SCAddress, entry.Address, entry.Text, deleteMsg);
        }
        // Only a message that the host has stored leaves the phone.
        if (deleteMsg) {
            // A handler that both asked for a deferred answer and set DeleteMsg has answered
            // already: the immediate yes wins and the deferred answer is cancelled.
            if (deferred)
                deferred->cancel();
            deleteIfStillThere(entry, slot);
        } else if (deferred) {
            // The key goes in before arm(), so that answered() finds it to remove however soon the
            // answer comes. Without a deferred answer nothing is recorded: the message stays on
            // the phone and the next stored-message check offers it again.
            awaiting_.insert(key);
            deferred->arm();
        }
    } catch (const std::exception& failure) {
        reportAdaptorError(failure);
    }
}

std::shared_ptr<DeleteAnswer> SMSListener::DeferAnswer()
{
    if (!offered_)
        return nullptr;
    // Made on the first request, so an offer whose handler never asks leaves deferred_ null. Later
    // callers within the same offer share this object.
    if (!deferred_)
        deferred_ = std::make_shared<DeleteAnswer>(weak_from_this(), *offered_, offeredSlot_);
    return deferred_;
}

QString SMSListener::OfferedSCTimeStamp() const
{
    return offered_ ? offered_->SCTimeStamp : QString();
}

SmsEntry SMSListener::OfferedEntry() const
{
    return offered_ ? *offered_ : SmsEntry{};
}

void SMSListener::answered(const SmsEntry& entry, qint32 slot, bool deleteMsg)
{
    // Removed first, whatever the answer: a key left here would make handleNewMessage() refuse the
    // message at every later check.
    awaiting_.remove(offerKey(entry, slot));
    if (deleteMsg) {
        deleteIfStillThere(entry, slot);
        return;
    }
    // Not stored: offered again by a stored-message check soon, not only
    // when the phone next comes back.
    if (!deviceDown_ && !serviceDown_ && !timers_.MessageCheckRunning())
        timers_.StartMessageCheck();
}

// A slot can have been emptied and filled with another message since its
// announcement was made: only the message offered is deleted.
void SMSListener::deleteIfStillThere(const SmsEntry& entry, qint32 slot)
{
    MessageMemory& memory = sms_->Memory();
    SmsEntry present;
    try {
        memory.ReadEntry(InboxMemory, slot, present, 1);
    } catch (const std::exception& failure) {
        // An empty slot means that the message is gone already, which is the wanted result and no
        // error.
        if (memory.LastError() != code::SlotEmpty)
            reportAdaptorError(failure);
        return;
    }
    // The time stamp is compared as well, since one sender may send the same text twice.
    if (present.Address != entry.Address || present.Text != entry.Text || present.SCTimeStamp != entry.SCTimeStamp)
        return;
    try {
        memory.DeleteMessage(InboxMemory, slot);
    } catch (const std::exception& failure) {
        reportAdaptorError(failure);
    }
}

QString SMSListener::AdaptorErrorText(const ComError& failure)
{
    const qint32 lastError = info_->LastError();
    // A last error of 27, for example, gives "SMSAdaptor error: :27"; the failure's own text is
    // used only when the number is 0.
    if (lastError != 0)
        return QStringLiteral("SMSAdaptor error: :") + QString::number(lastError);
    return failureText(failure);
}

void SMSListener::report(qint32 type, const QString& text, const QString& source)
{
    emit EventLog(nowText(), type, source, text);
}

void SMSListener::reportAdaptorError(const std::exception& failure)
{
    report(3, AdaptorErrorText(asComError(failure)));
}

void SMSListener::startMessageCheck()
{
    timers_.StartMessageCheck();
    report(6, QStringLiteral("Waiting ") + QStringLiteral("15") + QStringLiteral(" seconds for SMS device to initialise"),
           kTimerSource);
}

void SMSListener::startAlertTimer(quint8 alert)
{
    alertState_ |= alert;
    timers_.StartAlert();
}

void SMSListener::stopAlertTimer(quint8 alert)
{
    // The alert timer is shared, so it stops when the last bit is cleared. With power and device
    // down the state is 1 + 8 = 9; clearing device leaves 1 and the timer runs on, and clearing
    // power then gives 0 and stops it.
    alertState_ &= quint8(~alert);
    if (alertState_ == 0)
        timers_.StopAlert();
}

void SMSListener::onStatusCheckTick()
{
    stopStatusCheck();
    StatusCheck(ReadState);
    // Restarted whatever the check found, so polling continues even where StatusCheck() left the
    // timer stopped.
    startStatusCheck();
}

void SMSListener::onGetMessagesTick()
{
    // Status ticks are held off while the slots are read. Stopping the message timer makes the
    // check a single run; a later one needs a new start, from a recovery or a refused message.
    stopStatusCheck();
    stopMessageCheck();
    CheckPhoneMessages();
    startStatusCheck();
}

void SMSListener::onConnectionStateChanged(qint32 connectionState)
{
    // A pending stored-message check is dropped on any change of state. checkAttached() starts a
    // new one, with its full wait, when a lost device or service has come back.
    stopMessageCheck();
    StatusCheck(connectionState);
}

void SMSListener::onClosedAbnormally()
{
    stopStatusCheck();
    report(2, QStringLiteral("Tessel:Server Handlink Library") + QStringLiteral(" has been terminated abnormally"),
           kTimerSource);
}

} // namespace tessel::handlink
