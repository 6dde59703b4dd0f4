#pragma once

#include "log/logwriter.h"
#include "router/controltarget.h"
#include "router/crashpause.h"
#include "router/retryschedule.h"
#include "router/servicetable.h"
#include "router/stopbound.h"

#include <QObject>
#include <QTimer>
#include <QList>
#include <array>
#include <functional>
#include <memory>

namespace tessel {
class ComError;
}

namespace tessel::service {
class ServiceClient;
}

namespace tessel::router {

class ControlLink;
class Housekeeping;
class UpdateCheck;

// The Router's supervision: creates Portway, Linkwell and Arbiter through
// ServiceComponent, starts those whose AutoStart is set, checks the database
// and the services every minute, restarts all services when one has died,
// runs the hourly housekeeping and the update check, and stops everything on
// request. It never gives up on a service that should run: one whose start
// failed is tried again on the periodic check, after a pause that grows to a
// few minutes, with its failure logged once and its return once. An
// operator's Stop holds until the operator's Start or Restart. Every entry
// goes through WriteLog. One thread; several operations wait in nested event
// loops (calls into the services), so ticks that fire during such a wait
// re-arm and return.
class Controller : public QObject, public ControlTarget {
    Q_OBJECT
public:
    struct Options {
        int reconnectMs = 500;
        // The start-up tick after a restart, and between its tries that meet
        // an earlier instance.
        int restartReconnectMs = 2500;
        // How long tries that meet an earlier instance still stopping (one
        // that ends the send it had under way) do not use up the start-up's
        // attempts.
        int earlierStopWaitMs = 120000;
        int restartMs = 2500;        // first restart delay; doubles for services that die again soon
        int maxRestartMs = 300000;
        int checkSeconds = 60;       // service and database check
        int maxRetrySeconds = 300;   // longest pause between two tries of a failed start
        int miscTickMs = 60000;      // housekeeping tick; a run every 60 ticks
        bool housekeepingNow = false; // run the full housekeeping right after the first start
        int serviceCallTimeoutMs = 60000;
        // How long a shutdown waits for the services' own stops (the
        // transport's send under way) before it ends their processes.
        int serviceStopsMs = stopbound::kServiceStopsMs;
        // A service's log lines are read at most once per interval while it
        // sends nothing else: each read costs the service a wake-up of this
        // process and this process a turn. Zero reads each line as it comes.
        int logPacingMs = 50;
    };

    static Options OptionsFromEnvironment();

    explicit Controller(const Options& options, QObject* parent = nullptr);
    ~Controller() override;

    // Arms the reconnect timer; its first tick runs the start-up sequence.
    void Begin();

    // ControlTarget: the operator's commands. StartService and StopService
    // are the operator's Start and Stop of one service; RemoteRestartGateway
    // is a fresh start-up, which forgets the operator's Starts and Stops.
    void RemoteServerShutdown() override;
    void RemoteRestartGateway() override;
    void RemoteQueryServices() override;
    void RemoteCheckDBConnection() override;
    bool StartService(int serviceType) override;
    bool StopService(int serviceType) override;
    bool QueryService(int serviceType) override;
    void WriteLog(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message) override;
    void WriteLog(qint32 Level, const QString& Source, const QString& Message);

    // Stops every service, the transport first so that it sends nothing
    // more while another's stop is waited for; each call has its bound, and a
    // service that answers none within it hangs and is ended.
    void StopServices();
    bool CheckDBConnection(int queryMode = 0, const QString& connection = QString());
    qint16 LoggingMode() const { return loggingMode_; }

    // Releases the services and makes sure that no process of theirs is
    // left: each ends by itself once its stop has ended, and one that has not
    // within the shutdown's bound is ended; then Finished.
    void ExitGracefully();

    // The service manager's pause and continue requests. A pause stops the
    // services and leaves the Router running; a continue creates and starts
    // them again (a restart). They run at the base loop in the order they
    // came; a pause while paused, or a continue while not paused, does
    // nothing.
    void RequestPause();
    void RequestContinue();
    bool IsPaused() const { return paused_; }

    // Where the service's own entries go (the system log): type, id, text.
    using ServiceLog = std::function<void(int type, int id, const QString& text)>;
    void SetServiceLog(ServiceLog log) { serviceLog_ = std::move(log); }

signals:
    void Finished();

private:
    enum class StartResult { PreviousInstance, Created, SomeFailed, Died };
    enum class OperatorChoice { None, Started, Stopped };

    // What the Router knows of one service beyond its object.
    struct Supervised {
        OperatorChoice choice = OperatorChoice::None;
        bool wanted = false; // should run: AutoStart, or the operator's Start
        bool down = false;   // its failed start has been logged; tried again on the checks
        bool died = false;   // its process went; its return is logged
        RetrySchedule retry;
        // While one start runs: its entries ("source message"), and those
        // held back because they may repeat what was said since it went down.
        bool collecting = false;
        bool holding = false;
        QStringList attemptLines;
        QStringList saidWhileDown;
        struct Held {
            QString DateTime;
            qint32 Level;
            QString Source;
            QString Message;
        };
        QList<Held> held;
    };

    void OnReconnectTick();
    void StartRouter();
    StartResult StartServices(bool lastAttempt);
    bool StartOne(int type, bool byOperator);
    bool StopOne(int type);
    bool StopWithinBound(int type);
    // TYPE answered no stop within BOUNDMS: its process is ended.
    void EndHungStop(int type, int boundMs);
    void ServiceUp(int type);
    void ServiceDown(int type, bool byOperator);
    // Its process went (found by a check, or during its start): the
    // services are restarted after the crash pause.
    void ServiceDied(int type);
    // What a failed step of a start says of the service's process: it went
    // (ended before or while it took the start), or it hangs (it made no
    // object in time though its program runs) and has now been ended.
    // GONEISDEATH: a process that went during a call of the start died
    // (outside the start-up, where it is more often an earlier instance
    // that ends as it is told).
    bool DiedStarting(int type, const ComError& e, bool goneIsDeath);
    // E says that TYPE's process took the link and made no object in time: it
    // hangs. True once it has been ended.
    bool EndedHungAtStart(int type, const ComError& e);
    // The transport service's earlier run still ends the send it had under
    // way (E): true while that is waited for, within its bound.
    bool WaitsForEarlierRun(int type, const ComError& e);
    void OnEarlierRunTick();
    // The transport service's modem driver outlives it: it is told to end,
    // and its process is ended when it answers nothing.
    void EndLeftDriver();
    bool WantedNow(int type) const;
    void RetryServices();
    void RetryPreparation();
    void RequestRestart(bool byOperator);
    void OnRestartTimer();
    void RestartAll(bool byOperator);
    std::unique_ptr<service::ServiceClient> NewClient(int type);
    void Relay(int type, const QString& DateTime, qint32 Level, const QString& Source, const QString& Message);
    // Relays why a start of TYPE failed; true when an earlier instance of it
    // still runs (or its process ended during the question).
    bool RelayStartError(int type, const ComError& e);
    // A service's link closed: its end is looked at from the base loop.
    void OnServiceLinkClosed();
    void CheckEndedServices();
    // Ends the process of a service that answered no check twice in a row;
    // false when it could not be ended.
    bool EndHungService(int type);
    // Ends PID, the process of TYPE's program, and what it started; false
    // when it could not be ended.
    bool EndServiceProcess(int type, qint64 pid);
    // The transport's process went or is ended: the texts it had in flight go
    // back to the queue at its next start, and one the modem had already
    // taken may go twice. Names them at level 2, once for the same texts.
    void NameTextsInFlight(const QString& why);
    void StartServiceCheck();
    void StopServiceCheck();
    void CheckServices(bool verbose);
    void OnMiscTick();
    void OnShutdownTick();
    void OnServiceRequests();
    void GetConfiguration();
    void ReportError(const QString& source, qint32 number, const QString& description);
    void ReleaseServices();
    void EndLeftoverProcesses();
    // The shutdown's stops, each call bounded by what is left of its time.
    void StopServicesForShutdown();
    // The transport's stop still ends the send under way and records it.
    bool TransportStopPending();
    qint64 ShutdownTimeLeftMs() const;
    bool ProgramInstalled(int type) const;
    bool AutoStart(int type) const;
    void StartUpdateCheck();
    static bool InNestedLoop();

    Options options_;
    qint16 loggingMode_ = 0;
    std::unique_ptr<logging::LogWriter> logSys_;
    std::array<std::unique_ptr<service::ServiceClient>, kServiceCount> services_;
    std::array<bool, kServiceCount> starting_{};
    std::array<int, kServiceCount> missedChecks_{}; // health calls in a row that got no reply
    QTimer endedCheck_;
    std::array<Supervised, kServiceCount> supervised_;
    bool restarting_ = false;
    bool operatorRestart_ = false;
    QTimer restartTimer_; // a restart asked for; it runs at the base loop
    QStringList prepareProblems_;
    RetrySchedule prepareRetry_;
    bool shuttingDown_ = false;
    bool stopOnShutdown_ = false; // the services are still to be stopped
    qint64 shutdownDeadline_ = -1; // when the services' own stops must have ended (monotonic ms)
    bool stopWaitLogged_ = false;
    bool transportStopLate_ = false; // still pending when its time was up
    qint64 transportStopAskedMs_ = -1; // when the shutdown asked the transport to stop (monotonic ms)
    qint64 transportStopHadMs_ = 0;    // how long it had when its time was up
    QStringList namedInFlight_;
    bool paused_ = false;
    QList<bool> serviceRequests_; // true: pause, false: continue
    QTimer serviceRequestTimer_;
    ServiceLog serviceLog_;
    int startAttempts_ = 0;
    // Since when the transport service's starts meet its earlier run still
    // ending a send (-1: they have met none); meanwhile the other services
    // run, and it is tried again on this timer.
    qint64 earlierStoppingSince_ = -1;
    QTimer earlierRunTimer_;
    bool restarted_ = false;       // a restart has run: its interval holds
    int miscTicks_ = 0;
    bool dbErrorLogged_ = false;
    CrashPause crashPause_;
    qint64 lastStartMs_ = 0;
    bool firstStartDone_ = false;
    QTimer reconnect_;
    QTimer serviceCheck_;
    QTimer miscChecks_;
    QTimer shutdown_;
    ControlLink* link_ = nullptr;
    Housekeeping* housekeeping_ = nullptr;
    UpdateCheck* updateCheck_ = nullptr;
};

} // namespace tessel::router
