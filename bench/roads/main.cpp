// bench-roads: the rules host's stage of both roads, with tessel-arbiter in
// its own process (polling every 0.1 s), in two phases:
//  - burst: 2,000 SMS and 2,000 users' e-mails wait in their queues when the
//    host starts; prints the messages per second converted on each road;
//  - steady: 2,000 more of each arrive at 200 per second per road while the
//    host runs; prints the time from each item's arrival to its conversion
//    (median and 99th percentile) per road.
// It then checks that every message was converted once.
//
// It measures the rules host's stage only: the SMTP server before it and the
// transport service after it are measured by bench-mail and bench-modem.
#include "benchdatabase.h"
#include "benchfailure.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "platform/data/sqldataaccess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace tessel;

namespace {

constexpr int kPerRoad = 2000;

void setValue(const QString& key, const QString& name, const QString& value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer") + key, name,
                           RegValueType::String, value);
}

qint64 scalar(DataHandler& data, const QString& sql)
{
    const RecordSetPtr rs = data.EvaluateSQL(sql);
    return rs && rs->IsOpen() && rs->RecordCount() > 0 ? rs->Field(0).toLongLong() : -1;
}

constexpr int kRatePerRoad = 200;    // steady phase, per second per road
constexpr int kFeedsPerSecond = 10; // the steady load arrives in this many lots a second

// One road's queue, read in arrival order: the host takes the oldest first,
// so the n-th item fed is converted when the count converted exceeds n.
struct Road {
    const char* name;
    QString waitingSql;
    QList<qint64> arrivedMs;   // per item, in the order fed
    QList<qint64> convertedMs; // per item, in the same order
    double burstPerSecond = 0;

    void sample(DataHandler& data, qint64 now)
    {
        const qint64 converted = arrivedMs.size() - scalar(data, waitingSql);
        while (convertedMs.size() < converted)
            convertedMs.append(now);
    }
    QList<qint64> latencies(qsizetype from) const
    {
        QList<qint64> out;
        for (qsizetype i = from; i < convertedMs.size(); ++i)
            out.append(convertedMs[i] - arrivedMs[i]);
        return out;
    }
};

double percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qMin(values.size() - 1, qsizetype(p * values.size()))];
}

// Writes `count` SMS and as many e-mails, numbered from `first`, in one
// commit, as the gateway's receivers store what arrives together.
void feed(DataHandler& data, int first, int count)
{
    DataBatch batch;
    for (int i = first; i < first + count; ++i) {
        data.WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("bench"), modUtils::CreateGUIDString(),
                          QStringLiteral("Windows-1252"), QStringLiteral("447700900001"), QString(), QString(),
                          QString(), QStringLiteral("bob@corp.example Hello %1").arg(i), QStringLiteral("I"));
        QString id = modUtils::CreateGUIDString();
        QString content = QStringLiteral("Windows-1252");
        QString subject = QStringLiteral("Bench");
        QString body = QStringLiteral("Mail %1").arg(i);
        data.WriteGWItem(QString(), QStringLiteral("127.0.0.1"), id, content, QStringLiteral("bob@corp.example"),
                         QString(), QStringLiteral("447700900001@gw.example"), subject, body, QStringLiteral("I"));
    }
    batch.Commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        auto db = bench::BenchDatabase::sqlite();
        setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("DomainName"), QStringLiteral("gw.example"));
        setValue(QStringLiteral("\\Pallor\\BusObject_0\\Inbound"), QStringLiteral("MOMessages"), QStringLiteral("1"));
        setValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("0.1"));
        setValue(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("0"));

        DataHandler data;
        data.WriteUser(QString(), modUtils::CreateGUIDString(), QStringLiteral("sam"), QStringLiteral("Sam"), QString(),
                       QString(), QStringLiteral("sam@corp.example"), QStringLiteral("447700900001"), QString(),
                       QString(), QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                       QStringLiteral("0"), QStringLiteral("1"));
        data.WriteUser(QString(), modUtils::CreateGUIDString(), QStringLiteral("bob"), QStringLiteral("Bob"), QString(),
                       QString(), QStringLiteral("bob@corp.example"), QString(), QString(), QStringLiteral("bob"),
                       QString(), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                       QStringLiteral("0"));

        Road sms{"sms-to-mail", QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'I'"), {}, {}};
        Road mail{"mail-to-sms", QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'"), {}, {}};
        auto arrived = [&](int count, qint64 now) {
            for (Road* road : {&sms, &mail})
                for (int i = 0; i < count; ++i)
                    road->arrivedMs.append(now);
        };

        // Burst: the whole first load waits when the host starts.
        for (int fed = 0; fed < kPerRoad; fed += 100)
            feed(data, fed, 100);
        arrived(kPerRoad, 0);

        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessel-arbiter"),
                   {QStringLiteral("--foreground")});
        if (!host.waitForStarted())
            throw bench::BenchFailure(QStringLiteral("tessel-arbiter did not start"));

        const qint64 deadline = 300000;
        auto allConverted = [&] {
            return sms.convertedMs.size() == sms.arrivedMs.size() && mail.convertedMs.size() == mail.arrivedMs.size();
        };
        while (!allConverted() && clock.elapsed() < deadline) {
            for (Road* road : {&sms, &mail})
                road->sample(data, clock.elapsed());
            QThread::msleep(10);
        }
        for (Road* road : {&sms, &mail})
            road->burstPerSecond = road->convertedMs.size() / qMax(0.001, road->convertedMs.value(kPerRoad - 1) / 1000.0);

        // Steady: lots of 20 per road every 0.1 s, sampled in between.
        const int lot = kRatePerRoad / kFeedsPerSecond;
        const qint64 steadyStart = clock.elapsed();
        for (int fed = 0; fed < kPerRoad && clock.elapsed() < deadline; fed += lot) {
            const qint64 due = steadyStart + qint64(fed / lot) * 1000 / kFeedsPerSecond;
            while (clock.elapsed() < due) {
                for (Road* road : {&sms, &mail})
                    road->sample(data, clock.elapsed());
                QThread::msleep(5);
            }
            feed(data, kPerRoad + fed, lot);
            arrived(lot, clock.elapsed());
        }
        while (!allConverted() && clock.elapsed() < deadline) {
            for (Road* road : {&sms, &mail})
                road->sample(data, clock.elapsed());
            QThread::msleep(5);
        }
        host.terminate();
        host.waitForFinished(10000);

        const qint64 mails = scalar(data, QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'O'"));
        const qint64 texts = scalar(data, QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'O'"));
        const qint64 distinctMails =
            scalar(data, QStringLiteral("SELECT COUNT(DISTINCT Body) FROM GWQueue WHERE Direction = 'O'"));
        const qint64 distinctTexts =
            scalar(data, QStringLiteral("SELECT COUNT(DISTINCT Body) FROM SMSQueue WHERE Direction = 'O'"));
        std::printf("database: sqlite (%s)\n", qPrintable(db->durability()));
        std::printf("polling-interval-s: 0.1\n");
        std::printf("burst-load-per-road: %d (all waiting when the rules host starts)\n", kPerRoad);
        std::printf("steady-load-per-road: %d (arriving at %d/s)\n", kPerRoad, kRatePerRoad);
        for (const Road* road : {&sms, &mail}) {
            const QList<qint64> steady = road->latencies(kPerRoad);
            std::printf("%s-converted: %lld\n", road->name, qint64(road->convertedMs.size()));
            std::printf("%s-burst-per-s: %.1f\n", road->name, road->burstPerSecond);
            std::printf("%s-steady-median-ms: %.0f\n", road->name, percentile(steady, 0.5));
            std::printf("%s-steady-p99-ms: %.0f\n", road->name, percentile(steady, 0.99));
        }
        const qint64 total = 2 * kPerRoad;
        const bool once = mails == total && texts == total && distinctMails == total && distinctTexts == total;
        std::printf("mails-written: %lld (%lld distinct)\n", mails, distinctMails);
        std::printf("sms-written: %lld (%lld distinct)\n", texts, distinctTexts);
        std::printf("each-converted-once: %s\n", once ? "yes" : "no");
        return once ? 0 : 1;
    } catch (const bench::BenchFailure& failure) {
        std::fprintf(stderr, "bench-roads: %s\n", failure.what());
        return 1;
    } catch (const ComError& failure) {
        std::fprintf(stderr, "bench-roads: %s\n", failure.what());
        return 1;
    }
}
