// The periodic check: the database, the services that hang or whose process
// went, and the retries of what failed.
#include "router/controller.h"

#include "common/data/datahandler.h"
#include "platform/com/comerror.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/service/serviceclient.h"
#include "router/controllerparts.h"
#include "router/logsources.h"
#include "router/prepare.h"

namespace tessel::router {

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

bool Controller::EndHungService(int type)
{
    // The number the service gives is its own namespace's: the lock says
    // which process this is here.
    const QString pidFile = ServicePidFile(type);
    const pid_t proven = rpc::provenHolder(pidFile);
    if (proven < 0) {
        WriteLog(2, kController,
                 QStringLiteral("The %1 service has answered no check %2 times in a row. %3")
                     .arg(DisplayName(type))
                     .arg(missedChecks_[type - 1])
                     .arg(rpc::holderNotEndedText(pidFile)));
        missedChecks_[type - 1] = 0;
        return false;
    }
    const qint64 pid = proven > 0 ? proven : services_[type - 1] ? services_[type - 1]->ServerPid() : 0;
    WriteLog(3, kController,
             QStringLiteral("The %1 service has answered no check %2 times in a row; its process %3 is ended.")
                 .arg(DisplayName(type))
                 .arg(missedChecks_[type - 1])
                 .arg(pid));
    missedChecks_[type - 1] = 0;
    return EndServiceProcess(type, pid);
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

} // namespace tessel::router
