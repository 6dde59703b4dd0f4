// Received messages that arrive together share one commit, on both databases.
#include "common/data/commitcount.h"
#include "common/data/synccount.h"
#include "portway/groupstore.h"
#include "portway/walspacing.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "portway/refusecommits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tessel::test {
namespace {

class GroupStoreTest : public CommitCountingTest {
protected:
    QStringList logged;
    std::unique_ptr<GroupStore> store;
    // The writer's own commits, on SQLite (its connection is not this thread's).
    struct WriterCommits {
        std::atomic<qint64> count{0};
        // While set, a commit waits in the writer until it is cleared.
        std::atomic<bool> held{false};
        std::atomic<bool> waiting{false};
    } writerCommits;

    void SetUp() override
    {
        synccount::install(); // before the connections open
        DatabaseTest::SetUp();
        store = std::make_unique<GroupStore>(
            [this](QString&) {
                auto data = makeHandler(1000);
                if (isSQLite()) {
                    bool reused = false;
                    PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 1000, reused);
                    sqlite3_commit_hook(*static_cast<sqlite3**>(conn.db.driver()->handle().data()), &countCommit,
                                        &writerCommits);
                }
                return data;
            },
            [this](qint32, const QString& message) { logged.append(message); });
    }
    void TearDown() override
    {
        store.reset();
        DatabaseTest::TearDown();
    }

    static int countCommit(void* counter)
    {
        auto& commits = *static_cast<WriterCommits*>(counter);
        commits.waiting = true;
        while (commits.held)
            std::this_thread::yield();
        commits.waiting = false;
        ++commits.count;
        return 0;
    }

    // Counted by the database, not by the store's own counter.
    qint64 committedTransactions()
    {
        return isSQLite() ? writerCommits.count.load() : transactionsCommittedTo(QStringLiteral("GWQueue"));
    }

    // Hands the mail over, answers counted in answered.
    void handOver(const ReceivedMail& mail, QList<bool>& answered)
    {
        store->Store(mail, [&answered](bool stored) { answered.append(stored); });
    }

    static ReceivedMail mail(const QString& to)
    {
        return ReceivedMail{QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("127.0.0.1"), QString(),
                            QStringLiteral("Windows-1252"), QStringLiteral("sender@example.org"),
                            QStringLiteral("Sender"), to, QStringLiteral("Subject"), QStringLiteral("Body")};
    }

    // Hands the messages over as sessions finishing at the same moment do,
    // and waits for every answer.
    QList<bool> storeTogether(const QList<ReceivedMail>& mails)
    {
        QList<int> answers(mails.size(), 0); // 1 stored, -1 refused
        for (qsizetype i = 0; i < mails.size(); ++i)
            store->Store(mails[i], [&answers, i](bool stored) {
                EXPECT_EQ(answers[i], 0) << "answered twice";
                answers[i] = stored ? 1 : -1;
            });
        QDeadlineTimer deadline(20000);
        while (answers.contains(0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_FALSE(answers.contains(0)) << "not every message was answered";
        QList<bool> results;
        for (int answer : answers)
            results.append(answer > 0);
        return results;
    }
};

TEST_P(GroupStoreTest, MessagesHandedOverTogetherShareOneCommit)
{
    const qint64 before = committedTransactions();
    const QList<bool> results = storeTogether({mail(QStringLiteral("a@tessel.domain")),
                                               mail(QStringLiteral("b@tessel.domain")),
                                               mail(QStringLiteral("c@tessel.domain"))});
    EXPECT_EQ(results, QList<bool>({true, true, true}));
    EXPECT_EQ(store->Commits(), 1);
    EXPECT_EQ(store->MessagesCommitted(), 3);
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 3);
    // Counted by the database, not by the store's own counter.
    EXPECT_EQ(committedTransactions() - before, 1);

    // A message on its own is stored on its own.
    EXPECT_EQ(storeTogether({mail(QStringLiteral("d@tessel.domain"))}), QList<bool>({true}));
    EXPECT_EQ(store->Commits(), 2);
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 4);
    EXPECT_EQ(committedTransactions() - before, 2);
}

// The sender is told a message is stored only once it survives a power cut.
TEST_P(GroupStoreTest, AMessageIsOnDiskBeforeItIsAnswered)
{
    if (!isSQLite())
        GTEST_SKIP() << "the flushes are counted below SQLite";
    exec(QStringLiteral("DELETE FROM GWQueue")); // the log's first write, whose header is flushed
    const int before = synccount::logSyncs(home::databasePath());
    int syncsAtAnswer = -1;
    store->Store(mail(QStringLiteral("a@tessel.domain")), [&](bool stored) {
        EXPECT_TRUE(stored);
        syncsAtAnswer = synccount::logSyncs(home::databasePath());
    });
    QDeadlineTimer deadline(20000);
    while (syncsAtAnswer < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GT(syncsAtAnswer, before);
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
}

TEST_P(GroupStoreTest, MessagesHandedOverDuringACommitShareTheNextOne)
{
    if (!isSQLite())
        GTEST_SKIP() << "the commit is held through SQLite's commit hook";
    const qint64 before = committedTransactions();
    QList<bool> answered;
    writerCommits.held = true;
    handOver(mail(QStringLiteral("a@tessel.domain")), answered);
    QDeadlineTimer deadline(20000);
    while (!writerCommits.waiting && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(writerCommits.waiting) << "the first message's commit never began";
    // Two sessions finishing in two turns of the loop while the disk is busy.
    handOver(mail(QStringLiteral("b@tessel.domain")), answered);
    runQueuedEvents();
    handOver(mail(QStringLiteral("c@tessel.domain")), answered);
    runQueuedEvents();
    EXPECT_TRUE(answered.isEmpty()) << "answered before the commit ended";
    writerCommits.held = false;
    while (answered.size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(answered, QList<bool>({true, true, true}));
    EXPECT_EQ(committedTransactions() - before, 2) << "the two that waited were committed together";
    EXPECT_EQ(store->MessagesCommitted(), 3);
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 3);
}

// A client that never got its "250" (the gateway was killed between the
// commit and the reply) sends the mail again, with the same Message-ID. The
// kill tests show the race; this is its state, made directly.
TEST_P(GroupStoreTest, AMailSentAgainIsStoredOnce)
{
    ReceivedMail first = mail(QStringLiteral("a@tessel.domain"));
    first.MsgID = QStringLiteral("<20261214100000.1@example.org>");
    ASSERT_EQ(storeTogether({first}), QList<bool>({true}));
    EXPECT_EQ(storeTogether({first}), QList<bool>({true})) << "sent again while still queued";
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);

    // The rules host converts it and removes the item; then it comes again.
    exec(QStringLiteral("DELETE FROM GWQueue"));
    EXPECT_EQ(storeTogether({first}), QList<bool>({true})) << "sent again once handled";
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);

    // The same Message-ID to other recipients or from another sender is
    // another transaction's mail; mail without one is always stored.
    ReceivedMail others = first;
    others.ToAddress = QStringLiteral("b@tessel.domain");
    ReceivedMail otherSender = first;
    otherSender.FromAddress = QStringLiteral("someone@example.org");
    const ReceivedMail noId = mail(QStringLiteral("a@tessel.domain"));
    EXPECT_EQ(storeTogether({others, otherSender, noId, noId}), QList<bool>({true, true, true, true}));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT MessageID) FROM GWQueue")).toLongLong(), 3)
        << "each mail without a Message-ID gets an id of its own";
}

// Each mail of a group that could be written is committed and answered
// stored, however many of the others failed; only the failed are refused.
TEST_P(GroupStoreTest, AMessageThatCannotBeWrittenIsRefusedAlone)
{
    // Longer than the recipient field may be.
    const QString tooLong = QString(5000, u'x') + QStringLiteral("@tessel.domain");
    const QList<QList<bool>> cases = {{true, false, true}, {false, true, false}};
    for (const QList<bool>& writable : cases) {
        SCOPED_TRACE(::testing::PrintToString(writable));
        exec(QStringLiteral("DELETE FROM GWQueue"));
        logged.clear();
        QList<ReceivedMail> mails;
        for (qsizetype i = 0; i < writable.size(); ++i)
            mails.append(mail(writable[i] ? QStringLiteral("r%1@tessel.domain").arg(i) : tooLong));
        EXPECT_EQ(storeTogether(mails), writable);
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), writable.count(true)) << "every mail answered stored is kept";
        EXPECT_EQ(logged.filter(QStringLiteral("was not stored and was refused")).size(), writable.count(false))
            << logged.join(u'\n').toStdString();
    }
}

TEST_P(GroupStoreTest, AFailedCommitRefusesEveryMessageOfTheGroup)
{
    // Refuses, at commit time only, any transaction that added an item.
    for (const QString& sql : RefuseGWQueueCommits(backend() == Backend::PostgreSQL, QStringLiteral("INSERT")))
        exec(sql);
    const QList<bool> results =
        storeTogether({mail(QStringLiteral("a@tessel.domain")), mail(QStringLiteral("b@tessel.domain"))});
    EXPECT_EQ(results, QList<bool>({false, false}));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    EXPECT_EQ(store->Commits(), 0);
    EXPECT_EQ(logged.filter(QStringLiteral("the commit failed")).size(), 1) << logged.join(u'\n').toStdString();
    EXPECT_EQ(logged.filter(QStringLiteral("was not stored and was refused")).size(), 2);
}

TEST_P(GroupStoreTest, TheRulesHostIsWokenOnceTheMessagesAreCommittedAndNotForAFailedCommit)
{
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    wake::Listener rulesHost(wake::Program::RulesHost);
    QString error;
    ASSERT_TRUE(rulesHost.listen(error)) << error.toStdString();
    QList<qint64> storedAtWake;
    QObject::connect(&rulesHost, &wake::Listener::woken,
                     [&] { storedAtWake.append(rowCount(QStringLiteral("GWQueue"))); });

    for (const QString& sql : RefuseGWQueueCommits(backend() == Backend::PostgreSQL, QStringLiteral("INSERT")))
        exec(sql);
    EXPECT_EQ(storeTogether({mail(QStringLiteral("a@tessel.domain")), mail(QStringLiteral("b@tessel.domain"))}),
              QList<bool>({false, false}));
    runQueuedEvents();
    EXPECT_TRUE(storedAtWake.isEmpty()) << "nothing was stored, nobody is woken";

    exec(AcceptGWQueueCommits(backend() == Backend::PostgreSQL));
    EXPECT_EQ(storeTogether({mail(QStringLiteral("a@tessel.domain")), mail(QStringLiteral("b@tessel.domain"))}),
              QList<bool>({true, true}));
    runQueuedEvents();
    EXPECT_EQ(storedAtWake, QList<qint64>({2})) << "one wake-up for the group, after its commit";
}

// The writer may reply to a stored message's client itself, right after the
// commit: this thread is then not woken for the answer, which it gives when
// it wakes for anything else. A reply the writer could not send, or a
// message not stored, wakes this thread as before; nothing is replied to
// before its commit or when the commit fails.
TEST_P(GroupStoreTest, TheWriterRepliesToAStoredMessagesClientAndThisThreadFollowsWhenItWakes)
{
    struct Case {
        const char* name;
        bool commitFails;
        bool replyGoes;
    };
    for (const Case& c : {Case{"replied by the writer", false, true}, Case{"the reply did not go", false, false},
                          Case{"the commit failed", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.commitFails)
            for (const QString& sql : RefuseGWQueueCommits(backend() == Backend::PostgreSQL, QStringLiteral("INSERT")))
                exec(sql);
        const qint64 before = rowCount(QStringLiteral("GWQueue"));
        const qint64 commitsBefore = writerCommits.count;
        std::atomic<int> replies{0};
        std::atomic<qint64> commitsAtReply{-1};
        QList<bool> answered;
        store->Store(
            mail(QStringLiteral("a@tessel.domain")), [&answered](bool stored) { answered.append(stored); },
            [&, this] {
                commitsAtReply = writerCommits.count.load();
                ++replies;
                return c.replyGoes;
            });
        // The hand-over's turn of the loop; from here on posted events
        // only, and nothing wakes this thread's loop.
        QCoreApplication::processEvents();
        QDeadlineTimer deadline(20000);
        while (answered.isEmpty() && replies == 0 && !deadline.hasExpired()) {
            QCoreApplication::sendPostedEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (c.commitFails) {
            // Refused through the wake-up, the client never told it was stored.
            EXPECT_EQ(answered, QList<bool>({false}));
            EXPECT_EQ(replies.load(), 0);
            EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), before);
            continue;
        }
        ASSERT_EQ(replies.load(), 1);
        if (isSQLite()) {
            EXPECT_GT(commitsAtReply.load(), commitsBefore) << "replied before the commit";
        }
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), before + 1);
        // Where the reply went, nothing wakes this thread for a while; where
        // it did not, the writer's wake-up comes, however late it is.
        const QDeadlineTimer grace = c.replyGoes ? QDeadlineTimer(300) : deadline;
        while (answered.isEmpty() && !grace.hasExpired() && !deadline.hasExpired()) {
            QCoreApplication::sendPostedEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (c.replyGoes)
            EXPECT_TRUE(answered.isEmpty()) << "this thread was woken for a client that has its reply";
        else
            EXPECT_EQ(answered, QList<bool>({true})) << "a client without its reply must not wait";
        // Any wake-up of this thread gives the answer.
        QCoreApplication::processEvents();
        EXPECT_EQ(answered, QList<bool>({true}));
        EXPECT_EQ(replies.load(), 1);
    }
}

// The database does not take the message (its path stalled; here its table
// is held): the client hears "not stored" while the database still waits,
// and the message is not stored afterwards either, so it cannot go out
// while its client sends it again.
TEST_P(GroupStoreTest, AMessageTheDatabaseDoesNotTakeInTimeIsRefusedAndNotStoredLater)
{
    GroupStore late([this](QString&) { return makeHandler(30000); },
                    [this](qint32, const QString& message) { logged.append(message); }, nullptr, 300);
    if (isSQLite()) {
        exec(QStringLiteral("BEGIN EXCLUSIVE"));
    } else {
        exec(QStringLiteral("BEGIN"));
        exec(QStringLiteral("LOCK TABLE GWQueue IN ACCESS EXCLUSIVE MODE"));
    }
    QList<bool> answered;
    late.Store(mail(QStringLiteral("a@tessel.domain")), [&answered](bool stored) { answered.append(stored); });
    QDeadlineTimer deadline(20000);
    while (answered.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(answered, QList<bool>({false})) << "no answer while the database was held";
    exec(QStringLiteral("COMMIT"));

    // The writer gets through now; what it wrote is undone.
    late.Finish(20000);
    EXPECT_EQ(answered, QList<bool>({false})) << "answered twice";
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    EXPECT_EQ(logged.filter(QStringLiteral("did not take it within")).size(), 1) << logged.join(u'\n').toStdString();

    // The next one, with the database free, is stored.
    answered.clear();
    late.Store(mail(QStringLiteral("b@tessel.domain")), [&answered](bool stored) { answered.append(stored); });
    while (answered.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(answered, QList<bool>({true}));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
}

// The answer's bound does not cut short a commit under way (the path went
// silent inside it): the message is answered with the commit's outcome once
// it ends, past the bound. Refused then, a stored mail's client would hear
// "not stored" and send it again.
TEST_P(GroupStoreTest, AMessageWhoseCommitIsUnderWayAtTheBoundIsAnsweredWithItsOutcome)
{
    if (!isSQLite())
        GTEST_SKIP() << "the commit is held through SQLite's commit hook";
    // The commit must begin inside the bound, on a loaded machine too.
    constexpr int boundMs = 1000;
    GroupStore bounded(
        [this](QString&) {
            auto data = makeHandler(1000);
            bool reused = false;
            PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 1000, reused);
            sqlite3_commit_hook(*static_cast<sqlite3**>(conn.db.driver()->handle().data()), &countCommit,
                                &writerCommits);
            return data;
        },
        [this](qint32, const QString& message) { logged.append(message); }, nullptr, boundMs);
    QList<bool> answered;
    QDeadlineTimer deadline(20000);
    // A writer that has set itself up: its set-up is no part of the bound's test.
    bounded.Store(mail(QStringLiteral("first@tessel.domain")), [&answered](bool stored) { answered.append(stored); });
    while (answered.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(answered, QList<bool>({true})) << logged.join(u'\n').toStdString();
    answered.clear();
    writerCommits.held = true;
    bounded.Store(mail(QStringLiteral("a@tessel.domain")), [&answered](bool stored) { answered.append(stored); });
    while (!writerCommits.waiting && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(writerCommits.waiting) << "the message's commit never began";
    // Past the bound, with the commit still held.
    const QDeadlineTimer pastTheBound(2 * boundMs);
    while (!pastTheBound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    runQueuedEvents();
    EXPECT_TRUE(answered.isEmpty()) << "answered while its commit was under way";
    writerCommits.held = false;
    while (answered.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    runQueuedEvents();
    EXPECT_EQ(answered, QList<bool>({true}));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
    EXPECT_TRUE(logged.filter(QStringLiteral("refused to the client")).isEmpty()) << logged.join(u'\n').toStdString();
}

// The gateway's writer: its connection, the one its data handler stores
// through, checkpoints the log at the gateway's own mark.
TEST_P(GroupStoreTest, TheWritersConnectionCheckpointsAtTheGatewaysMark)
{
    std::atomic<int> mark{-1};
    QString problem = QStringLiteral("not started");
    GroupStore writer(
        [&mark, &problem](QString&) {
            auto data = std::make_unique<DataHandler>();
            problem = SpaceWalCheckpoints();
            bool reused = false;
            PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
            QSqlQuery query(conn.db);
            if (conn.sqlite && query.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) && query.next())
                mark = query.value(0).toInt();
            return data;
        },
        [this](qint32, const QString& message) { logged.append(message); });
    bool answered = false, stored = false;
    writer.Store(mail(QStringLiteral("a@tessel.domain")), [&](bool result) { answered = true, stored = result; });
    QDeadlineTimer deadline(20000);
    while (!answered && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(stored) << logged.join(u'\n').toStdString();
    EXPECT_EQ(mark.load(), isSQLite() ? kWalCheckpointPages : -1);
    // ... and has laid the log out to that length.
    EXPECT_EQ(problem, QString());
    if (isSQLite()) {
        EXPECT_GE(QFileInfo(resolveConnection(QString()).path + QStringLiteral("-wal")).size(),
                  WalBytesAtMark(4096));
    }
}

// What the writer's set-up could not do reaches the log, from this thread.
TEST_P(GroupStoreTest, TheWritersSetUpNoteIsLogged)
{
    GroupStore writer(
        [this](QString& note) {
            note = QStringLiteral("the log was not laid out");
            return makeHandler(1000);
        },
        [this](qint32, const QString& message) { logged.append(message); });
    QDeadlineTimer deadline(20000);
    while (!logged.contains(QStringLiteral("the log was not laid out")) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(logged, QStringList({QStringLiteral("the log was not laid out")}));
}

// The log laid out to its full length between two commits: what is
// committed before and after is still found by a reader that has only the
// files to go by (as after a crash). The zeros past the last commit end the
// log rather than hide or spoil any of it.
TEST_P(GroupStoreTest, TheLaidOutLogKeepsEveryCommitReadable)
{
    if (!isSQLite())
        GTEST_SKIP() << "a write-ahead log is SQLite's";
    const QString database = resolveConnection(QString()).path;
    EXPECT_EQ(storeTogether({mail(QStringLiteral("a@tessel.domain"))}), QList<bool>({true}));
    bool reused = false;
    PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
    ASSERT_TRUE(conn.sqlite);
    EXPECT_EQ(GrowWal(conn.sqlite), QString());
    EXPECT_GE(QFileInfo(database + QStringLiteral("-wal")).size(), WalBytesAtMark(4096));
    EXPECT_EQ(storeTogether({mail(QStringLiteral("b@tessel.domain"))}), QList<bool>({true}));

    // The files as a crash would leave them, without the shared index.
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    const QString copied = copy.filePath(QStringLiteral("copy.db"));
    ASSERT_TRUE(QFile::copy(database, copied));
    ASSERT_TRUE(QFile::copy(database + QStringLiteral("-wal"), copied + QStringLiteral("-wal")));
    qint64 found = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("recovered"));
        db.setDatabaseName(copied);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE ToAddress IN "
                                      "('a@tessel.domain', 'b@tessel.domain')"))
            && query.next())
            found = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("recovered"));
    EXPECT_EQ(found, 2);
}

TESSEL_ON_BOTH_DATABASES(GroupStoreTest);

} // namespace
} // namespace tessel::test
