// bench-roads: SMS and users' e-mail arrive at a steady rate on both roads
// while tessel-arbiter runs in its own process (polling every 0.1 s);
// prints, per road, the messages per second the rules host converted and the
// time from an item's arrival in its queue to its conversion (median and
// 99th percentile), and checks that every message was converted once.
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
constexpr int kRatePerSecond = 200; // on each road
constexpr int kTickMs = 50;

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
    QList<qint64> arrivedMs; // by position of arrival
    QList<qint64> latencyMs;
    qint64 firstId = -1;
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

        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessel-arbiter"),
                   {QStringLiteral("--foreground")});
        if (!host.waitForStarted())
            throw bench::BenchFailure(QStringLiteral("tessel-arbiter did not start"));

        Road sms{"sms-to-mail", {}, {}, -1};
        Road mail{"mail-to-sms", {}, {}, -1};
        QElapsedTimer clock;
        clock.start();
        int fed = 0;
        qint64 nextTick = 0;
        qint64 smsDone = 0;
        qint64 mailDone = 0;
        const qint64 deadline = qint64(kPerRoad) * 1000 / kRatePerSecond + 60000;
        while ((smsDone < kPerRoad || mailDone < kPerRoad) && clock.elapsed() < deadline) {
            if (fed < kPerRoad && clock.elapsed() >= nextTick) {
                const int batchSize = qMin(kRatePerSecond * kTickMs / 1000, kPerRoad - fed);
                DataBatch batch;
                for (int i = 0; i < batchSize; ++i) {
                    data.WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("bench"),
                                      modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                      QStringLiteral("447700900001"), QString(), QString(), QString(),
                                      QStringLiteral("bob@corp.example Hello %1").arg(fed + i), QStringLiteral("I"));
                    QString id = modUtils::CreateGUIDString();
                    QString content = QStringLiteral("Windows-1252");
                    QString subject = QStringLiteral("Bench");
                    QString body = QStringLiteral("Mail %1").arg(fed + i);
                    data.WriteGWItem(QString(), QStringLiteral("127.0.0.1"), id, content,
                                     QStringLiteral("bob@corp.example"), QString(), QStringLiteral("sam@gw.example"),
                                     subject, body, QStringLiteral("I"));
                }
                batch.Commit();
                for (int i = 0; i < batchSize; ++i) {
                    sms.arrivedMs.append(clock.elapsed());
                    mail.arrivedMs.append(clock.elapsed());
                }
                if (sms.firstId < 0) {
                    sms.firstId = scalar(data, QStringLiteral("SELECT MIN(SMSQID) FROM SMSQueue"));
                    mail.firstId = scalar(data, QStringLiteral("SELECT MIN(GWQID) FROM GWQueue"));
                }
                fed += batchSize;
                nextTick += kTickMs;
            }
            // The host takes items in key order: every item below the oldest
            // one still waiting has been converted.
            const qint64 now = clock.elapsed();
            auto advance = [&](Road& road, qint64& done, const QString& waitingSql, const QString& convertedSql) {
                qint64 waiting = scalar(data, waitingSql);
                const qint64 converted = waiting > 0 ? waiting - road.firstId : scalar(data, convertedSql);
                const qint64 upTo = qMin<qint64>(converted, road.arrivedMs.size());
                for (qint64 i = done; i < upTo; ++i)
                    road.latencyMs.append(now - road.arrivedMs[i]);
                done = qMax(done, upTo);
            };
            advance(sms, smsDone, QStringLiteral("SELECT MIN(SMSQID) FROM SMSQueue WHERE Direction = 'I'"),
                    QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'O'"));
            advance(mail, mailDone, QStringLiteral("SELECT MIN(GWQID) FROM GWQueue WHERE Direction = 'I'"),
                    QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'O'"));
            QThread::msleep(10);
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
        std::printf("offered-rate-per-road-per-s: %d\n", kRatePerSecond);
        std::printf("polling-interval-s: 0.1\n");
        for (const Road* road : {&sms, &mail}) {
            std::printf("%s-converted: %lld\n", road->name, qint64(road->latencyMs.size()));
            std::printf("%s-per-s: %.1f\n", road->name, road->latencyMs.size() / seconds);
            std::printf("%s-median-ms: %.0f\n", road->name, percentile(road->latencyMs, 0.5));
            std::printf("%s-p99-ms: %.0f\n", road->name, percentile(road->latencyMs, 0.99));
        }
        const bool once = mails == kPerRoad && texts == kPerRoad && distinctMails == kPerRoad && distinctTexts == kPerRoad;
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
