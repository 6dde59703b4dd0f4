#pragma once

#include "handlink/deleteanswer.h"
#include "handlink/frmtimers.h"
#include "platform/com/comerror.h"
#include "platform/phoneadaptor/adaptorbackend.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace tessel::handlink {

// Owns the two adaptor objects of the attached phone, watches the phone's
// state, reads the messages stored on it and reports everything as log
// entries (sources "SMSListener" and "DeviceTimer"). One listener serves
// every SMSManager of the process (see SMSManager).
class SMSListener : public QObject, public std::enable_shared_from_this<SMSListener> {
    Q_OBJECT

public:
    // Creates both adaptor objects; their creation failure (a ComError)
    // reaches the caller.
    SMSListener(phoneadaptor::AdaptorBackend& backend, const DeviceTimings& timings);
    // Unloads the timers and stops both adaptors.
    ~SMSListener() override;

    // Counts a client when the phone is attached and has network service.
    // `connectionState` receives the state read (state::Unknown when it
    // could not be read).
    bool ConnectClient(qint32& connectionState);
    void DisconnectClient();
    // With exactly one client: the SMS adaptor listens and the stored
    // messages are read once the phone has had time to settle. False after
    // a reported failure.
    bool Start();
    // "Attached", "Removed", "Disconnected", "Unknown", "" for any other
    // state, "Error" when the state cannot be read.
    QString QueryStatus();

    // The argument ReadState reads the state from the adaptor first. True
    // when the phone is attached and has network service.
    static constexpr qint32 ReadState = -1;
    bool StatusCheck(qint32 connectionState);
    void CheckPhoneMessages();

    // The adaptor error report: "SMSAdaptor error: :" + the phone
    // information adaptor's last error, or the failure's own text when that
    // is 0.
    QString AdaptorErrorText(const ComError& failure);

    // Inside a MessageReceived handler: the answer to give later instead of
    // DeleteMsg (the same one for every caller), and the offered message's
    // service-centre time stamp. Outside: nullptr and an empty text.
    std::shared_ptr<DeleteAnswer> DeferAnswer();
    QString OfferedSCTimeStamp() const;
    // Inside a MessageReceived handler: the whole entry offered, with its
    // coding and its part numbers; outside: an empty entry.
    phoneadaptor::SmsEntry OfferedEntry() const;

    phoneadaptor::SmsAdaptor& SmsAdaptor() { return *sms_; }
    phoneadaptor::PhoneInfoAdaptor& PhoneInfo() { return *info_; }
    qint16 ClientCount() const { return clientCount_; }
    quint8 AlertState() const { return alertState_; }
    frmTimers& Timers() { return timers_; }

signals:
    void EventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);
    // One message read from the phone. Connect directly: the handler's
    // answer comes back through DeleteMsg, or later through DeferAnswer. A
    // message whose answer is still due is not offered again.
    void MessageReceived(const QString& DeviceID, const QString& SCAddress, const QString& Address,
                         const QString& Message, bool& DeleteMsg);

private:
    void report(qint32 type, const QString& text, const QString& source = QStringLiteral("SMSListener"));
    void reportAdaptorError(const std::exception& failure);

    void startStatusCheck() { timers_.StartStatusCheck(); }
    void stopStatusCheck() { timers_.StopStatusCheck(); }
    void startMessageCheck();
    void stopMessageCheck() { timers_.StopMessageCheck(); }
    void startAlertTimer(quint8 alert);
    void stopAlertTimer(quint8 alert);

    bool checkAttached();
    void reportDeviceDown(const QString& text);
    void readSlot(qint32 slot);
    void handleNewMessage(const phoneadaptor::SmsEntry& entry, qint32 slot);
    friend class DeleteAnswer;
    void answered(const phoneadaptor::SmsEntry& entry, qint32 slot, bool deleteMsg);
    void deleteIfStillThere(const phoneadaptor::SmsEntry& entry, qint32 slot);

    void onStatusCheckTick();
    void onGetMessagesTick();
    void onConnectionStateChanged(qint32 connectionState);
    void onClosedAbnormally();

    std::unique_ptr<phoneadaptor::SmsAdaptor> sms_;
    std::unique_ptr<phoneadaptor::PhoneInfoAdaptor> info_;
    frmTimers timers_;
    qint16 clientCount_ = 0;
    quint8 alertState_ = 0;
    bool serviceDown_ = false;
    bool deviceDown_ = false;
    bool powerDown_ = false;
    bool noSignal_ = false;

    // The message whose handler runs, and its answer once asked for.
    const phoneadaptor::SmsEntry* offered_ = nullptr;
    qint32 offeredSlot_ = 0;
    std::shared_ptr<DeleteAnswer> deferred_;
    // Slots and messages offered whose answers are still due.
    QSet<QString> awaiting_;
    // Slots and messages whose offer is under way.
    QSet<QString> offering_;
};

} // namespace tessel::handlink
