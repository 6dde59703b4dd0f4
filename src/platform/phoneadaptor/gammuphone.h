#pragma once

#include "platform/phoneadaptor/adaptorcodes.h"
#include "platform/phoneadaptor/phonelibrarysettings.h"
#include "platform/phoneadaptor/smsentry.h"

#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <memory>

#include <gammu.h>

namespace tessel::phoneadaptor::gammu {

// One phone through libGammu. Lives on a thread of its own, since every
// library call blocks until the phone answers; all its members run there.
//
// Memory slots are numbered by the phone's received-message locations in
// the order they were first seen: a location keeps its slot for the life of
// this object, so that a slot names the same place between a read and a
// delete. While anyone watches, it asks the phone for its connection state
// and for new messages on a timer, and reports changes by signal.
class GammuPhone : public QObject {
    Q_OBJECT

public:
    explicit GammuPhone(PhoneLibrarySettings settings);
    ~GammuPhone() override;

    // state::... after a look at the phone (connecting when it is not).
    qint32 connectionState();
    GSM_Error deviceId(QString& id);
    GSM_Error networkService(bool& available);
    GSM_Error battery(qint32& state, bool& powered);
    GSM_Error signal(qint32& level);

    GSM_Error messageCount(qint32& count);
    GSM_Error slotCount(qint32& count);
    GSM_Error readSlot(qint32 slot, SmsEntry& entry);
    GSM_Error deleteSlot(qint32 slot);
    // Sends the text in as many parts as it needs; the reference is the
    // network's for the last part.
    GSM_Error send(const QString& address, const QString& text, quint8& reference);

    // The setting that the last try to connect showed wrong; any thread.
    RefusedSetting refusedSetting() const { return refused_; }

    // The phone's maker, model and IMEI as the library reports them.
    GSM_Error describe(QString& maker, QString& model, QString& imei);

    // Watchers of the state and of new messages; the poll runs while any.
    void watchState(bool on);
    void watchMessages(bool on);

signals:
    void connectionStateChanged(qint32 state);
    void messageArrived(const tessel::phoneadaptor::SmsEntry& entry, qint32 slot);

private:
    struct Listed {
        qint32 slot;
        SmsEntry entry;
    };

    GSM_Error ensureConnected();
    GSM_Error connectPhone();
    void disconnectPhone();
    bool devicePresent() const;
    // A failed call that shows the phone out of reach drops the connection.
    GSM_Error checked(GSM_Error error);
    GSM_Error listInbox(QVector<Listed>& listed);
    qint32 slotFor(int location);
    GSM_Error saveSentCopy(const GSM_SMSMessage& part);
    void updateWatching();
    void poll();
    void pollMessages();
    static QString messageKey(const Listed& listed);
    static void sendStatus(GSM_StateMachine* machine, int status, int reference, void* self);

    PhoneLibrarySettings settings_;
    GSM_StateMachine* machine_ = nullptr;
    std::unique_ptr<QLockFile> lock_;
    bool connected_ = false;
    int sendState_ = -1;
    int sendReference_ = 0;
    QHash<int, qint32> slotOfLocation_;
    QVector<int> locationOfSlot_;
    QTimer pollTimer_;
    int stateWatchers_ = 0;
    int messageWatchers_ = 0;
    qint32 lastState_ = state::Unknown; // as the last look found it
    QSet<QString> announced_; // since the connection, while anyone listens
    std::atomic<RefusedSetting> refused_{RefusedSetting::None};
};

} // namespace tessel::phoneadaptor::gammu
