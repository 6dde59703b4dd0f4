/*
 * Sends a batch of messages through a GSMManager living in this process and measures wall time,
 * driver CPU and simulator CPU. Settings are written before the manager is built and brought up;
 * after that, each status handled leads to the next offer, so the run feeds itself while the main
 * loop only pumps events. The handlers, the retry timer and the loop share two things: the count
 * of accepted messages and the result, whose failure text stops further offers and ends the loop.
 * TakeSendAnswer holds the rule for judging an answer, so that the run over the link counts in the
 * same way.
 */
#include "sendrun.h"

#include "common/settings/reglib.h"
#include "modemix/codec/localnumber.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/smsmessagestatus.h"
#include "modemix/manager/gsmmanager.h"
#include "modemix/settings/modxkeys.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <sys/resource.h>

using namespace tessel;
using namespace tessel::modemix;

namespace {

// The benchmark measures the driver, not the message store.
class NoPrefixes : public PrefixSource {
public:
    QList<PrefixRow> GetPrefixes() override { return {}; }
};

// User plus system time of the whole process, all threads included, since it started. Only the
// difference of two readings is meaningful for a run.
double ProcessCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds both become milliseconds: 2 s and 500000 us give 2500.
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

// Writes each port up to MaxPorts, used or not, so that a run with one port after a run with two
// finds the second one unmapped and disabled again.
void WriteSettings(const QStringList& portNames)
{
    RegLib reg;
    reg.WriteRegValue(RegHive::LocalMachine, ModxConnectorKey(), QStringLiteral("CommsMode"), RegValueType::String,
                      QStringLiteral("1"));
    reg.WriteRegValue(RegHive::LocalMachine, ModxConnectorKey(), QStringLiteral("StateChkInterval"),
                      RegValueType::String, QStringLiteral("0"));
    for (int port = 1; port <= MaxPorts; ++port) {
        // Ports count from 1 and the list from 0: with two names, port 2 takes portNames.at(1),
        // and port 3 gets an empty mapping and "0".
        const bool used = port <= portNames.size();
        reg.WriteRegValue(RegHive::LocalMachine, PortMapKey(), QStringLiteral("COM%1").arg(port), RegValueType::String,
                          used ? portNames.at(port - 1) : QString());
        reg.WriteRegValue(RegHive::LocalMachine, DeviceKey(port), QStringLiteral("DeviceName"), RegValueType::String,
                          QStringLiteral("Bench%1").arg(port));
        reg.WriteRegValue(RegHive::LocalMachine, DeviceKey(port), QStringLiteral("Enabled"), RegValueType::String,
                          used ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

bool TakeSendAnswer(qint64 status, SendResult& result, int& queued)
{
    // Busy is no failure: queued stays as it is, so the next offer carries the same message again
    // and the numbering has no gaps.
    if (status == statCommsBusy)
        return false;
    if (status != statQueued) {
        result.failure = QStringLiteral("SendMessage answered %1").arg(status);
        return false;
    }
    ++queued;
    return true;
}

SendResult RunSends(const QStringList& portNames, int count, const std::function<double()>& simulatorCpuMs)
{
    SendResult result;
    WriteSettings(portNames);
    GSMManager::Options options;
    options.prefixSource = []() -> std::unique_ptr<PrefixSource> { return std::make_unique<NoPrefixes>(); };
    GSMManager manager(options);
    // Connected before the handler that offers the next message. Qt calls slots in the order of
    // connection, so the delivered count and any failure are up to date when that offer is made.
    QObject::connect(&manager, &GSMManager::MessageStatus, &manager,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QString&, bool, qint32 status) {
                         if (status == statDelivered)
                             ++result.delivered;
                         else
                             result.failure = QStringLiteral("a message failed with status %1").arg(status);
                     });
    if (!manager.Init()) {
        result.failure = QStringLiteral("the driver did not come up");
        return result;
    }

    // Both CPU readings are taken after Init, which keeps the cost of bringing the driver up out
    // of the figures.
    const double cpuBefore = ProcessCpuMs();
    const double simBefore = simulatorCpuMs();
    QElapsedTimer clock;
    clock.start();

    // Offers one message; false when the driver is busy or the run is over.
    int queued = 0;
    auto offer = [&]() -> bool {
        if (queued >= count || !result.failure.isEmpty())
            return false;
        QString content;
        QString seq = QString::number(queued);
        const qint32 status = manager.SendMessage(QStringLiteral("Q"), QString::number(queued + 1), content,
                                                  QStringLiteral("+447700900123"),
                                                  QStringLiteral("Benchmark message %1").arg(queued + 1), seq);
        return TakeSendAnswer(status, result, queued);
    };
    // Offers messages until every device is busy.
    auto feed = [&] {
        while (offer()) {
        }
    };
    // The next message goes from inside the status handler, as the transport
    // service sends it: the status freed a slot, so "busy" here is a fault.
    QObject::connect(&manager, &GSMManager::MessageStatus, &manager, [&] {
        // The order of the tests matters. With nothing left to send no offer is made, and a
        // refusal other than busy has set the failure text by the time it is checked, so neither
        // counts as a busy answer.
        if (queued < count && !offer() && result.failure.isEmpty())
            ++result.busyAnswers;
    });
    // A safety net for a free slot that no status announced.
    // Slow enough never to take a slot before the status that freed it.
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, &manager, feed);
    retry.start(500);
    feed();
    // Ten minutes for the whole run, checked between pumps. Statuses and the retry timer get their
    // turn inside PumpEvents.
    QDeadlineTimer deadline(600000);
    while (result.delivered < count && result.failure.isEmpty() && !deadline.hasExpired())
        PumpEvents(100);
    // The figures are read before Shutdown, so that closing the driver is not counted.
    retry.stop();
    result.wallMs = double(clock.nsecsElapsed()) / 1e6;
    result.driverCpuMs = ProcessCpuMs() - cpuBefore;
    result.simulatorCpuMs = simulatorCpuMs() - simBefore;
    manager.Shutdown(true);
    // No failure but too few deliveries means that the deadline ended the loop.
    if (result.failure.isEmpty() && result.delivered < count)
        result.failure = QStringLiteral("only %1 of %2 messages were delivered in time").arg(result.delivered).arg(count);
    result.ok = result.failure.isEmpty();
    return result;
}
