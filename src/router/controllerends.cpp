// The ends of processes: a service's that hangs, the modem driver a dead
// transport left, and the texts a transport had in flight when it went.
#include "router/controller.h"

#include "common/data/datahandler.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/service/serviceclient.h"
#include "router/controllerparts.h"
#include "router/logsources.h"


namespace tessel::router {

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
    const pid_t pid = rpc::provenHolder(pidFile);
    if (pid < 0)
        WriteLog(2, kController,
                 QStringLiteral("The modem driver that the %1 service left behind answers no call. %2")
                     .arg(DisplayName(kTransportType), rpc::holderNotEndedText(pidFile)));
    if (pid <= 0)
        return;
    WriteLog(3, kController,
             QStringLiteral("The modem driver that the %1 service left behind (process %2) answers no call; it is ended.")
                 .arg(DisplayName(kTransportType))
                 .arg(pid));
    const rpc::EndResult ended = rpc::endServerProcess(pidFile, 1000);
    if (ended == rpc::EndResult::NotProven)
        WriteLog(2, kController, rpc::holderNotEndedText(pidFile));
    else if (ended == rpc::EndResult::Failed)
        WriteLog(2, kController, QStringLiteral("The modem driver's process %1 could not be ended.").arg(pid));
}

bool Controller::EndServiceProcess(int type, qint64 pid)
{
    const QString pidFile = ServicePidFile(type);
    // SIGTERM, then SIGKILL: a stopped or blocked process does not end on the
    // first. Whatever it started in a process group it leads ends with it.
    const rpc::EndResult ended = rpc::endServerProcess(pidFile, 5000, rpc::EndScope::WithGroup);
    if (ended == rpc::EndResult::NotProven) {
        WriteLog(2, kController, rpc::holderNotEndedText(pidFile));
        return false;
    }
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
             QStringLiteral("%1 with message ID(s) %2 in flight (claimed for sending): they go back to the queue at "
                            "the next start, and one the modem had already taken may arrive twice")
                 .arg(why, ids.join(QStringLiteral(", "))));
}

} // namespace tessel::router
