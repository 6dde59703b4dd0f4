/*
 * Measures what a single send costs the service and its starter when messages come one by one. The
 * starter is launched as a child and its output read until it reports the service running; only
 * then are the baselines for CPU and log lines taken. Each item is queued, announced by a wake
 * notice, and must be both answered by the server and gone from the queue before the next. CPU
 * comes from /proc, so the final readings precede the shutdown of either process.
 */
#include "lonerun.h"

#include "benchstore.h"
#include "carrierrun.h"
#include "httpanswerer.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "platform/wake/wakeup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <unistd.h>

using namespace tessel;

namespace {

const QString kPrefix = QStringLiteral("6441");

// Process CPU so far (user and system, every thread), in ms.
double CpuMsOfProcess(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        benchstore::Die(QStringLiteral("cannot read the CPU time of process %1").arg(pid));
    const QByteArray line = file.readAll();
    // After the command name, which may hold blanks: utime is the 14th
    // field, stime the 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The cut starts at the third field, the state, so index 11 is field 14 and index 12 is field
    // 15; thirteen entries are the least that will do.
    if (fields.size() < 13)
        benchstore::Die(QStringLiteral("cannot read the CPU time of process %1").arg(pid));
    // The kernel counts in clock ticks: at 100 ticks a second, 250 user and 50 system ticks make
    // 3000 ms.
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// Sleeps half a millisecond between tests and handles no Qt events, so a condition must not depend
// on the event loop.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(500);
    }
    return true;
}

} // namespace

LoneResult RunLoneSends(int count)
{
    HttpAnswerer server;
    ConfigureXmlCarrier(server.port());
    benchstore::AddPrefix(kPrefix, 4);
    benchstore::WriteConf(QStringLiteral("Modx_Enabled"), QStringLiteral("0"));
    benchstore::WriteConf(QStringLiteral("TC1_Enabled"), QStringLiteral("1"));

    QProcess starter;
    starter.setProcessChannelMode(QProcess::MergedChannels);
    starter.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessel-linkwell-start"),
                  {QStringLiteral("1")});
    QByteArray output;
    const QDeadlineTimer started(120000);
    // Searches all output gathered so far, so a message split over two reads is still found.
    while (!output.contains("Service started")) {
        starter.waitForReadyRead(500);
        output += starter.readAll();
        if (starter.state() == QProcess::NotRunning || started.hasExpired())
            benchstore::Die(QStringLiteral("the transport service did not start:\n") + QString::fromLocal8Bit(output));
    }
    const qint64 servicePid = rpc::pidFileHolder(rpc::serverPidPath(QStringLiteral("tessel-linkwell")));
    const double serviceBefore = CpuMsOfProcess(servicePid);
    const double starterBefore = CpuMsOfProcess(starter.processId());
    // Start-up lines are counted here so that they can be left out of the result.
    const qsizetype linesBefore = output.count('\n');

    LoneResult result;
    for (int i = 0; i < count; ++i) {
        // Passing i as the first index gives each send its own number and id.
        benchstore::QueueItems(1, kPrefix, i);
        // The notice must follow the commit, or the service could wake to an empty queue.
        wake::notify(wake::Program::Transport);
        // Requests count from 1 and i from 0, so send 0 needs one answer. The queue is checked
        // only after that, with its own 60 seconds.
        const bool settled = WaitUntil([&] { return server.requests() > i; }, 60000) &&
                             WaitUntil([] { return benchstore::Count(QStringLiteral("SELECT count(*) FROM SMSQueue")) == 0; },
                                     60000);
        if (!settled)
            benchstore::Die(QStringLiteral("lone send %1 was not posted and recorded in time").arg(i));
        // The starter's lines, read as they come so that its pipe never fills.
        while (starter.waitForReadyRead(0))
            output += starter.readAll();
        // A pause as between messages of a steady low rate.
        QThread::msleep(5);
    }
    result.sent = server.requests();
    result.serviceCpuMs = CpuMsOfProcess(servicePid) - serviceBefore;
    result.starterCpuMs = CpuMsOfProcess(starter.processId()) - starterBefore;
    // Gives the last lines up to 100 ms to arrive before they are counted.
    starter.waitForReadyRead(100);
    output += starter.readAll();
    result.logLines = int(output.count('\n') - linesBefore);

    // Asks politely first and kills only after a minute. The service is then ended through its own
    // pid file.
    starter.terminate();
    if (!starter.waitForFinished(60000))
        starter.kill();
    rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 60000);
    return result;
}
