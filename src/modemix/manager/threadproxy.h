/*
 * Gives the manager one object per modem, through which calls go down to the engine and events
 * come up. The inline methods are plain forwards that add no locking, so they belong on the
 * proxy's own thread; the manager reaches them through its worker's Call. The start follows a
 * fixed order: settings and handler, then OpenPort, then Init, and only then listening or
 * queueing.
 */
#pragma once

#include "modemix/engine/frmgsmcomm.h"
#include "modemix/engine/gsmcommevents.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace tessel::modemix {

// Only named here, which is enough for the QPointer member; threadproxy.cpp includes the full
// class for its EventProxy_ calls.
class GSMManager;

// The worker of one modem: it owns the modem's AT command engine, lives on
// the engine's thread, forwards the manager's calls to the engine, and relays
// the engine's events to the manager's EventProxy_ methods on the manager's
// thread, waiting until each has returned so that answers given by reference
// reach the engine before it goes on.
class ThreadProxy : public QObject, private GSMCommEvents {
    Q_OBJECT
public:
    explicit ThreadProxy(frmGSMComm::Options options = {}, QObject* parent = nullptr);
    ~ThreadProxy() override;

    GSMManager* oCommsHandler() const;
    // Set this before OpenPort: until a handler is there, events are dropped and offers are
    // answered with false. The manager is not owned, and null is allowed.
    void SetCommsHandler(GSMManager* manager);
    // Hands out the engine's own object, so the manager's writes go straight into the engine; the
    // reference lasts no longer than the proxy.
    GSMDeviceSettings& oMySettings() { return oGSMCom->oMySettings(); }
    GlobalDvcSettings& oGlobalSettings() { return oGSMCom->oGlobalSettings(); }
    bool ShutdownNow() const { return oGSMCom->ShutdownNow(); }
    void SetShutdownNow(bool v) { oGSMCom->SetShutdownNow(v); }
    qint16 MyIndex() const { return oGSMCom->MyIndex(); }
    void SetMyIndex(qint16 v) { oGSMCom->SetMyIndex(v); }
    quint8 DeviceState() const { return oGSMCom->DeviceState(); }
    void SetDeviceState(quint8 v) { oGSMCom->SetDeviceState(v); }
    qint16 TimeOut() const { return oGSMCom->TimeOut(); }
    void SetTimeOut(qint16 v) { oGSMCom->SetTimeOut(v); }

    bool OpenPort() { return oGSMCom->OpenPort(); }
    // A false result makes the manager shut the engine down and drop this worker.
    bool Init() { return oGSMCom->Init(); }
    void StartStateCheck() { oGSMCom->StartStateCheck(); }
    bool GetDeviceInfo(QString& Manufacturer, QString& Model, QString& Revision, QString& SerialNo)
    {
        return oGSMCom->GetDeviceInfo(Manufacturer, Model, Revision, SerialNo);
    }
    bool Shutdown() { return oGSMCom->Shutdown(); }
    bool ShutdownComms() { return oGSMCom->ShutdownComms(); }
    bool StartListening() { return oGSMCom->StartListening(); }
    bool StopListening() { return oGSMCom->StopListening(); }
    bool ListMessages() { return oGSMCom->ListMessages(); }
    // QueueID and MessageID are taken by changeable reference, so SendMessage passes copies made
    // afresh for each device it tries; Content and SeqNum refer to its caller's strings.
    qint16 QueueMessage(QString& QueueID, QString& MessageID, QString& Content, QString ToAddress, QString Message,
                        QString& SeqNum)
    {
        return oGSMCom->QueueMessage(QueueID, MessageID, Content, std::move(ToAddress), std::move(Message), SeqNum);
    }

    frmGSMComm& Engine() { return *oGSMCom; }

private:
    // The engine's events, relayed.
    void EventLog(qint32 MessageType, const QString& Source, const QString& Message) override;
    void MessageRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                         const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                         QString& DataCoding, const QString& Message, bool& SafeStored) override;
    void MessageSegmentRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                                QString& DataCoding, qint16 SegRef, qint16 SegCount, qint16 SegNum,
                                const QString& Message, bool& SafeStored) override;
    void MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                       const QString& MessageID, const QString& ToAddress, const QString& Message,
                       const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status) override;
    void DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                     const QString& SerialNo, const QString& COMPort) override;
    void ComPortFound(qint16 COMPortNum) override;
    void BatteryCharge(const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                       bool ChargerAttached) override;
    void SignalQuality(const QString& Device, QString& COMPort, qint16 SignalLevel) override;
    void OfferReceived(const ReceivedMessage& m, OfferAnswer answer) override;

    // Runs a relay on the manager's thread; a manager that is gone hears nothing.
    template <class Fn>
    void Relay(const char* name, Fn&& fn);

    // Set in the constructor and not replaced, so the methods above use it without a null test.
    std::unique_ptr<frmGSMComm> oGSMCom;
    // Becomes null by itself when the manager is destroyed, which is what Relay and OfferReceived
    // test for.
    QPointer<GSMManager> commsHandler_;
};

} // namespace tessel::modemix
