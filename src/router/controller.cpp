// The controller's life, its log, the start-up sequence and the operator's
// commands; its other duties have files of their own (controller*.cpp).
#include "router/controller.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "platform/log/loggingmode.h"
#include "platform/rpc/classtable.h"
#include "platform/service/serviceclient.h"
#include "router/controllerparts.h"
#include "router/controllink.h"
#include "router/housekeeping.h"
#include "router/logsources.h"
#include "router/prepare.h"
#include "router/routersettings.h"
#include "router/stopbound.h"
#include "router/updatecheck.h"
#include "router/version.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace tessel::router {

namespace {

int EnvNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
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
