#pragma once

#include "platform/phoneadaptor/adaptorbackend.h"
#include "platform/phoneadaptor/adaptorcodes.h"

#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tessel::phoneadaptor {

class SimSmsAdaptor;
class SimPhoneInfoAdaptor;

// A phone attached to the machine, in memory, for the unit tests to drive;
// no installation uses it. It keeps the connection state,
// the status values, a message memory of numbered slots and every SMS sent,
// and can be told to fail chosen calls.
//
// Calls on a phone that is not attached fail with code::CommsFault; a send
// without network service fails with code::PhoneNotReady. Events go to the
// adaptor objects through the event loop: a received message to every SMS
// adaptor that listens, a changed connection state to every phone
// information adaptor that has started notifications, "message sent" to the
// adaptor that sent. Not thread-safe: use it on one thread.
class SimulatedPhone : public AdaptorBackend, public std::enable_shared_from_this<SimulatedPhone> {
public:
    enum class Operation {
        ConnectionState,
        StartNotifications,
        ReadStatus, // any read of the phone status
        StartListening,
        NewEntry,
        SendEntry,
        MessageCount,
        SlotCount,
        ReadEntry,
        DeleteMessage,
    };

    struct StoredMessage {
        QString Address;
        QString Text;
        QString SCAddress;
        QString SCTimeStamp = {};
    };

    struct SentMessage {
        QString Address;
        QString Text;
        quint8 Reference = 0;
    };

    static std::shared_ptr<SimulatedPhone> create(qint32 slotCount = 10);
    ~SimulatedPhone() override;

    std::unique_ptr<SmsAdaptor> CreateSmsAdaptor() override;
    std::unique_ptr<PhoneInfoAdaptor> CreatePhoneInfoAdaptor() override;

    // False makes adaptor creation fail (error::CannotCreateObject).
    void SetCreatable(bool creatable) { creatable_ = creatable; }

    // Attached by default, with service, normal battery, power and a good signal.
    void SetConnectionState(qint32 connectionState);
    qint32 ConnectionState() const { return state_; }
    void SetNetworkService(bool available) { service_ = available; }
    void SetBatteryState(qint32 batteryState) { battery_ = batteryState; }
    void SetPowerSupply(bool connected) { power_ = connected; }
    void SetSignalLevel(qint32 level) { signal_ = level; }
    void SetDeviceId(const QString& id) { deviceId_ = id; }
    QString DeviceId() const { return deviceId_; }

    // A message arrives: it goes into the first free slot and is announced
    // to the listening SMS adaptors. Returns the slot, or 0 when the memory
    // is full (the message is then lost, as on a full phone). Its service
    // centre time stamp is the present second, later than any this phone
    // gave before.
    qint32 ReceiveMessage(const QString& address, const QString& text,
                          const QString& scAddress = QStringLiteral("+6421600600"));
    // The message in the slot is announced once more, as a phone may do. An
    // announcement carries its message, so one that arrives late still names
    // what was in the slot when it was made.
    void AnnounceAgain(qint32 slot);
    // Puts a message into a slot without announcing it (a message that
    // arrived while nobody listened).
    void StoreMessage(qint32 slot, const StoredMessage& message);
    std::optional<StoredMessage> Slot(qint32 slot) const;
    qint32 StoredCount() const;
    qint32 SlotCount() const { return qint32(slots_.size()); }

    QList<SentMessage> Sent() const { return sent_; }

    // The next `times` calls of the operation fail: they leave `lastError`
    // as the calling adaptor's last error and throw ComError `number`.
    void FailNext(Operation operation, qint32 lastError, qint32 times = 1,
                  qint32 number = code::AdaptorFailed);
    // Calls made of the operation, failed ones included.
    qint32 Calls(Operation operation) const;
    // Runs at the start of every call of the operation, before its forced
    // failures, with the slot the call names (0 for calls without one).
    using CallHook = std::function<void(qint32 slot)>;
    void OnCall(Operation operation, CallHook hook) { hooks_[operation] = std::move(hook); }

    // Adaptors listening for messages, and those notifying state changes.
    qint32 ListeningAdaptors() const;
    qint32 NotifyingAdaptors() const;

private:
    friend class SimSmsAdaptor;
    friend class SimPhoneInfoAdaptor;
    friend class SimMessageMemory;
    friend class SimPhoneStatus;

    struct ForcedFailure {
        qint32 lastError;
        qint32 number;
    };

    explicit SimulatedPhone(qint32 slotCount);

    // Counts the call, then throws a forced failure or the failure of a
    // phone that is not attached, after setting `lastError`; sets it to 0
    // otherwise.
    void enter(Operation operation, qint32& lastError, bool needsPhone = true, qint32 slot = 0);
    QString nextTimeStamp();
    [[noreturn]] static void fail(qint32& lastError, qint32 code, qint32 number, const QString& why);

    bool creatable_ = true;
    qint32 state_ = state::Attached;
    bool service_ = true;
    qint32 battery_ = 0;
    bool power_ = true;
    qint32 signal_ = 4;
    QString deviceId_ = QStringLiteral("356938035643809");
    QVector<std::optional<StoredMessage>> slots_;
    QList<SentMessage> sent_;
    quint8 nextReference_ = 1;
    std::map<Operation, QList<ForcedFailure>> forced_;
    std::map<Operation, qint32> calls_;
    std::map<Operation, CallHook> hooks_;
    qint64 lastStampSecond_ = 0;
    QList<SimSmsAdaptor*> smsAdaptors_;
    QList<SimPhoneInfoAdaptor*> infoAdaptors_;
};

} // namespace tessel::phoneadaptor
