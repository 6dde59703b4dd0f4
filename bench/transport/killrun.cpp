/*
 * Measures how many posts are repeated or lost when the transport service is killed while working.
 * Each round queues a burst, starts the service, kills it, starts it again and waits for an empty
 * queue. The HTTP server stays up across all rounds, and its callback counts posts per number in a
 * table shared with this thread under a mutex. Only after the queue has drained and StopService
 * was called is the table compared with the numbers queued.
 */
#include "killrun.h"

#include "benchstore.h"
#include "carrierrun.h"
#include "httpanswerer.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <functional>
#include <mutex>

using namespace tessel;

namespace {

// Tests the condition before the deadline, so one that already holds succeeds even with no time
// left. Qt events are handled between tests, since this thread has no event loop running
// meanwhile.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Returns the handle only once the service has reported a start; otherwise Die ends the program.
// The caller owns the handle.
std::unique_ptr<rpc::RemoteObject> StartService()
{
    auto service = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::Linkwell));
    if (!service->call(QStringLiteral("StartService")).toBool())
        benchstore::Die(QStringLiteral("the transport service did not start"));
    return service;
}

} // namespace

KillResult RunKills(int rounds, int count)
{
    // The mutex and the table are declared before the server, so they are destroyed after its
    // thread has been joined and the callback can no longer touch them.
    std::mutex mutex;
    QHash<QString, int> posts;
    HttpAnswerer server([&](const QByteArray& body) {
        static const QRegularExpression to(QStringLiteral("<to>(\\d+)</to>"));
        const QString number = to.match(QString::fromLatin1(body)).captured(1);
        const std::lock_guard lock(mutex);
        ++posts[number];
    });
    ConfigureXmlCarrier(server.port());
    benchstore::WriteConf(QStringLiteral("Modx_Enabled"), QStringLiteral("0"));
    benchstore::WriteConf(QStringLiteral("TC1_Enabled"), QStringLiteral("1"));
    // Polls back to back, so that the burst runs while the kill comes.
    qputenv("TESSEL_BENCH_POLLING_OUT_MS", "100");

    KillResult result;
    for (int round = 0; round < rounds; ++round) {
        {
            // Every round uses the same numbers, so counts left from the last one would look like
            // repeats.
            const std::lock_guard lock(mutex);
            posts.clear();
        }
        benchstore::QueueItems(count, QStringLiteral("6440"));
        {
            auto service = StartService();
            // Somewhere in the burst: after the first posts, before the last.
            if (!WaitFor([&] { return server.requests() > 0; }, 30000))
                benchstore::Die(QStringLiteral("nothing was posted"));
            QThread::msleep(QRandomGenerator::global()->bounded(20, 400));
            ::kill(pid_t(service->serverPid()), SIGKILL);
            // The result is ignored: after 10 seconds the round goes on even if the connection
            // still counts as open.
            WaitFor([&] { return !service->isConnected(); }, 10000);
        }
        auto service = StartService();
        if (!WaitFor([] { return benchstore::Count(QStringLiteral("SELECT count(*) FROM SMSQueue")) == 0; }, 300000))
            benchstore::Die(QStringLiteral("the queue did not drain after the kill"));
        service->call(QStringLiteral("StopService"));
        service.reset();

        const std::lock_guard lock(mutex);
        int repeats = 0;
        for (int i = 0; i < count; ++i) {
            // The index is padded to seven digits, so item 42 is looked up as 64400000042. A
            // number never posted gives 0.
            const int got = posts.value(QStringLiteral("6440%1").arg(i, 7, 10, QLatin1Char('0')));
            result.lost += got == 0 ? 1 : 0;
            // Three posts to one number add 2 repeats; none adds 1 to lost and, through qMax, no
            // negative repeat.
            repeats += qMax(0, got - 1);
        }
        result.maxRepeats = qMax(result.maxRepeats, repeats);
        result.totalRepeats += repeats;
        ++result.rounds;
    }
    // Child processes inherit the environment, so services started by later runs would otherwise
    // poll at this pace too.
    qunsetenv("TESSEL_BENCH_POLLING_OUT_MS");
    return result;
}
