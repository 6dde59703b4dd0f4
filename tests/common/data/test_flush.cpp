// Batches whose commit does not wait for the disk (DataBatch::Flush::Later).
#include "common/data/dbfixture.h"
#include "common/data/gwitemtest.h"
#include "common/data/synccount.h"
#include "platform/data/logflush.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tessel::test {
namespace {

using Writes = DataBatch::Writes;
constexpr DataBatch::Flush kLater = DataBatch::Flush::Later;

class Flush : public GWItemTest {
protected:
    Flush() : GWItemTest(200) {}

    void SetUp() override
    {
        synccount::install();
        GWItemTest::SetUp();
    }

    int logSyncs() { return synccount::logSyncs(home::databasePath()); }

    QString commitSetting()
    {
        const RecordSetPtr rows = dh->EvaluateSQL(QStringLiteral("SELECT current_setting('synchronous_commit')"));
        return rows && rows->IsOpen() && rows->RecordCount() == 1 ? rows->Field(0).toString() : QStringLiteral("?");
    }

    // A refused write, for a batch whose writes sent ahead then fail.
    void refuseBob()
    {
        exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoBob BEFORE INSERT ON GWQueue "
                                         "WHEN NEW.ToAddress = 'bob@tessel.domain' BEGIN SELECT RAISE(ABORT, 'no bob'); END")
                        : QStringLiteral("ALTER TABLE GWQueue ADD CONSTRAINT NoBob CHECK (ToAddress <> 'bob@tessel.domain') "
                                         "NOT VALID"));
    }
};

// However a batch without a flush ends, its commit (if any) waits for no
// flush, and the connection's next transaction, a batch or a call on its
// own, flushes as every other one does. On SQLite the flushes of the log are
// counted; on PostgreSQL the setting is read inside each transaction.
TEST_P(Flush, OnlyTheBatchThatAsksForItCommitsWithoutAFlush)
{
    refuseBob(); // on SQLite also the log's first write, whose header is flushed
    // The connection opens with the handler's short wait for the write lock.
    ASSERT_TRUE(dh->GetGWItems(QStringLiteral("I")));
    int item = 0;
    const auto next = [&item] { return QStringLiteral("user%1@tessel.domain").arg(++item); };
    const auto settingIs = [this](const char* setting) {
        if (!isSQLite()) {
            EXPECT_EQ(commitSetting().toStdString(), setting);
        }
    };
    struct Case {
        const char* name;
        std::function<void()> work;
        qint64 rowsKept;
        bool sqliteOnly = false;
    };
    const Case cases[] = {
        {"committed",
         [&] {
             DataBatch batch(QString(), {}, Writes::Immediate, kLater);
             ASSERT_TRUE(writeItem(next()));
             settingIs("off");
             batch.Commit();
         },
         1},
        {"committed with its writes sent ahead",
         [&] {
             DataBatch batch(QString(), {}, Writes::Ahead, kLater);
             ASSERT_TRUE(writeItem(next()));
             ASSERT_TRUE(writeItem(next()));
             settingIs("off");
             batch.Commit();
         },
         2},
        {"rolled back",
         [&] {
             DataBatch batch(QString(), {}, Writes::Immediate, kLater);
             ASSERT_TRUE(writeItem(next()));
             settingIs("off");
         },
         0},
        {"its commit threw: a write sent ahead was refused",
         [&] {
             DataBatch batch(QString(), {}, Writes::Ahead, kLater);
             ASSERT_TRUE(writeItem(next()));
             settingIs("off");
             ASSERT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
             EXPECT_THROW(batch.Commit(), ComError);
         },
         0},
        {"it could not begin: another connection held the write lock",
         [&] {
             QSqlQuery hold(direct());
             ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
             EXPECT_THROW(DataBatch(QString(), {}, Writes::Immediate, kLater), ComError);
             ASSERT_TRUE(hold.exec(QStringLiteral("ROLLBACK")));
         },
         0, true},
    };
    const struct {
        const char* name;
        std::function<void()> write;
    } followers[] = {
        {"then a batch",
         [&] {
             DataBatch batch;
             settingIs("on");
             ASSERT_TRUE(writeItem(next()));
             batch.Commit();
         }},
        {"then a call on its own",
         [&] {
             ASSERT_TRUE(writeItem(next()));
             settingIs("on");
         }},
    };
    for (const auto& follower : followers) {
        for (const Case& c : cases) {
            if (c.sqliteOnly && !isSQLite())
                continue; // a PostgreSQL transaction takes no lock at its start
            SCOPED_TRACE(std::string(c.name) + ", " + follower.name);
            const qint64 rows = rowCount(QStringLiteral("GWQueue"));
            const int before = logSyncs();
            c.work();
            EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), rows + c.rowsKept);
            if (isSQLite()) {
                EXPECT_EQ(logSyncs(), before) << "the batch waited for the disk";
            }
            follower.write();
            EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), rows + c.rowsKept + 1);
            if (isSQLite()) {
                EXPECT_GT(logSyncs(), before) << "the write after it did not wait for the disk";
            }
        }
    }
}

// A process killed right after such a commit loses nothing of it: the work
// is with the system, which writes it to disk in its own time.
TEST_P(Flush, ACommitWithoutAFlushOutlivesAKilledProcess)
{
    exec(QStringLiteral("DELETE FROM GWQueue")); // the log's first write, on SQLite
    QProcess writer;
    writer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/batch_writer"),
                 {QStringLiteral("carol@tessel.domain")});
    QByteArray said;
    while (!said.contains("committed\n") && writer.waitForReadyRead(30000))
        said += writer.readAllStandardOutput();
    ASSERT_TRUE(said.contains("committed\n")) << writer.readAllStandardError().toStdString();
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(30000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE ToAddress = 'carol@tessel.domain'")).toInt(),
              1);
    const RecordSetPtr rows = dh->GetGWItems(QStringLiteral("I"));
    ASSERT_TRUE(rows && rows->IsOpen());
    EXPECT_EQ(rows->RecordCount(), 1) << "a connection opened after the kill";
}

// The log's flush puts on disk what the commits without a flush left
// there, those of another connection too; one the disk refuses is reported
// and loses nothing, and the next one takes it. On PostgreSQL the server
// flushes such commits itself: the call does nothing.
TEST_P(Flush, TheLogFlushTakesEveryConnectionsCommitsWithoutAFlush)
{
    exec(QStringLiteral("DELETE FROM GWQueue")); // the log's first write, on SQLite
    ASSERT_TRUE(dh->GetGWItems(QStringLiteral("I"))); // this thread's connection, as a service's base loop has
    const auto commitWithoutFlush = [this](const QString& to) {
        DataBatch batch(QString(), {}, Writes::Immediate, kLater);
        ASSERT_TRUE(writeItem(to));
        batch.Commit();
    };
    const auto onAnotherThread = [](const std::function<void()>& work) {
        std::thread other([&] {
            work();
            SqlDataAccess::CloseCachedConnections();
        });
        other.join();
    };
    const auto flush = [] { ASSERT_NO_THROW(flushDatabaseLog()); };
    const struct {
        const char* name;
        std::function<void()> commit;
        std::function<void()> flush;
    } cases[] = {
        {"this thread's commit", [&] { commitWithoutFlush(QStringLiteral("dave@tessel.domain")); }, flush},
        {"another thread's commit, on its own connection",
         [&] { onAnotherThread([&] { commitWithoutFlush(QStringLiteral("erin@tessel.domain")); }); }, flush},
        {"flushed from a thread that has read nothing yet",
         [&] { commitWithoutFlush(QStringLiteral("gina@tessel.domain")); }, [&] { onAnotherThread(flush); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = logSyncs();
        c.commit();
        if (isSQLite()) {
            ASSERT_EQ(logSyncs(), before) << "the commit waited for the disk";
        }
        c.flush();
        if (isSQLite()) {
            EXPECT_EQ(logSyncs(), before + 1) << "the log was not flushed";
        }
    }
    if (!isSQLite())
        return;
    commitWithoutFlush(QStringLiteral("frank@tessel.domain"));
    const int before = logSyncs();
    synccount::failSyncs(1);
    EXPECT_THROW(flushDatabaseLog(), ComError);
    EXPECT_EQ(logSyncs(), before + 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE ToAddress = 'frank@tessel.domain'")).toInt(),
              1);
    ASSERT_NO_THROW(flushDatabaseLog());
    EXPECT_EQ(logSyncs(), before + 2);
}

TESSEL_ON_BOTH_DATABASES(Flush);

} // namespace
} // namespace tessel::test
