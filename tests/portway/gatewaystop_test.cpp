// A gateway stopped, or released by an owner that goes at once, while a
// received mail is being committed: the client still gets its answer, and
// nothing reaches the owner's log after the release.
#include "common/data/dbfixture.h"
#include "drawbox/serverhandler/loopclient.h"
#include "common/settings/reglib.h"
#include "portway/portway.h"
#include "portway/portwayservice.h"
#include "portway/portwaysettings.h"
#include "platform/data/writestats.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace tessel::test {
namespace {

// The data layer counts this process's waits for SQLite's write lock in a
// file of this folder; it decides once per process whether to, so the switch
// is set before any test runs, and taken away before a child could inherit it.
const QTemporaryDir& LockFiguresFolder()
{
    static const QTemporaryDir folder;
    return folder;
}
const bool kLockWaitsKept = [] {
    qputenv("TESSEL_BENCH_DATA_STATS", QFile::encodeName(LockFiguresFolder().path()));
    const bool kept = writestats::enabled();
    qunsetenv("TESSEL_BENCH_DATA_STATS");
    return kept;
}();

class GatewayStopTest : public DatabaseTest {
protected:
    // This process's waits for SQLite's write lock so far (those of its first
    // 16 threads that write: enough for one run of this file's tests).
    static quint64 LockWaits()
    {
        quint64 waits = 0;
        const QDir folder(LockFiguresFolder().path());
        for (const QString& file : folder.entryList({QStringLiteral("*.stats")}, QDir::Files))
            for (const writestats::ThreadFigures& thread : writestats::read(folder.filePath(file)))
                waits += thread.values[writestats::LockWaits];
        return waits;
    }

    // A mail stored before anything is held: the gateway's writer has made
    // its connection then (whose set-up takes SQLite's write lock too), so
    // a wait for the lock after this is a mail's.
    void StoreAFirstMail(quint16 port)
    {
        ASSERT_TRUE(kLockWaitsKept);
        LoopClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_NO_FATAL_FAILURE(SendMail(client));
        const std::optional<QByteArray> answer = client.ReadLine(20000);
        ASSERT_TRUE(answer.has_value() && answer->startsWith("250")) << answer.value_or("none").toStdString();
    }

    // Until the gateway's writer waits for the held table: it has taken the
    // mail then, and a stop waits for its commit.
    bool WaitForTheWriterToWait(quint64 lockWaitsBefore)
    {
        return SpinUntil(
            [&] {
                if (isSQLite())
                    return LockWaits() > lockWaitsBefore;
                return scalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = "
                                             "'gwqueue'::regclass"))
                           .toInt()
                       > 0;
            },
            20000);
    }

    // Holds the gateway items' table so that the gateway's writer waits.
    void HoldTheTable()
    {
        if (isSQLite()) {
            exec(QStringLiteral("BEGIN EXCLUSIVE"));
        } else {
            exec(QStringLiteral("BEGIN"));
            exec(QStringLiteral("LOCK TABLE GWQueue IN ACCESS EXCLUSIVE MODE"));
        }
    }
    void LetTheTableGo() { exec(QStringLiteral("COMMIT")); }

    // Without running this thread's event loop, so that the writer's answer
    // stays queued behind whatever comes next.
    bool WaitForRowsWithoutTheLoop(qint64 rows)
    {
        QDeadlineTimer deadline(10000);
        while (rowCount(QStringLiteral("GWQueue")) < rows) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        // The writer posts its answer just after the commit.
        QThread::msleep(100);
        return true;
    }

    PortwaySettings Settings()
    {
        PortwaySettings settings;
        settings.DomainName = QStringLiteral("tessel.domain");
        settings.SMTPSvrPort = FreePort(20000);
        settings.POP3SvrPort = FreePort(quint16(settings.SMTPSvrPort + 1));
        settings.LogMode = 2; // the received mail is logged when answered
        return settings;
    }

    // Sends one mail up to its final dot; the answer is left unread.
    static void SendMail(LoopClient& client)
    {
        const QList<QByteArray> lines = {"HELO client.example.org", "MAIL FROM:<sender@example.org>",
                                         "RCPT TO:<user@tessel.domain>", "DATA"};
        ASSERT_TRUE(client.ReadLine().has_value()); // greeting
        for (const QByteArray& line : lines) {
            client.Send(line + "\r\n");
            const std::optional<QByteArray> reply = client.ReadLine();
            ASSERT_TRUE(reply.has_value()) << line.toStdString();
            ASSERT_FALSE(reply->startsWith('4') || reply->startsWith('5')) << reply->toStdString();
        }
        client.Send("Subject: Hello\r\n\r\nBody\r\n.\r\n");
    }
};

TEST_P(GatewayStopTest, AReleaseWhileAMailIsCommittedAnswersItAndLogsNothingAfterwards)
{
    for (const bool committedBeforeTheRelease : {true, false}) {
        SCOPED_TRACE(committedBeforeTheRelease ? "committed before the release" : "committed during the release");
        exec(QStringLiteral("DELETE FROM GWQueue"));
        // Stands for the owner's log: gone with the owner.
        auto owner = std::make_shared<QStringList>();
        std::weak_ptr<QStringList> ownerLog = owner;
        QStringList afterRelease;
        auto* gateway = new Portway([ownerLog, &afterRelease](const QString&, qint32, const QString&,
                                                              const QString& message) {
            if (auto log = ownerLog.lock())
                log->append(message);
            else
                afterRelease.append(message);
        });
        const PortwaySettings settings = Settings();
        ASSERT_TRUE(gateway->Start(settings));

        ASSERT_NO_FATAL_FAILURE(StoreAFirstMail(quint16(settings.SMTPSvrPort)));
        exec(QStringLiteral("DELETE FROM GWQueue"));
        const quint64 lockWaitsBefore = LockWaits();
        HoldTheTable();
        LoopClient client;
        ASSERT_TRUE(client.Connect(quint16(settings.SMTPSvrPort)));
        ASSERT_NO_FATAL_FAILURE(SendMail(client));
        ASSERT_TRUE(WaitForTheWriterToWait(lockWaitsBefore));
        // The next mail, sent ahead: the session reads it once the first is answered.
        client.Send("MAIL FROM:<sender@example.org>\r\nRCPT TO:<user@tessel.domain>\r\nDATA\r\n"
                    "Subject: Second\r\n\r\nBody\r\n.\r\n");
        ASSERT_TRUE(client.WaitUntilServerRead());
        LetTheTableGo();
        if (committedBeforeTheRelease) {
            ASSERT_TRUE(WaitForRowsWithoutTheLoop(1));
        }

        QPointer<Portway> released = gateway;
        gateway->Release();
        owner.reset();
        // What was posted before the release runs first, as in a running
        // loop; deferred deletes are not run by a loop that is not running.
        QCoreApplication::processEvents();
        EXPECT_TRUE(SpinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return released.isNull();
        }));

        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
        EXPECT_TRUE(afterRelease.isEmpty()) << afterRelease.join(u'\n').toStdString();
        const std::optional<QByteArray> answer = client.ReadLine();
        ASSERT_TRUE(answer.has_value()) << "the client got no answer for its committed mail";
        EXPECT_TRUE(answer->startsWith("250")) << answer->toStdString();
        // The second is refused, not taken without an answer.
        QByteArrayList rest;
        while (const std::optional<QByteArray> line = client.ReadLine(2000))
            rest << *line;
        ASSERT_EQ(rest.size(), 4) << rest.join(" | ").toStdString();
        EXPECT_TRUE(rest.last().startsWith("451")) << rest.join(" | ").toStdString();
    }
}

// The service object goes at once when its Router is gone, while the
// gateway it started goes only at the event loop: a commit answered then
// must not reach the service. Under the sanitizers the fault shows as a use
// of freed memory.
TEST_P(GatewayStopTest, AServiceEndedWhileAMailIsCommittedLeavesNothingToRunAgainstIt)
{
    const PortwaySettings settings = Settings();
    const auto write = [](const QString& key, const QString& name, const QString& value) {
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value), 0);
    };
    write(PortwaySettings::Key(), QStringLiteral("SMTPSvrPort"), QString::number(settings.SMTPSvrPort));
    write(PortwaySettings::Key(), QStringLiteral("POP3SvrPort"), QString::number(settings.POP3SvrPort));
    write(PortwaySettings::Key(), QStringLiteral("DomainName"), settings.DomainName);
    write(QStringLiteral("Software\\Quillon\\TesselServer\\Logging"), QStringLiteral("LogMode"),
          QStringLiteral("2"));

    auto service = std::make_unique<PortwayService>();
    QCborArray none;
    ASSERT_TRUE(service->invoke(QStringLiteral("StartService"), none).toBool());
    HoldTheTable();
    LoopClient client;
    ASSERT_TRUE(client.Connect(quint16(settings.SMTPSvrPort)));
    ASSERT_NO_FATAL_FAILURE(SendMail(client));
    SpinFor(300);
    LetTheTableGo();
    ASSERT_TRUE(WaitForRowsWithoutTheLoop(1));

    service.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SpinFor(200);

    const std::optional<QByteArray> answer = client.ReadLine();
    ASSERT_TRUE(answer.has_value()) << "the client got no answer for its committed mail";
    EXPECT_TRUE(answer->startsWith("250")) << answer->toStdString();
}

TESSEL_ON_BOTH_DATABASES(GatewayStopTest);

} // namespace
} // namespace tessel::test
