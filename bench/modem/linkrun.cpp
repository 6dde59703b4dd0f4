// The driver over the component link: a GSMManager in tessel-modemix, its
// events answered here, messages offered from inside the status handler as
// the transport service offers them.
#include "sendrun.h"
#include "simprocess.h"

#include "modemix/engine/smsmessagestatus.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"

#include <QCborArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

using namespace tessel;
using namespace tessel::modemix;

SendResult RunSendsOverLink(const QStringList& portNames, int count, const std::function<double()>& simulatorCpuMs)
{
    SendResult result;
    WriteSettings(portNames);
    const QString pidFile = rpc::serverPidPath(QStringLiteral("tessel-modemix"));
    try {
        rpc::RemoteObject::Options options;
        options.callTimeoutMs = 60000;
        auto manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);
        int queued = 0;
        // Offers one message; false when the driver is busy or the run is over.
        auto offer = [&]() -> bool {
            if (queued >= count || !result.failure.isEmpty())
                return false;
            QCborArray args{QStringLiteral("Q"), QString::number(queued + 1), QString(), QStringLiteral("+447700900123"),
                            QStringLiteral("Benchmark message %1").arg(queued + 1), QString::number(queued)};
            const qint64 status = manager->callWithRefs(QStringLiteral("SendMessage"), args).toInteger();
            return TakeSendAnswer(status, result, queued);
        };
        // The next message goes as soon as the status has been handled.
        QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised,
                         [&](const QString& name, QCborArray& args) {
                             if (name != QLatin1String("MessageStatus"))
                                 return;
                             if (args.at(9).toInteger() != statDelivered) {
                                 result.failure =
                                     QStringLiteral("a message failed with status %1").arg(args.at(9).toInteger());
                                 return;
                             }
                             ++result.delivered;
                             // Offered once the handler has returned: the slot
                             // is free already, so "busy" here is a fault.
                             QTimer::singleShot(0, manager.get(), [&] {
                                 if (queued < count && !offer() && result.failure.isEmpty())
                                     ++result.busyAnswers;
                             });
                         });
        if (!manager->call(QStringLiteral("Init")).toBool()) {
            result.failure = QStringLiteral("the driver did not come up");
            return result;
        }
        const qint64 pid = rpc::pidFileHolder(pidFile);
        const double cpuBefore = ProcessCpuMsOf(pid);
        const double simBefore = simulatorCpuMs();
        QElapsedTimer clock;
        clock.start();
        // The first message; a safety net offers again when no status came.
        QTimer retry;
        QObject::connect(&retry, &QTimer::timeout, manager.get(), [&] { offer(); });
        retry.start(500);
        offer();
        rpc::waitUntil([&] { return result.delivered >= count || !result.failure.isEmpty(); }, 5,
                       QDeadlineTimer(600000));
        retry.stop();
        result.wallMs = double(clock.nsecsElapsed()) / 1e6;
        result.driverCpuMs = ProcessCpuMsOf(pid) - cpuBefore;
        result.simulatorCpuMs = simulatorCpuMs() - simBefore;
        manager->call(QStringLiteral("Shutdown"));
    } catch (const ComError& e) {
        result.failure = QStringLiteral("the link failed: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    rpc::endServerProcess(pidFile, 5000);
    if (result.failure.isEmpty() && result.delivered < count)
        result.failure = QStringLiteral("only %1 of %2 messages were delivered in time").arg(result.delivered).arg(count);
    result.ok = result.failure.isEmpty();
    return result;
}
