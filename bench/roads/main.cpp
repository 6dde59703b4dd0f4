// bench-roads: 2,000 SMS and 2,000 users' e-mails wait in their queues when
// tessel-arbiter starts in its own process (polling every 0.1 s); prints, per
// road, the messages per second the rules host converted and the time from
// the start to each item's conversion (median and 99th percentile), and
// checks that every message was converted once.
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

struct Road {
    const char* name;
    QList<qint64> latencyMs; // from the host's start to each conversion
};

double percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qMin(values.size() - 1, qsizetype(p * values.size()))];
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

        // The whole load arrives first, then the rules host starts: each
        // item's time from arrival to conversion is the time until the
        // host has worked its way to it.
        for (int fed = 0; fed < kPerRoad; fed += 100) {
            DataBatch batch;
            for (int i = fed; i < fed + 100; ++i) {
                data.WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("bench"),
                                  modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                  QStringLiteral("447700900001"), QString(), QString(), QString(),
                                  QStringLiteral("bob@corp.example Hello %1").arg(i), QStringLiteral("I"));
                QString id = modUtils::CreateGUIDString();
                QString content = QStringLiteral("Windows-1252");
                QString subject = QStringLiteral("Bench");
                QString body = QStringLiteral("Mail %1").arg(i);
                data.WriteGWItem(QString(), QStringLiteral("127.0.0.1"), id, content, QStringLiteral("bob@corp.example"),
                                 QString(), QStringLiteral("447700900001@gw.example"), subject, body,
                                 QStringLiteral("I"));
            }
            batch.Commit();
        }

        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessel-arbiter"),
                   {QStringLiteral("--foreground")});
        if (!host.waitForStarted())
            throw bench::BenchFailure(QStringLiteral("tessel-arbiter did not start"));

        Road sms{"sms-to-mail", {}};
        Road mail{"mail-to-sms", {}};
        const qint64 deadline = 300000;
        auto sample = [&](Road& road, const QString& waitingSql) {
            const qint64 converted = kPerRoad - scalar(data, waitingSql);
            while (road.latencyMs.size() < converted)
                road.latencyMs.append(clock.elapsed());
        };
        while ((sms.latencyMs.size() < kPerRoad || mail.latencyMs.size() < kPerRoad) && clock.elapsed() < deadline) {
            sample(sms, QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'I'"));
            sample(mail, QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'"));
            QThread::msleep(20);
        }
        const double seconds = clock.elapsed() / 1000.0;
        host.terminate();
        host.waitForFinished(10000);

        const qint64 mails = scalar(data, QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'O'"));
        const qint64 texts = scalar(data, QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'O'"));
        const qint64 distinctMails =
            scalar(data, QStringLiteral("SELECT COUNT(DISTINCT Body) FROM GWQueue WHERE Direction = 'O'"));
        const qint64 distinctTexts =
            scalar(data, QStringLiteral("SELECT COUNT(DISTINCT Body) FROM SMSQueue WHERE Direction = 'O'"));
        std::printf("database: sqlite (%s)\n", qPrintable(db->durability()));
        std::printf("load-per-road: %d (all waiting when the rules host starts)\n", kPerRoad);
        std::printf("polling-interval-s: 0.1\n");
        for (const Road* road : {&sms, &mail}) {
            std::printf("%s-converted: %lld\n", road->name, qint64(road->latencyMs.size()));
            std::printf("%s-per-s: %.1f\n", road->name, road->latencyMs.size() / seconds);
            std::printf("%s-median-ms: %.0f\n", road->name, percentile(road->latencyMs, 0.5));
            std::printf("%s-p99-ms: %.0f\n", road->name, percentile(road->latencyMs, 0.99));
        }
        const bool once = mails == kPerRoad && texts == kPerRoad && distinctMails == kPerRoad && distinctTexts == kPerRoad;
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
