#pragma once

#include "linkwell/outbound/outboundoptions.h"
#include "platform/service/gatewayturn.h"
#include "platform/wake/wakeup.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace tessel {
class DataHandler;
}

namespace tessel::linkwell {

class SMSOutbound;
class InboundService;

// The connectors the configuration enables (items Modx_Enabled, Hlnk_Enabled,
// VF1_Enabled, VF2_Enabled, TC1_Enabled of the category "Linkwell"). A value
// that is no number throws the type-mismatch ComError; `badSwitch` is then
// given the line that names the item and its value.
quint8 ReadConnectorMask(DataHandler& data, QString* badSwitch = nullptr);
// The line a start that failed with the modem connector on adds: how to
// switch the connector off.
QString ModemSwitchText();
// The line a start that failed on its database adds instead.
QString DatabaseCauseText();

// The transport service's class as the Router sees it (ServiceComponent):
// decides from the configuration which connectors run, brings the outbound
// and inbound halves up and down, and relays their log events. It ends its
// process when the modem driver's process is lost, so that the Router
// starts the service again. It does the work shared through the database
// (claims and sends of outbound items, the e-mail carrier's mailbox) only
// while it holds its lock there: while another installation's transport
// service on the same database holds it, a started service stands by
// (running, nothing claimed) and takes over once it is free. A standby
// still reads what belongs to its own installation: its modem, its phone
// and its file queue. A takeover that fails is tried again after a pause
// that grows.
class Linkwell : public QObject {
    Q_OBJECT

public:
    struct Options {
        OutboundOptions outbound;
        // Ends the process at once with exit code 0 (tests record it instead).
        std::function<void()> endProcess;
    };

    explicit Linkwell(Options options = {}, QObject* parent = nullptr);
    ~Linkwell() override;

    QString ServiceName = QStringLiteral("Linkwell");
    qint16 LoggingMode = 1;
    bool IsRunning = false;
    // A start or a takeover is under way.
    bool Starting() const { return Initialising; }

    void CheckPrevInstance();
    void KillService();
    // Both lists get the pairs Name, Copyright and Function at 0 to 2.
    QString QueryServiceInfo(QStringList& NameInfo, QStringList& ValueInfo);
    bool StartService();
    bool StopService();
    // The stops of earlier halves that wait for the base loop are carried
    // out now: the service's client has gone and the object goes next.
    void FinishStops();

    // Started, waiting for the lock in the database.
    bool StandingBy() const { return standby_; }
    // A stop has returned while a stopped half still ends the send it had
    // under way, shuts its modem driver down or writes what it sent.
    bool StopPending() const;

    // The outbound half of the current run (null when stopped).
    SMSOutbound* Outbound() const { return oSMSOutbound.get(); }

    // Objects of this class created in the process so far.
    static qint16 InstanceCount();

signals:
    void EventLog(QString DateTime, qint32 MessageType, QString Source, QString Message);

protected:
    // The inbound half: created here given the logging mode and the outbound
    // half's shared connector (its GSMManager when bit 1 is set, else its
    // SMSManager when bit 2 is), then started; and stopped and released.
    // Until the inbound half exists, starting it succeeds with nothing to do.
    virtual bool StartInbound();
    virtual bool StopInbound();

private:
    // Starts both halves for the connectors the configuration enables; with
    // SHARED off, only this installation's own part of them (its modem, its
    // phone, its file queue: no claims, no mailbox). The outbound half polls
    // only once TakeWork has run.
    bool StartHalves(bool shared);
    // With the lock held: gives back what a holder that is gone left in
    // flight, brings the halves up for every enabled connector and starts
    // claiming.
    bool TakeWork();
    void EnterStandby();
    void OnStandbyTick();
    // The lock is found lost: the halves halt at the base loop and the
    // service stands by.
    void OnClaimsRefused();
    // Stops both halves, whatever state they are in.
    bool HaltHalves();
    // A standby could not WHAT: halves down, and the next try after a
    // longer pause.
    void RetryLater(const QString& what);
    // The end of a start or a takeover: a Stop that came meanwhile is
    // honoured now. True when it was.
    bool StopIfDue();
    // SHARED: with the release of the items left in flight.
    bool StartOutbound(bool shared);
    bool StopOutbound();
    void Retire(SMSOutbound* half);
    void DeleteRetired();
    // Writes what stopped halves could not record; true when nothing is left.
    bool RecordStoppedOutcomes();
    // A stopped half still ends the send it had under way.
    bool LastRunSending() const;
    // Lets the lock go once the service is stopped and its outcomes are written.
    void ReleaseTurnIfSettled();
    void ReportClassError(const QString& text);
    void Log(qint32 type, const QString& message);
    void OnConnector1Error(qint32 number);

    Options options_;
    // A start or a takeover is under way (it may wait in a nested loop).
    bool Initialising = false;
    // A Stop came while it was: honoured once it ends.
    bool stopDue_ = false;
    std::unique_ptr<SMSOutbound> oSMSOutbound;
    std::unique_ptr<InboundService> oSMSInbound;
    service::GatewayTurn turn_;
    QTimer standbyTimer_;
    bool standby_ = false;
    // The halves are to stop: the lock was found held elsewhere.
    bool haltDue_ = false;
    // The halves run (for the connectors of ConnectorMask).
    bool halvesUp_ = false;
    // Stopped outbound halves whose outcomes are not yet written: kept, and
    // tried again now and then, so that what they sent is neither left in
    // flight nor sent again.
    QList<QPointer<SMSOutbound>> unrecorded_;
    QTimer unrecordedTimer_;
    // Stopped outbound halves to delete once nothing of theirs is on the
    // stack: a Stop can come while a scan of theirs waits in a nested loop,
    // and a deferred delete would run inside that same loop.
    QList<QPointer<SMSOutbound>> retired_;
    QTimer retireTimer_;
    // Tries of a standby that failed in a row.
    int failedTakeovers_ = 0;
    // A start waits, standing by, until the last run's send is recorded.
    bool startAfterLastRun_ = false;
    // Wake-ups from the rules host while the service runs.
    wake::Listener wakeups_{wake::Program::Transport};
};

} // namespace tessel::linkwell
