// The start of the services, and what a failed start says: an earlier
// instance to wait for, a death, a hang, or a failure tried again on the checks.
#include "router/controller.h"

#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/service/serviceclient.h"
#include "router/controllerparts.h"
#include "router/logsources.h"
#include "router/routersettings.h"
#include "router/stopbound.h"

#include <QCoreApplication>

namespace tessel::router {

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
        const pid_t transportHolder =
            type == kTransportType && s.wanted ? rpc::pidFileHolder(rpc::serverPidPath(program)) : 0;
        if (transportHolder > 0 || transportHolder == rpc::kHolderUnseen) {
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
    const QString pidFile = rpc::serverPidPath(program);
    const pid_t pid = rpc::provenHolder(pidFile);
    if (pid < 0)
        WriteLog(2, kController,
                 QStringLiteral("The %1 service's program did not answer its start in time (%2). %3")
                     .arg(DisplayName(type), why, rpc::holderNotEndedText(pidFile)));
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

} // namespace tessel::router
