// The services' stops: the orderly stop of the whole gateway with its waits,
// and the stops of a restart, a pause and the operator's Stop.
#include "router/controller.h"

#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/service/serviceclient.h"
#include "router/controllerparts.h"
#include "router/logsources.h"
#include "router/stopbound.h"
#include "router/updatecheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace tessel::router {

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
        // Asked once: its stop goes on after the call, and one that did not
        // answer is not waited for a second time.
        if (transportStopAskedMs_ >= 0)
            return false;
        transportStopAskedMs_ = MonotonicMs();
        // Its send under way has the rest of the shutdown's time.
        bound = int(qBound(qint64(1000), ShutdownTimeLeftMs(), qint64(bound)));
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
    // The number the service gives is its own namespace's: the lock says
    // which process this is here.
    const QString pidFile = ServicePidFile(type);
    const pid_t proven = rpc::provenHolder(pidFile);
    if (proven < 0) {
        WriteLog(2, kController,
                 QStringLiteral("The %1 service did not answer its stop within %2 seconds. %3")
                     .arg(DisplayName(type))
                     .arg((boundMs + 999) / 1000)
                     .arg(rpc::holderNotEndedText(pidFile)));
        services_[type - 1].reset();
        return;
    }
    const qint64 pid = proven > 0 ? proven : services_[type - 1]->ServerPid();
    WriteLog(3, kController,
             QStringLiteral("The %1 service's process %2 did not answer its stop within %3 seconds; it hangs and is "
                            "ended.")
                 .arg(DisplayName(type))
                 .arg(pid)
                 .arg((boundMs + 999) / 1000));
    services_[type - 1].reset();
    EndServiceProcess(type, pid);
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
        for (const Program& p : std::as_const(programs)) {
            const pid_t holder = rpc::pidFileHolder(p.pidPath);
            if (holder > 0 || holder == rpc::kHolderUnseen)
                return true;
        }
        return false;
    };
    QDeadlineTimer until(qMax<qint64>(ShutdownTimeLeftMs(), stopbound::kProcessEndMs));
    while (anyLeft() && !until.hasExpired()) {
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
    }
    for (const Program& p : std::as_const(programs)) {
        const pid_t pid = rpc::provenHolder(p.pidPath);
        if (pid < 0)
            WriteLog(2, kRouter,
                     QStringLiteral("%1 is still there after the shutdown. %2")
                         .arg(p.service.isEmpty() ? QStringLiteral("The modem driver")
                                                  : QStringLiteral("The %1 service").arg(p.service),
                              rpc::holderNotEndedText(p.pidPath)));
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

} // namespace tessel::router
