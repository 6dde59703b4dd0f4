#include "router/controller.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "platform/log/loggingmode.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/service/serviceclient.h"
#include "router/controllink.h"
#include "router/housekeeping.h"
#include "router/logsources.h"
#include "router/prepare.h"
#include "router/routersettings.h"
#include "router/stopbound.h"
#include "router/updatecheck.h"
#include "router/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <csignal>
#include <unistd.h>
#include <utility>

namespace tessel::router {

namespace {

// The SMS transport service, whose stop may outlast its StopService call.
constexpr int kTransportType = 2;

int EnvNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// What becomes of a service whose start failed.
QString RetryHint(int type, int longestSeconds)
{
    return QStringLiteral("The %1 service is tried again on the Router's periodic check, with a pause that grows to "
                          "%2 minutes, until it starts; Stop in the Manager's Services view (CONTROL:StopService%3) "
                          "ends the tries, and so does, without a desktop: tessel-setting set 'Services\\%1' "
                          "AutoStart 0")
        .arg(DisplayName(type))
        .arg(qMax(1, (longestSeconds + 59) / 60))
        .arg(type);
}

QString ErrorLine(const QString& source, qint32 number, const QString& description)
{
    return QStringLiteral("%1: %2. %3").arg(source).arg(number).arg(description);
}

qint64 MonotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

Controller::Options Controller::OptionsFromEnvironment()
{
    // Test switches: shorter intervals, and the housekeeping at once.
    Options o;
    o.checkSeconds = EnvNumber("TESSEL_ROUTER_CHECK_SECONDS", o.checkSeconds);
    o.restartMs = EnvNumber("TESSEL_ROUTER_RESTART_MS", o.restartMs);
    o.serviceCallTimeoutMs = EnvNumber("TESSEL_ROUTER_CALL_TIMEOUT_MS", o.serviceCallTimeoutMs);
    o.serviceStopsMs = EnvNumber("TESSEL_ROUTER_SERVICE_STOPS_MS", o.serviceStopsMs);
    o.housekeepingNow = qEnvironmentVariable("TESSEL_ROUTER_HOUSEKEEPING_NOW") == QLatin1String("1");
    return o;
}

Controller::Controller(const Options& options, QObject* parent)
    : QObject(parent), options_(options), crashPause_(options.restartMs, options.maxRestartMs)
{
    const int longestChecks = qMax(1, options_.maxRetrySeconds / qMax(1, options_.checkSeconds));
    for (Supervised& s : supervised_)
        s.retry = RetrySchedule(longestChecks);
    prepareRetry_ = RetrySchedule(longestChecks);
    restartTimer_.setSingleShot(true);
    connect(&restartTimer_, &QTimer::timeout, this, &Controller::OnRestartTimer);
    reconnect_.setSingleShot(true);
    reconnect_.setInterval(options_.reconnectMs);
    connect(&reconnect_, &QTimer::timeout, this, &Controller::OnReconnectTick);
    connect(&serviceCheck_, &QTimer::timeout, this, [this] {
        if (!InNestedLoop())
            CheckServices(false);
    });
    miscChecks_.setInterval(options_.miscTickMs);
    connect(&miscChecks_, &QTimer::timeout, this, &Controller::OnMiscTick);
    endedCheck_.setSingleShot(true);
    connect(&endedCheck_, &QTimer::timeout, this, &Controller::CheckEndedServices);
    shutdown_.setSingleShot(true);
    shutdown_.setInterval(stopbound::kShutdownTickMs);
    serviceRequestTimer_.setSingleShot(true);
    earlierRunTimer_.setSingleShot(true);
    connect(&earlierRunTimer_, &QTimer::timeout, this, &Controller::OnEarlierRunTick);
    connect(&serviceRequestTimer_, &QTimer::timeout, this, &Controller::OnServiceRequests);
    connect(&shutdown_, &QTimer::timeout, this, &Controller::OnShutdownTick);
    housekeeping_ = new Housekeeping([this](qint32 level, const QString& source, const QString& message) {
        WriteLog(level, source, message);
    }, this);
}

Controller::~Controller()
{
    ReleaseServices();
    // The writer may still send errors by mail, waiting in a nested loop
    // whose events must find no writer rather than one half destroyed.
    std::unique_ptr<logging::LogWriter> writer = std::move(logSys_);
    writer.reset();
}

bool Controller::InNestedLoop()
{
    return QThread::currentThread()->loopLevel() > 1;
}

void Controller::Begin()
{
    miscChecks_.start();
    reconnect_.start();
}

// ---- log writer ------------------------------------------------------------

void Controller::GetConfiguration()
{
    logSys_ = std::make_unique<logging::LogWriter>(logging::LoggingSettings::Read());
    loggingMode_ = logSys_->LoggingMode();
    connect(logSys_.get(), &logging::LogWriter::UpdateUI, this,
            [this](const QString& DateTime, int MessageType, const QString& Source, const QString& Message) {
                if (link_)
                    link_->SendUIData(QStringLiteral("%1 (%2) %3 %4").arg(DateTime).arg(MessageType).arg(Source, Message));
            });
}

void Controller::WriteLog(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    if (!logSys_ || !logging::Passes(loggingMode_, Level))
        return;
    logSys_->WriteEntry(DateTime, Level, Source, Message);
}

void Controller::WriteLog(qint32 Level, const QString& Source, const QString& Message)
{
    WriteLog(NowText(), Level, Source, Message);
}

void Controller::ReportError(const QString& source, qint32 number, const QString& description)
{
    WriteLog(3, kController, ErrorLine(source, number, description));
}

// ---- start-up ---------------------------------------------------------------

void Controller::OnReconnectTick()
{
    if (InNestedLoop()) {
        reconnect_.start();
        return;
    }
    if (shuttingDown_ || paused_)
        return;
    StartRouter();
}

void Controller::StartRouter()
{
    QStringList notes;
    prepareProblems_ = PrepareStart(&notes);
    prepareRetry_.Reset();
    GetConfiguration();
    for (const QString& problem : prepareProblems_)
        WriteLog(4, kRouter, problem);
    for (const QString& note : notes)
        WriteLog(5, kRouter, note);
    if (startAttempts_ == 0)
        WriteLog(5, kRouter, QStringLiteral("Application started"));
    WriteLog(5, kRouter, QStringLiteral("Tessel:Server. ") + QString::fromLatin1(kLegalNotice));

    const QString conMethod = ReadSetting(QStringLiteral("Database"), QStringLiteral("ConMethod"), QStringLiteral("0"));
    const QString acctSource = ReadSetting(QStringLiteral("Accounts"), QStringLiteral("AcctSource"), QStringLiteral("0"));
    // The engine the data layer opens: PostgreSQL for "1", ODBC (refused
    // there) for "2", the SQLite file for anything else.
    const QString db = conMethod == QLatin1String("1") ? QStringLiteral("PostgreSQL")
                       : conMethod == QLatin1String("2") ? QStringLiteral("ODBC")
                                                         : QStringLiteral("SQLite");
    static const QStringList accounts{QStringLiteral("Local"), QStringLiteral("Ex55"), QStringLiteral("Ex2K"),
                                      QStringLiteral("Domino")};
    bool ok = false;
    const int acct = acctSource.toInt(&ok);
    const QString accountWord = ok && acct >= 0 && acct < accounts.size() ? accounts.at(acct) : QString();
    WriteLog(6, kRouter, QStringLiteral("APPL: VERSION=%1;DB=%2;ACCOUNTS=%3").arg(VersionText(), db, accountWord));

    // Open before the services start, so that an operator can reach the
    // Router during a slow start; its commands run once the start waits no more.
    if (!link_) {
        link_ = new ControlLink(*this, this);
        link_->Load();
    }

    ++startAttempts_;
    // A service that dies during this start-up died soon after a start.
    lastStartMs_ = MonotonicMs();
    // The seventh attempt that meets an earlier instance goes on without
    // that service, which the periodic check tries again.
    const StartResult result = StartServices(startAttempts_ > 6);
    // A pause that came meanwhile holds: the continue starts everything anew;
    // so does the restart that a death during the start-up ordered.
    if (shuttingDown_ || paused_ || result == StartResult::Died)
        return;
    if (result == StartResult::PreviousInstance) {
        ReleaseServices();
        reconnect_.setInterval(restarted_ ? options_.restartReconnectMs : options_.reconnectMs);
        reconnect_.start();
        return;
    }
    if (result == StartResult::SomeFailed)
        WriteLog(2, kRouter, QStringLiteral("One or more services failed to start"));
    StartServiceCheck();
    startAttempts_ = 0;
    lastStartMs_ = MonotonicMs();

    housekeeping_->ProcessDeadItems();
    if (options_.housekeepingNow && !firstStartDone_)
        housekeeping_->PurgeEventLog();
    firstStartDone_ = true;
    StartUpdateCheck();
}

void Controller::StartUpdateCheck()
{
    if (!updateCheck_) {
        updateCheck_ = new UpdateCheck(this);
        connect(updateCheck_, &UpdateCheck::EventLog, this,
                [this](const QString& DateTime, int MessageType, const QString& Source, const QString& Message) {
                    WriteLog(DateTime, MessageType, Source, Message);
                });
    }
    updateCheck_->CheckForUpdates(false, false, false);
    updateCheck_->StartCheckCycle();
}

bool Controller::ProgramInstalled(int type) const
{
    const QString program = rpc::programForClass(QString::fromLatin1(ServiceByType(type).className));
    return !program.isEmpty() && !rpc::findServerProgram(program).isEmpty();
}

bool Controller::AutoStart(int type) const
{
    const QString text = ReadSetting(QStringLiteral("Services\\") + DisplayName(type), QStringLiteral("AutoStart"), QStringLiteral("1")).trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number != 0;
    return text.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

std::unique_ptr<service::ServiceClient> Controller::NewClient(int type)
{
    auto client = service::ServiceClient::Create(QString::fromLatin1(ServiceByType(type).className),
                                                 options_.serviceCallTimeoutMs);
    connect(client.get(), &service::ServiceClient::EventLog, this,
            [this, type](const QString& DateTime, int MessageType, const QString& Source, const QString& Message) {
                Relay(type, DateTime, MessageType, Source, Message);
            });
    connect(client.get(), &service::ServiceClient::LinkClosed, this, &Controller::OnServiceLinkClosed);
    client->PaceLogLines(options_.logPacingMs);
    missedChecks_[type - 1] = 0;
    return client;
}

void Controller::Relay(int type, const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    Supervised& s = supervised_[type - 1];
    if (s.collecting)
        s.attemptLines << Source + QLatin1Char(' ') + Message;
    if (s.holding)
        s.held.append({DateTime, Level, Source, Message});
    else
        WriteLog(DateTime, Level, Source, Message);
}

bool Controller::RelayStartError(int type, const ComError& e)
{
    // An earlier instance that is still ending may take the link and drop
    // it, or be gone by the time it is asked: while its program still holds
    // its pid file, that too is an earlier instance to wait for. One that
    // answers nothing in time hangs rather than ends: it is not waited for.
    const QString program = rpc::programForClass(QString::fromLatin1(ServiceByType(type).className));
    const bool dropped = (e.number() == error::RemoteServerGone || e.number() == error::CannotCreateObject)
                         && !e.description().contains(QLatin1String("in time"));
    const bool previous = e.number() == rpc::rpcerror::RemoteCallFailed || e.number() == 7
                          || (dropped && rpc::pidFileHolder(rpc::serverPidPath(program)) > 0);
    if (previous)
        Relay(type, NowText(), 5, kRouter,
              QStringLiteral("A previous instance of the %1 has been detected. Please wait...").arg(DisplayName(type)));
    else
        Relay(type, NowText(), 3, kController, ErrorLine(e.source(), e.number(), e.description()));
    return previous;
}

Controller::StartResult Controller::StartServices(bool lastAttempt)
{
    std::array<bool, kServiceCount> failed{};
    // A transport whose program still runs (left by a Router that died, or
    // ending its last run) may hang and answer only at its create time-out:
    // it is created and started after the others, which do not wait for it.
    bool transportLast = false;
    for (int type = 1; type <= kServiceCount; ++type) {
        if (shuttingDown_ || paused_)
            return StartResult::SomeFailed;
        const QString name = DisplayName(type);
        Supervised& s = supervised_[type - 1];
        s.wanted = WantedNow(type);
        const QString program = rpc::programForClass(QString::fromLatin1(ServiceByType(type).className));
        if (!ProgramInstalled(type)) {
            // A service whose program is not installed is left out; the
            // others run without it.
            WriteLog(3, kController,
                     QStringLiteral("The %1 program (%2) is not installed; the %1 service is not started.").arg(name, program));
            continue;
        }
        if (type == kTransportType && s.wanted && rpc::pidFileHolder(rpc::serverPidPath(program)) > 0) {
            transportLast = true;
            continue;
        }
        s.collecting = true;
        s.attemptLines.clear();
        try {
            for (int tries = 1; !services_[type - 1]; ++tries) {
                try {
                    services_[type - 1] = NewClient(type);
                    services_[type - 1]->CheckPrevInstance();
                } catch (const ComError& e) {
                    // A process gone before it was asked (killed as the
                    // start began): a second try starts a fresh one. One
                    // that goes again has died.
                    services_[type - 1].reset();
                    if (tries > 1 || e.number() != error::RemoteServerGone || shuttingDown_ || paused_)
                        throw;
                }
            }
        } catch (const ComError& e) {
            services_[type - 1].reset();
            if (s.wanted && WaitsForEarlierRun(type, e)) {
                // The others start meanwhile; this one once that run is over.
                RelayStartError(type, e);
                s.collecting = false;
                earlierRunTimer_.start(options_.restartReconnectMs);
                continue;
            }
            if (s.wanted && DiedStarting(type, e, e.number() == error::RemoteServerGone)) {
                s.collecting = false;
                ServiceDied(type);
                return StartResult::Died;
            }
            if (RelayStartError(type, e) && !lastAttempt) {
                s.collecting = false;
                QCoreApplication::processEvents();
                return StartResult::PreviousInstance;
            }
            failed[type - 1] = true;
        }
        s.collecting = false;
    }
    bool someFailed = false;
    for (int type = 1; type <= kServiceCount && !shuttingDown_ && !paused_; ++type) {
        Supervised& s = supervised_[type - 1];
        if (failed[type - 1]) {
            someFailed = true;
            if (s.wanted)
                ServiceDown(type, false);
            continue;
        }
        if (s.wanted && services_[type - 1])
            StartOne(type, false);
    }
    // Its start creates it.
    if (transportLast && !shuttingDown_ && !paused_ && !restarting_)
        StartOne(kTransportType, false);
    return someFailed ? StartResult::SomeFailed : StartResult::Created;
}

bool Controller::StartService(int type)
{
    if (type < 1 || type > kServiceCount) {
        WriteLog(2, kController, QStringLiteral("Failed to start the  service"));
        return false;
    }
    if (shuttingDown_)
        return false;
    Supervised& s = supervised_[type - 1];
    if (!services_[type - 1] && !ProgramInstalled(type)) {
        WriteLog(1, kController,
                 QStringLiteral("Failed to start the %1 service. Check configuration then restart Router").arg(DisplayName(type)));
        return false;
    }
    s.choice = OperatorChoice::Started;
    s.wanted = true;
    s.retry.Reset();
    return StartOne(type, true);
}

bool Controller::StartOne(int type, bool byOperator)
{
    const int i = type - 1;
    Supervised& s = supervised_[i];
    if (starting_[i])
        return false;
    starting_[i] = true;
    // Once a failure is logged, the Router's own tries say only what is new.
    s.collecting = true;
    s.holding = s.down && !byOperator;
    s.attemptLines.clear();
    s.held.clear();
    bool result = false;
    bool died = false;
    bool waiting = false;
    bool created = false;
    try {
        // A kept object whose process has gone meanwhile goes with it.
        if (services_[i] && !services_[i]->IsConnected())
            services_[i].reset();
        for (int tries = 1; !services_[i]; ++tries) {
            try {
                services_[i] = NewClient(type);
                services_[i]->CheckPrevInstance();
            } catch (const ComError& e) {
                // An earlier instance ends as it is told, and one that hangs
                // is ended: a second try starts a fresh process. One that
                // goes again has died.
                services_[i].reset();
                if (tries > 1 || shuttingDown_ || paused_)
                    throw;
                const bool gone = e.number() == error::RemoteServerGone || e.number() == rpc::rpcerror::RemoteCallFailed;
                // The transport's earlier run that still ends is waited for.
                if (gone && !(type == kTransportType && e.description().contains(QLatin1String("is still ending"))))
                    continue;
                if (!EndedHungAtStart(type, e))
                    throw;
            }
        }
        created = true;
        services_[i]->SetLoggingMode(loggingMode_);
        result = services_[i]->StartService();
    } catch (const ComError& e) {
        // A process that goes while it starts, whichever step it was in, has
        // died, as one that goes later: no earlier instance, and no failed
        // start to wait a check for.
        const bool firstMet = earlierStoppingSince_ < 0;
        waiting = (!created || e.number() == 7) && WaitsForEarlierRun(type, e);
        died = !waiting && DiedStarting(type, e, true);
        if ((!died && !waiting) || (waiting && firstMet))
            RelayStartError(type, e);
        result = false;
    }
    // A start that a shutdown cut short keeps its object: the shutdown's stop
    // finds out whether its process hangs.
    if (!result && !(shuttingDown_ && created))
        services_[i].reset();
    starting_[i] = false;
    s.collecting = false;
    s.holding = false;
    if (waiting) {
        // Said when it was first met; tried again shortly.
        s.held.clear();
        earlierRunTimer_.start(options_.restartReconnectMs);
        return false;
    }
    if (died) {
        for (const Supervised::Held& h : std::as_const(s.held))
            WriteLog(h.DateTime, h.Level, h.Source, h.Message);
        s.held.clear();
        ServiceDied(type);
        return false;
    }
    if (result)
        ServiceUp(type);
    else if (!shuttingDown_)
        ServiceDown(type, byOperator);
    return result;
}

void Controller::ServiceUp(int type)
{
    Supervised& s = supervised_[type - 1];
    for (const Supervised::Held& h : std::as_const(s.held))
        WriteLog(h.DateTime, h.Level, h.Source, h.Message);
    s.held.clear();
    if (s.down || s.died)
        WriteLog(4, kController, QStringLiteral("The %1 service has been started again.").arg(DisplayName(type)));
    s.down = false;
    s.died = false;
    s.saidWhileDown.clear();
    s.retry.Reset();
    if (type == kTransportType) {
        earlierStoppingSince_ = -1;
        namedInFlight_.clear();
    }
}

void Controller::ServiceDown(int type, bool byOperator)
{
    Supervised& s = supervised_[type - 1];
    // A try adds to the log only what no try since the service went down said.
    for (const Supervised::Held& h : std::as_const(s.held)) {
        if (!s.saidWhileDown.contains(h.Source + QLatin1Char(' ') + h.Message))
            WriteLog(h.DateTime, h.Level, h.Source, h.Message);
    }
    s.held.clear();
    for (const QString& line : std::as_const(s.attemptLines)) {
        if (!s.saidWhileDown.contains(line))
            s.saidWhileDown << line;
    }
    // Lines that name a process or a time differ every try: keep the latest.
    while (s.saidWhileDown.size() > 100)
        s.saidWhileDown.removeFirst();
    if (!s.down || byOperator) {
        WriteLog(2, kController, QStringLiteral("Failed to start the %1 service").arg(DisplayName(type)));
        if (s.wanted)
            WriteLog(2, kController, RetryHint(type, options_.maxRetrySeconds));
    }
    s.down = true;
    s.retry.Failed();
}

bool Controller::StopService(int type)
{
    if (type >= 1 && type <= kServiceCount) {
        Supervised& s = supervised_[type - 1];
        s.choice = OperatorChoice::Stopped;
        s.wanted = false;
        s.down = false;
        s.died = false;
    }
    return StopOne(type);
}

bool Controller::StopOne(int type)
{
    if (type < 1 || type > kServiceCount || !services_[type - 1])
        return false;
    try {
        return services_[type - 1]->StopService();
    } catch (const ComError& e) {
        // A process already gone has nothing to stop; its end is logged
        // where it is found.
        if (e.number() != error::RemoteServerGone)
            ReportError(e.source(), e.number(), e.description());
        return false;
    }
}

bool Controller::QueryService(int type)
{
    if (type < 1 || type > kServiceCount || !services_[type - 1])
        return false;
    try {
        const bool running = services_[type - 1]->IsRunning();
        missedChecks_[type - 1] = 0;
        return running;
    } catch (const ComError& e) {
        const bool gone = e.number() == error::RemoteServerGone || e.number() == rpc::rpcerror::RemoteCallFailed;
        if (!gone) {
            ReportError(e.source(), e.number(), e.description());
            // A service that hangs keeps its lock and its work: after two
            // checks without an answer it is ended and restarted as a dead one.
            const bool hung = e.number() == rpc::rpcerror::CallTimedOut && ++missedChecks_[type - 1] >= 2;
            if (!hung || restarting_ || shuttingDown_ || paused_ || !EndHungService(type))
                return false;
        }
        ServiceDied(type);
        return false;
    }
}

void Controller::ServiceDied(int type)
{
    // A paused gateway stays paused; the continue starts everything anew.
    if (restarting_ || shuttingDown_ || paused_)
        return;
    // The idle process of a service that should not run: only its client goes.
    if (!supervised_[type - 1].wanted && !starting_[type - 1]) {
        services_[type - 1].reset();
        return;
    }
    restarting_ = true;
    supervised_[type - 1].died = true;
    if (type == kTransportType) {
        EndLeftDriver();
        NameTextsInFlight(QStringLiteral("The %1 service's process went").arg(DisplayName(type)));
    }
    WriteLog(4, kController,
             QStringLiteral("The %1 service is not responding. Attempting server restart").arg(DisplayName(type)));
    crashPause_.Died(MonotonicMs() - lastStartMs_);
    RequestRestart(false);
}

bool Controller::WantedNow(int type) const
{
    const Supervised& s = supervised_[type - 1];
    return ProgramInstalled(type)
           && (s.choice == OperatorChoice::Started || (s.choice == OperatorChoice::None && AutoStart(type)));
}

bool Controller::DiedStarting(int type, const ComError& e, bool goneIsDeath)
{
    const QString& why = e.description();
    if (e.number() == error::CannotCreateObject && why.contains(QLatin1String("ended before it accepted links")))
        return true;
    if (e.number() == error::RemoteServerGone
        || (e.number() == rpc::rpcerror::RemoteCallFailed && !why.contains(QLatin1String("is still ending"))))
        return goneIsDeath;
    return EndedHungAtStart(type, e);
}

bool Controller::EndedHungAtStart(int type, const ComError& e)
{
    // A process that took the link and made no object in time answers
    // nothing: it hangs, and keeps every later start from its program.
    const QString& why = e.description();
    if (e.number() != error::CannotCreateObject || !why.contains(QLatin1String("did not make the object in time")))
        return false;
    const QString program = rpc::programForClass(QString::fromLatin1(ServiceByType(type).className));
    const pid_t pid = rpc::pidFileHolder(rpc::serverPidPath(program));
    if (pid <= 0)
        return false;
    WriteLog(3, kController,
             QStringLiteral("The %1 service's process %2 did not answer its start in time (%3); it is ended.")
                 .arg(DisplayName(type))
                 .arg(pid)
                 .arg(why));
    return EndServiceProcess(type, pid);
}

bool Controller::WaitsForEarlierRun(int type, const ComError& e)
{
    // Only the transport service answers 7 for its earlier run; the mail
    // gateway and the rules host answer it for a lock held elsewhere. An
    // earlier process of the transport's program that is still ending is
    // waited for as well, while the others run.
    const bool ending = e.number() == rpc::rpcerror::RemoteCallFailed
                        && e.description().contains(QLatin1String("is still ending"));
    if (type != kTransportType || (e.number() != 7 && !ending))
        return false;
    if (earlierStoppingSince_ < 0)
        earlierStoppingSince_ = MonotonicMs();
    return MonotonicMs() - earlierStoppingSince_ < options_.earlierStopWaitMs;
}

void Controller::OnEarlierRunTick()
{
    if (InNestedLoop()) {
        earlierRunTimer_.start(50);
        return;
    }
    // A restart, a pause or a shutdown takes over.
    if (shuttingDown_ || paused_ || restarting_ || restartTimer_.isActive() || reconnect_.isActive())
        return;
    const int type = kTransportType;
    const Supervised& s = supervised_[type - 1];
    if (!s.wanted || services_[type - 1] || starting_[type - 1])
        return;
    StartOne(type, false);
}

void Controller::EndLeftDriver()
{
    const QString program = rpc::programForClass(QString::fromLatin1(rpc::classes::GSMManager));
    const QString pidFile = rpc::serverPidPath(program);
    // None runs: nothing to end, and none to start for it.
    if (rpc::pidFileHolder(pidFile) == 0)
        return;
    try {
        auto manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager),
                                                 rpc::RemoteObject::Options{5000, 10000});
        manager->call(QStringLiteral("Shutdown"));
        return;
    } catch (const ComError& e) {
        // One that answers nothing may wake later and send what it held,
        // beside the next transport's driver.
        const bool hung = e.number() == rpc::rpcerror::CallTimedOut
                          || (e.number() == error::CannotCreateObject && e.description().contains(QLatin1String(" in time")));
        if (!hung)
            return; // it went on its own
    }
    const pid_t pid = rpc::pidFileHolder(pidFile);
    if (pid <= 0)
        return;
    WriteLog(3, kController,
             QStringLiteral("The modem driver that the %1 service left behind (process %2) answers no call; it is ended.")
                 .arg(DisplayName(kTransportType))
                 .arg(pid));
    if (rpc::endServerProcess(pidFile, 1000) == rpc::EndResult::Failed)
        WriteLog(2, kController, QStringLiteral("The modem driver's process %1 could not be ended.").arg(pid));
}

bool Controller::EndHungService(int type)
{
    const qint64 pid = services_[type - 1] ? services_[type - 1]->ServerPid() : 0;
    WriteLog(3, kController,
             QStringLiteral("The %1 service has answered no check %2 times in a row; its process %3 is ended.")
                 .arg(DisplayName(type))
                 .arg(missedChecks_[type - 1])
                 .arg(pid));
    missedChecks_[type - 1] = 0;
    return EndServiceProcess(type, pid);
}

bool Controller::EndServiceProcess(int type, qint64 pid)
{
    const QString program = rpc::programForClass(QString::fromLatin1(ServiceByType(type).className));
    // The service program runs detached, in a session and process group of
    // its own: whatever it started there ends with it. Never the Router's own.
    const pid_t group = pid > 0 ? ::getpgid(pid_t(pid)) : -1;
    const bool ownGroup = group > 0 && group != ::getpgrp() && ::getsid(pid_t(pid)) != ::getsid(0);
    if (ownGroup)
        ::kill(-group, SIGTERM);
    // SIGTERM, then SIGKILL: a stopped or blocked process does not end on the first.
    const rpc::EndResult ended = rpc::endServerProcess(rpc::serverPidPath(program), 5000);
    if (ownGroup)
        ::kill(-group, SIGKILL);
    if (type == kTransportType && ended != rpc::EndResult::NotRunning)
        NameTextsInFlight(QStringLiteral("The %1 service's process %2 has been ended").arg(DisplayName(type)).arg(pid));
    if (ended == rpc::EndResult::Failed) {
        WriteLog(2, kController,
                 QStringLiteral("The %1 service's process %2 could not be ended; it is tried again on the next check.")
                     .arg(DisplayName(type))
                     .arg(pid));
        return false;
    }
    return true;
}

void Controller::NameTextsInFlight(const QString& why)
{
    QStringList ids;
    try {
        DataHandler data;
        ids = data.ClaimedSMSItems(QStringLiteral("O"));
    } catch (const ComError& e) {
        WriteLog(2, kController,
                 QStringLiteral("%1; the texts it had in flight cannot be read (%2), and any of them may arrive twice")
                     .arg(why, e.description()));
        return;
    }
    ids.sort();
    if (ids.isEmpty() || ids == namedInFlight_)
        return;
    namedInFlight_ = ids;
    WriteLog(2, kController,
             QStringLiteral("%1 with message ID(s) %2 in flight: the modem may have sent them; they go back to the "
                            "queue at the next start and may arrive twice")
                 .arg(why, ids.join(QStringLiteral(", "))));
}

void Controller::OnServiceLinkClosed()
{
    endedCheck_.start(0);
}

void Controller::CheckEndedServices()
{
    // A start, a check or a restart may be waiting: look once it is over.
    if (InNestedLoop()) {
        endedCheck_.start(50);
        return;
    }
    for (int type = 1; type <= kServiceCount; ++type) {
        const int i = type - 1;
        if (shuttingDown_ || paused_ || restarting_)
            return;
        // The same path as a death found by the periodic check, crash pause included.
        if (services_[i] && !starting_[i] && !services_[i]->IsConnected())
            QueryService(type);
    }
}

void Controller::StopServices()
{
    StopWithinBound(kTransportType);
    for (int type = 1; type <= kServiceCount; ++type) {
        if (type != kTransportType)
            StopWithinBound(type);
    }
    StopServiceCheck();
}

bool Controller::StopWithinBound(int type)
{
    auto& service = services_[type - 1];
    if (!service)
        return false;
    const bool transport = type == kTransportType;
    int bound = transport ? stopbound::kTransportStopCallMs : stopbound::kServiceStopCallMs;
    if (transport && shuttingDown_) {
        // Its send under way has the rest of the shutdown's time.
        bound = int(qBound(qint64(1000), ShutdownTimeLeftMs(), qint64(bound)));
        if (transportStopAskedMs_ < 0)
            transportStopAskedMs_ = MonotonicMs();
    }
    service->SetCallTimeout(bound);
    try {
        const bool stopped = service->StopService();
        service->SetCallTimeout(options_.serviceCallTimeoutMs);
        return stopped;
    } catch (const ComError& e) {
        if (!service)
            return false;
        service->SetCallTimeout(options_.serviceCallTimeoutMs);
        if (e.number() != rpc::rpcerror::CallTimedOut) {
            // A process already gone has nothing to stop; its end is logged
            // where it is found.
            if (e.number() != error::RemoteServerGone)
                ReportError(e.source(), e.number(), e.description());
            return false;
        }
        // A transport whose stop goes on beneath the call still has the
        // shutdown's time, which the shutdown waits out.
        if (!(transport && shuttingDown_))
            EndHungStop(type, bound);
        return false;
    }
}

void Controller::EndHungStop(int type, int boundMs)
{
    const qint64 pid = services_[type - 1]->ServerPid();
    WriteLog(3, kController,
             QStringLiteral("The %1 service's process %2 did not answer its stop within %3 seconds; it hangs and is "
                            "ended.")
                 .arg(DisplayName(type))
                 .arg(pid)
                 .arg((boundMs + 999) / 1000));
    services_[type - 1].reset();
    EndServiceProcess(type, pid);
}

void Controller::StartServiceCheck()
{
    WriteLog(7, kRouter, QStringLiteral("Services check interval set to %1 seconds").arg(options_.checkSeconds));
    serviceCheck_.start(options_.checkSeconds * 1000);
}

void Controller::StopServiceCheck()
{
    serviceCheck_.stop();
}

void Controller::CheckServices(bool verbose)
{
    CheckDBConnection(0);
    for (int type = 1; type <= kServiceCount; ++type) {
        // A shutdown ordered while a service was asked takes over.
        if (shuttingDown_)
            return;
        const bool running = QueryService(type);
        if (verbose)
            WriteLog(5, kRouter,
                     QStringLiteral("Service Check - %1 service is responding OK.  Status = %2")
                         .arg(DisplayName(type), running ? QStringLiteral("Running") : QStringLiteral("Stopped")));
    }
    if (!verbose)
        RetryServices();
}

void Controller::RetryServices()
{
    RetryPreparation();
    for (int type = 1; type <= kServiceCount; ++type) {
        // A restart, a pause or a shutdown ordered meanwhile takes over.
        if (paused_ || shuttingDown_ || restarting_ || restartTimer_.isActive() || reconnect_.isActive())
            return;
        const int i = type - 1;
        Supervised& s = supervised_[i];
        if (!s.wanted || services_[i] || starting_[i] || !s.retry.Due())
            continue;
        WriteLog(7, kController,
                 QStringLiteral("Starting the %1 service again (try %2)").arg(DisplayName(type)).arg(s.retry.Failures() + 1));
        StartOne(type, false);
    }
}

void Controller::RetryPreparation()
{
    // A full disk, or a folder in the way, can pass: the database and the
    // log file are made once it has.
    if (prepareProblems_.isEmpty() || !prepareRetry_.Due())
        return;
    WriteLog(7, kRouter, QStringLiteral("Preparing the installation again"));
    QStringList notes;
    const QStringList problems = PrepareStart(&notes);
    for (const QString& problem : problems) {
        if (!prepareProblems_.contains(problem))
            WriteLog(4, kRouter, problem);
    }
    for (const QString& note : notes)
        WriteLog(5, kRouter, note);
    if (problems.isEmpty())
        WriteLog(4, kRouter, QStringLiteral("The start-up preparation has now completed."));
    else
        prepareRetry_.Failed();
    prepareProblems_ = problems;
}

bool Controller::CheckDBConnection(int queryMode, const QString& connection)
{
    try {
        DataHandler data;
        data.TestConnection(connection);
        if (queryMode == 1)
            WriteLog(5, kRouter, QStringLiteral("Database connectivity diagnostics passed OK"));
        dbErrorLogged_ = false;
        return true;
    } catch (const ComError&) {
        if (queryMode == 1 || !dbErrorLogged_) {
            WriteLog(2, kRouter, QStringLiteral("Database connectivity diagnostics failed"));
            dbErrorLogged_ = true;
        }
        return false;
    }
}

// ---- operator commands --------------------------------------------------------

void Controller::RemoteQueryServices()
{
    CheckServices(true);
}

void Controller::RemoteCheckDBConnection()
{
    CheckDBConnection(1);
}

void Controller::RemoteRestartGateway()
{
    RequestRestart(true);
}

void Controller::RequestRestart(bool byOperator)
{
    if (shuttingDown_)
        return;
    operatorRestart_ = operatorRestart_ || byOperator;
    restarting_ = true;
    restartTimer_.start(0);
}

void Controller::OnRestartTimer()
{
    // A command may come while a start waits for its service; the objects go
    // once that wait is over.
    if (InNestedLoop()) {
        restartTimer_.start(50);
        return;
    }
    restarting_ = false;
    if (std::exchange(operatorRestart_, false)) {
        // A fresh start-up: AutoStart decides again.
        for (Supervised& s : supervised_) {
            s.choice = OperatorChoice::None;
            s.down = false;
            s.died = false;
            s.saidWhileDown.clear();
            s.retry.Reset();
        }
        RestartAll(true);
        return;
    }
    RestartAll(false);
}

void Controller::RestartAll(bool byOperator)
{
    if (shuttingDown_)
        return;
    paused_ = false;
    // Every start-up gets all its attempts.
    startAttempts_ = 0;
    earlierStoppingSince_ = -1;
    earlierRunTimer_.stop();
    restarted_ = true;
    WriteLog(5, kRouter, QStringLiteral("Restarting, please wait..."));
    StopServices();
    ReleaseServices();
    // The operator's start is a fresh one: it does not wait out the pause
    // of services that kept dying, and begins their count again.
    if (byOperator)
        crashPause_.Reset();
    reconnect_.setInterval(byOperator ? options_.restartReconnectMs : crashPause_.Current());
    reconnect_.start();
}

void Controller::RequestPause()
{
    serviceRequests_.append(true);
    serviceRequestTimer_.start(0);
}

void Controller::RequestContinue()
{
    serviceRequests_.append(false);
    serviceRequestTimer_.start(0);
}

void Controller::OnServiceRequests()
{
    // A start-up or a check may be waiting for a service; a pause in its
    // middle would be undone when it goes on.
    if (InNestedLoop()) {
        serviceRequestTimer_.start(50);
        return;
    }
    while (!serviceRequests_.isEmpty()) {
        const bool pause = serviceRequests_.takeFirst();
        if (shuttingDown_ || pause == paused_)
            continue;
        if (pause) {
            paused_ = true;
            // A pending restart would end the pause.
            reconnect_.stop();
            restartTimer_.stop();
            restarting_ = false;
            operatorRestart_ = false;
            StopServices();
            if (serviceLog_)
                serviceLog_(4, 110, QStringLiteral("Service paused"));
        } else {
            RestartAll(true);
            if (serviceLog_)
                serviceLog_(4, 110, QStringLiteral("Service continued"));
        }
    }
}

void Controller::RemoteServerShutdown()
{
    if (shuttingDown_)
        return;
    WriteLog(5, kRouter, QStringLiteral("Attempting server shutdown..."));
    shuttingDown_ = true;
    shutdownDeadline_ = MonotonicMs() + options_.serviceStopsMs;
    reconnect_.stop();
    restartTimer_.stop();
    serviceCheck_.stop();
    earlierRunTimer_.stop();
    // The services are stopped from the base loop: a start or a check that
    // waits for its service ends first (a call that hangs no longer than a
    // service's creation may), and no other start follows it.
    for (auto& service : services_) {
        if (service)
            service->BoundCallUnderWay(stopbound::kCreateMs);
    }
    // The transport is told at once, even while another service is waited
    // for: it sends nothing more.
    if (InNestedLoop())
        StopWithinBound(kTransportType);
    stopOnShutdown_ = true;
    shutdown_.start(0);
}

void Controller::OnShutdownTick()
{
    if (InNestedLoop()) {
        shutdown_.start(50);
        return;
    }
    if (std::exchange(stopOnShutdown_, false)) {
        StopServicesForShutdown();
        shutdown_.start(stopbound::kShutdownTickMs);
        return;
    }
    // The transport lets the send under way end and records it after its
    // stop has returned: ended before that, it would leave the text to be
    // sent again at the next start.
    if (TransportStopPending()) {
        if (ShutdownTimeLeftMs() > 0) {
            if (!std::exchange(stopWaitLogged_, true))
                WriteLog(5, kRouter,
                         QStringLiteral("Waiting for the %1 service to end the send under way and record it (up to %2 "
                                        "seconds)")
                             .arg(DisplayName(kTransportType))
                             .arg((ShutdownTimeLeftMs() + 999) / 1000));
            shutdown_.start(250);
            return;
        }
        transportStopLate_ = true;
        transportStopHadMs_ = transportStopAskedMs_ < 0 ? 0 : MonotonicMs() - transportStopAskedMs_;
    }
    WriteLog(5, kRouter, QStringLiteral("Application terminated"));
    QCoreApplication::processEvents();
    ExitGracefully();
}

void Controller::StopServicesForShutdown()
{
    // The transport's own stop goes on after its call, within the time the
    // shutdown gives it; the others' calls are bounded alone.
    StopServices();
}

bool Controller::TransportStopPending()
{
    auto& transport = services_[kTransportType - 1];
    if (!transport || !transport->IsConnected())
        return false;
    try {
        transport->SetCallTimeout(int(qBound(qint64(1000), ShutdownTimeLeftMs(), qint64(5000))));
        return transport->StopPending();
    } catch (const ComError& e) {
        // One that does not answer may still be stopping: its time bounds the wait.
        if (e.number() == rpc::rpcerror::CallTimedOut)
            return true;
        if (e.number() != error::RemoteServerGone && e.number() != rpc::rpcerror::RemoteCallFailed)
            ReportError(e.source(), e.number(), e.description());
        return false;
    }
}

qint64 Controller::ShutdownTimeLeftMs() const
{
    return shutdownDeadline_ < 0 ? 0 : shutdownDeadline_ - MonotonicMs();
}

void Controller::ExitGracefully()
{
    shuttingDown_ = true;
    reconnect_.stop();
    restartTimer_.stop();
    serviceCheck_.stop();
    miscChecks_.stop();
    if (updateCheck_)
        updateCheck_->StopCheckCycle();
    ReleaseServices();
    EndLeftoverProcesses();
    emit Finished();
}

void Controller::ReleaseServices()
{
    for (auto& s : services_)
        s.reset();
}

void Controller::EndLeftoverProcesses()
{
    struct Program {
        QString pidPath;
        QString service; // empty for the modem driver
    };
    QList<Program> programs;
    for (int type = 1; type <= kServiceCount; ++type) {
        const QString program = rpc::programForClass(QString::fromLatin1(ServiceByType(type).className));
        if (!program.isEmpty())
            programs.append({rpc::serverPidPath(program), DisplayName(type)});
    }
    // Last: its transport service shuts it down as it stops.
    const QString driver = rpc::programForClass(QString::fromLatin1(rpc::classes::GSMManager));
    if (!driver.isEmpty())
        programs.append({rpc::serverPidPath(driver), QString()});

    // Released services end on their own once their stops are over, and the
    // transport's modem driver with it; only what is still there after the
    // stops' time (or a moment, when they are over) is ended here.
    const auto anyLeft = [&programs] {
        for (const Program& p : std::as_const(programs))
            if (rpc::pidFileHolder(p.pidPath) > 0)
                return true;
        return false;
    };
    QDeadlineTimer until(qMax<qint64>(ShutdownTimeLeftMs(), stopbound::kProcessEndMs));
    while (anyLeft() && !until.hasExpired()) {
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
    }
    for (const Program& p : std::as_const(programs)) {
        const pid_t pid = rpc::pidFileHolder(p.pidPath);
        if (pid <= 0)
            continue;
        const bool transport = p.service == DisplayName(kTransportType);
        if (transport && transportStopLate_)
            WriteLog(2, kRouter,
                     QStringLiteral("The %1 service did not end its stop within %2 seconds; its process %3 is "
                                    "ended, and a text its modem driver had taken may be sent again at the next start")
                         .arg(p.service)
                         .arg(transportStopHadMs_ / 1000)
                         .arg(pid));
        else
            WriteLog(4, kRouter,
                     QStringLiteral("%1 (process %2) did not end by itself after the shutdown; it is ended")
                         .arg(p.service.isEmpty() ? QStringLiteral("The modem driver")
                                                  : QStringLiteral("The %1 service").arg(p.service))
                         .arg(pid));
        rpc::endServerProcess(p.pidPath, stopbound::kEndGraceMs);
        if (transport)
            NameTextsInFlight(QStringLiteral("The %1 service's process %2 has been ended").arg(p.service).arg(pid));
    }
}

// ---- housekeeping -------------------------------------------------------------

void Controller::OnMiscTick()
{
    if (InNestedLoop() || shuttingDown_)
        return;
    if (++miscTicks_ < 60)
        return;
    miscChecks_.stop();
    housekeeping_->ProcessDeadItems();
    housekeeping_->PurgeEventLog();
    miscTicks_ = 0;
    miscChecks_.start();
}

} // namespace tessel::router
