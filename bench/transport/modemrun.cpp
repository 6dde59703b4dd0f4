/*
 * Drives a queued burst through the modem connector, with the outbound half in this process and
 * the driver in another. Settings, queue and connector mask are prepared before the outbound half
 * starts, and the measurements begin only after that, so start-up is not part of them. The calling
 * thread polls until the burst is gone or half an hour has passed. Queries are limited to this
 * run's number prefix, since other runs use the same database.
 */
#include "modemrun.h"

#include "benchstore.h"
#include "common/settings/reglib.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/outbound/smsoutbound.h"
#include "modem/simprocess.h"
#include "modemix/settings/modxkeys.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

using namespace tessel;

namespace {

void WriteModemSettings(const QStringList& portNames)
{
    RegLib reg;
    using modemix::DeviceKey;
    using modemix::ModxConnectorKey;
    using modemix::PortMapKey;
    reg.WriteRegValue(RegHive::LocalMachine, ModxConnectorKey(), QStringLiteral("CommsMode"), RegValueType::String,
                      QStringLiteral("1"));
    reg.WriteRegValue(RegHive::LocalMachine, ModxConnectorKey(), QStringLiteral("StateChkInterval"),
                      RegValueType::String, QStringLiteral("0"));
    // Ports count from 1 and the list from 0: port 1 becomes COM1 with the first name in the list,
    // and its device is called Bench1.
    for (int port = 1; port <= portNames.size(); ++port) {
        reg.WriteRegValue(RegHive::LocalMachine, PortMapKey(), QStringLiteral("COM%1").arg(port),
                          RegValueType::String, portNames.at(port - 1));
        reg.WriteRegValue(RegHive::LocalMachine, DeviceKey(port), QStringLiteral("DeviceName"), RegValueType::String,
                          QStringLiteral("Bench%1").arg(port));
        reg.WriteRegValue(RegHive::LocalMachine, DeviceKey(port), QStringLiteral("Enabled"), RegValueType::String,
                          QStringLiteral("1"));
    }
}

// The driver's process, as its pid file names it; 0 when unknown.
qint64 DriverPid()
{
    // A missing file gives 0, and so does content that is not a number, because toLongLong returns
    // 0 when it fails.
    QFile file(rpc::serverPidPath(QStringLiteral("tessel-modemix")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

} // namespace

ModemResult RunModems(const QStringList& portNames, int count)
{
    WriteModemSettings(portNames);
    benchstore::QueueItems(count, QStringLiteral("6421"));
    benchstore::WriteConf(QStringLiteral("G_PollingOut"), QStringLiteral("15"));

    // The mask outlives a run: main runs the XML carrier first in this same process, so the modem
    // connector has to be chosen anew.
    linkwell::SetConnectorMask(linkwell::connector::Modem);
    // The service's own clock: no shortened pauses.
    linkwell::OutboundOptions options;
    linkwell::SMSOutbound outbound(options);
    QObject::connect(&outbound, &linkwell::SMSOutbound::EventLog,
                     [](const QString&, qint32 type, const QString&, const QString& message) {
                         if (type <= 3)
                             std::fprintf(stderr, "bench-transport: %s\n", qPrintable(message));
                     });
    // StartService is tried only when GetConfig succeeded; failure of either ends the program.
    if (!outbound.GetConfig() || !outbound.StartService())
        benchstore::Die(QStringLiteral("the outbound half did not start with the modem driver"));

    ModemResult result;
    QElapsedTimer wall;
    const qint64 driverPid = DriverPid();
    // A reading of -1 stands for unknown and carries through to the result.
    const double driverBefore = driverPid > 0 ? ProcessCpuMsOf(driverPid) : -1;
    // PollOutQueue is called on this thread, so its clock covers that work and leaves out the
    // process's other threads.
    const double cpuBefore = benchstore::ThreadCpuMs();
    wall.start();
    const QString left = QStringLiteral("SELECT count(*) FROM SMSQueue WHERE ToAddress LIKE '6421%'");
    const QDeadlineTimer deadline(30 * 60 * 1000);
    // Reaching the deadline is not fatal: the loop just ends, and the items still queued make sent
    // smaller than count. Each pass is followed by a wait whose condition is never true, so it
    // runs to its 50 ms deadline.
    while (benchstore::Count(left) > 0 && !deadline.hasExpired()) {
        outbound.PollOutQueue();
        // The last statuses arrive after the last send.
        rpc::waitUntil([&] { return false; }, 5, QDeadlineTimer(50));
    }
    result.wallMs = double(wall.nsecsElapsed()) / 1e6;
    result.serviceCpuMs = benchstore::ThreadCpuMs() - cpuBefore;
    const double driverAfter = driverPid > 0 ? ProcessCpuMsOf(driverPid) : -1;
    // The difference means something only with both readings; otherwise driverCpuMs keeps its
    // default of -1, which main does not print.
    if (driverBefore >= 0 && driverAfter >= 0)
        result.driverCpuMs = driverAfter - driverBefore;
    outbound.StopService();
    result.sent = count - benchstore::Count(left);
    // The prefix matters here, as the log may already hold sent entries of the XML run.
    result.logged =
        benchstore::Count(QStringLiteral("SELECT count(*) FROM TransLog WHERE Status = 1 AND ToAddress LIKE '6421%'"));
    return result;
}
