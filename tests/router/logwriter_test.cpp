// The log writer: the text file, the database event log (one commit a turn
// of the event loop), the display report, and errors by mail (to aiosmtpd on
// loopback) and by SMS (queued), on SQLite and PostgreSQL; the settings it
// reads.
#include "common/data/dbfixture.h"
#include "common/data/synccount.h"
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "log/logwriter.h"
#include "platform/data/sqldataaccess.h"
#include "platform/data/writestats.h"
#include "platform/log/logfile.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "portway/upstream.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

namespace tessel::test {
namespace {

// The data layer counts this process's SQLite commits in a file of this
// folder. It decides once per process whether to, so the switch is set before
// any test runs, and taken away again before any child process inherits it.
const QTemporaryDir& CommitFiguresFolder()
{
    static const QTemporaryDir folder;
    return folder;
}
const bool kCommitFiguresKept = [] {
    qputenv("TESSEL_BENCH_DATA_STATS", QFile::encodeName(CommitFiguresFolder().path()));
    const bool kept = writestats::enabled();
    qunsetenv("TESSEL_BENCH_DATA_STATS");
    return kept;
}();

class LogWriterTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        synccount::install(); // before the connections open
        DatabaseTest::SetUp();
    }

    UpstreamSmtp upstream;
    quint16& port = upstream.port;

    void StartUpstream() { ASSERT_NO_FATAL_FAILURE(upstream.Start()); }
    QList<QJsonObject> Mails() const { return upstream.Messages(); }

    logging::LoggingSettings ErrorSettings() const
    {
        logging::LoggingSettings settings;
        settings.Console = false;
        settings.SystemLog = false;
        settings.Database = false;
        settings.Mail = true;
        settings.Dropbay = QStringLiteral("127.0.0.1");
        settings.SMTPPort = port;
        settings.SMTPSendTo = QStringLiteral("admin@example.org");
        settings.Sms = true;
        settings.SMSAddress = QStringLiteral("447700900123");
        return settings;
    }

    qint64 SmsCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")).toLongLong(); }

    static logging::LoggingSettings DatabaseOnly()
    {
        logging::LoggingSettings settings;
        settings.Console = false;
        settings.SystemLog = false;
        settings.Database = true;
        return settings;
    }

    // The commits of this process so far, as the data layer counts them: on
    // SQLite every commit, on PostgreSQL those of batches (a plain write there
    // counts none).
    qint64 Commits()
    {
        const writestats::Counter counter = isSQLite() ? writestats::Commits : writestats::BatchCommits;
        qint64 commits = 0;
        const QDir folder(CommitFiguresFolder().path());
        for (const QString& file : folder.entryList({QStringLiteral("*.stats")}, QDir::Files))
            for (const writestats::ThreadFigures& thread : writestats::read(folder.filePath(file)))
                commits += qint64(thread.values[counter]);
        return commits;
    }

    // The event log's messages in the order they were written.
    QStringList EventLogMessages()
    {
        QStringList messages;
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Event FROM EventLog ORDER BY EventID")));
        while (q.next())
            messages << q.value(0).toString();
        return messages;
    }

    // Lets the event loop end its turn until the event log holds COUNT rows.
    bool TurnUntilRows(qint64 count)
    {
        return SpinUntil([&] { return rowCount(QStringLiteral("EventLog")) >= count; }, 10000);
    }

    // Runs the event loop until one turn of it has ended. The writer, made
    // before, takes that end first: what it held has been tried then.
    static bool EndTurn()
    {
        int ends = 0;
        const QMetaObject::Connection counted = QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++ends; });
        const bool ended = SpinUntil([&] { return ends > 0; }, 10000);
        QObject::disconnect(counted);
        return ended;
    }

    static QStringList Numbered(const QString& prefix, int count)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << prefix + QString::number(i);
        return out;
    }

    static void Write(logging::LogWriter& writer, const QStringList& messages)
    {
        for (const QString& message : messages)
            writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 5, QStringLiteral("SMTP Server:"), message);
    }
};

// Errors that come together go out as one mail and one SMS; other entries
// never do, and nothing is sent twice.
TEST_P(LogWriterTest, ErrorsGoOutTogetherByMailAndBySms)
{
    StartUpstream();
    logging::LogWriter writer(ErrorSettings(), nullptr, std::chrono::milliseconds(100));
    const QString when = QStringLiteral("2026-12-14 10:00:00");
    writer.WriteEntry(when, 2, QStringLiteral("Router:"), QStringLiteral("Disk full"));
    writer.WriteEntry(when, 5, QStringLiteral("Router:"), QStringLiteral("Application started"));
    writer.WriteEntry(when, 3, QStringLiteral("Linkwell"), QStringLiteral("Queue stuck"));
    writer.WriteEntry(when, 4, QStringLiteral("Router:"), QStringLiteral("Only a warning"));
    ASSERT_TRUE(SpinUntil([&] { return Mails().size() == 1 && SmsCount() == 1; }, 20000))
        << Mails().size() << " mails, " << SmsCount() << " SMS";

    const QJsonObject mail = Mails().at(0);
    EXPECT_EQ(mail.value(QStringLiteral("to")).toVariant().toStringList(), QStringList{QStringLiteral("admin@example.org")});
    const QString data = mail.value(QStringLiteral("data")).toString();
    EXPECT_TRUE(data.contains(QStringLiteral("Subject: TesselServer: 2 error(s) logged"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("2026-12-14 10:00:00 (2) Router: Disk full")));
    EXPECT_TRUE(data.contains(QStringLiteral("2026-12-14 10:00:00 (3) Linkwell Queue stuck")));
    EXPECT_FALSE(data.contains(QStringLiteral("Application started")));
    EXPECT_FALSE(data.contains(QStringLiteral("Only a warning")));

    EXPECT_EQ(scalar(QStringLiteral("SELECT ToAddress FROM SMSQueue")).toString(), QStringLiteral("447700900123"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Direction FROM SMSQueue")).toString(), QStringLiteral("O"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Body FROM SMSQueue")).toString(),
              QStringLiteral("TesselServer: (+1 more) Router: Disk full"));

    // A later error is a mail and an SMS of its own.
    writer.WriteEntry(when, 1, QStringLiteral("Router:"), QStringLiteral("Database gone"));
    ASSERT_TRUE(SpinUntil([&] { return Mails().size() == 2 && SmsCount() == 2; }, 20000));
    const QString second = Mails().at(1).value(QStringLiteral("data")).toString();
    EXPECT_TRUE(second.contains(QStringLiteral("Database gone")));
    EXPECT_FALSE(second.contains(QStringLiteral("Disk full")));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(Mails().size(), 2);
    EXPECT_EQ(SmsCount(), 2);
}

// The queued SMS is the transport service's to send: it is woken, and finds
// the SMS there, rather than waiting for its next poll.
TEST_P(LogWriterTest, AnErrorSmsWakesTheTransportService)
{
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    wake::Listener transport(wake::Program::Transport);
    QString error;
    ASSERT_TRUE(transport.listen(error)) << error.toStdString();
    qint64 queuedWhenWoken = -1;
    QObject::connect(&transport, &wake::Listener::woken, [&] { queuedWhenWoken = SmsCount(); });
    logging::LoggingSettings settings = ErrorSettings();
    settings.Mail = false;
    logging::LogWriter writer(settings, nullptr, std::chrono::milliseconds(100));
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 2, QStringLiteral("Router:"), QStringLiteral("Disk full"));
    EXPECT_TRUE(SpinUntil([&] { return queuedWhenWoken >= 0; }, 20000));
    EXPECT_EQ(queuedWhenWoken, 1);
}

TEST_P(LogWriterTest, MailedErrorsWaitForTheServer)
{
    logging::LoggingSettings settings = ErrorSettings();
    settings.Sms = false;
    logging::LogWriter writer(settings, nullptr, std::chrono::milliseconds(100));
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 2, QStringLiteral("Router:"), QStringLiteral("Kept for later"));
    SpinUntil([] { return false; }, 500); // a few refused attempts
    StartUpstream();
    ASSERT_TRUE(SpinUntil([&] { return Mails().size() == 1; }, 20000));
    EXPECT_EQ(Mails().at(0).value(QStringLiteral("data")).toString().count(QStringLiteral("Kept for later")), 1);
    EXPECT_EQ(SmsCount(), 0);
}

TEST_P(LogWriterTest, AnSmsAddressThatIsNoNumberSendsNothing)
{
    logging::LoggingSettings settings = ErrorSettings();
    settings.Mail = false;
    settings.SMSAddress = QStringLiteral("07700 90012");
    logging::LogWriter writer(settings, nullptr, std::chrono::milliseconds(50));
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 1, QStringLiteral("Router:"), QStringLiteral("Lost?"));
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(SmsCount(), 0);
}

TEST_P(LogWriterTest, WritesTheFileTheEventLogAndReportsForDisplay)
{
    logging::LoggingSettings settings;
    settings.Console = false;
    settings.SystemLog = false;
    settings.File = true;
    settings.Database = true;
    settings.LogFile = home().filePath(QStringLiteral("Logs/router.log"));
    logging::LogWriter writer(settings);
    QStringList shown;
    QObject::connect(&writer, &logging::LogWriter::UpdateUI, [&](QString dt, int type, QString source, QString message) {
        shown << QStringLiteral("%1|%2|%3|%4").arg(dt).arg(type).arg(source, message);
    });
    const QString line = writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 4, QStringLiteral("Router:"),
                                           QStringLiteral("Disk\r\nlow"));
    EXPECT_EQ(line, QStringLiteral("2026-12-14 10:00:00 (4) Router: Disklow"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("2026-12-14 10:00:00|4|Router:|Disk\r\nlow")});
    ASSERT_TRUE(TurnUntilRows(1));

    QFile file(settings.LogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("2026-12-14 10:00:00 (4) Router: Disklow\n"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    QSqlQuery q(direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT EventType, Source, Event FROM EventLog")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 4);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Router:"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Disk\r\nlow"));
    EXPECT_FALSE(q.next());
}

TEST_P(LogWriterTest, AnUnreachableDatabaseLosesOnlyThatTarget)
{
    logging::LoggingSettings settings;
    settings.Console = false;
    settings.SystemLog = false;
    settings.File = true;
    settings.LogFile = home().filePath(QStringLiteral("router.log"));
    writeDatabaseSetting(QStringLiteral("ConMethod"), QStringLiteral("1"));
    writeDatabaseSetting(QStringLiteral("ODBSQLServer"), QStringLiteral("127.0.0.1:1"));
    logging::LogWriter writer(settings);
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 2, QStringLiteral("Router:"), QStringLiteral("still here"));
    QFile file(settings.LogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(SpinUntil([&] { return file.size() > 0; }, 10000));
    EXPECT_TRUE(file.readAll().contains("still here"));
}

// The lines of one turn reach the file together, in order, once the turn
// ends, or when the writer goes before it does.
TEST_P(LogWriterTest, TheLinesOfATurnGoToTheFileTogetherWhenItEnds)
{
    for (const bool writerGoesFirst : {false, true}) {
        SCOPED_TRACE(writerGoesFirst ? "the writer goes" : "the turn ends");
        logging::LoggingSettings settings;
        settings.Console = false;
        settings.SystemLog = false;
        settings.Database = false;
        settings.File = true;
        settings.LogFile = home().filePath(writerGoesFirst ? QStringLiteral("gone.log") : QStringLiteral("turn.log"));
        auto writer = std::make_unique<logging::LogWriter>(settings);
        const QStringList messages = Numbered(QStringLiteral("line "), 5);
        QByteArray expected;
        for (const QString& message : messages) {
            writer->WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 4, QStringLiteral("XML Client:"), message);
            expected += "2026-12-14 10:00:00 (4) XML Client: " + message.toUtf8() + '\n';
        }
        QFile file(settings.LogFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.size(), 0) << "written before the turn ended";
        if (writerGoesFirst)
            writer.reset();
        else
            ASSERT_TRUE(SpinUntil([&] { return file.size() > 0; }, 10000));
        EXPECT_EQ(file.readAll(), expected);
    }
}

// The entries of one turn of the event loop go to the event log in order in
// one commit; a turn that holds more than a commit takes goes in several.
TEST_P(LogWriterTest, TheEntriesOfATurnAreOneCommitInOrder)
{
    ASSERT_TRUE(kCommitFiguresKept);
    const struct {
        int entries;
        qint64 commits;
    } turns[] = {{5, 1}, {2 * logging::LogWriter::kHeldAtMost + 50, 3}};
    logging::LogWriter writer(DatabaseOnly());
    QStringList expected;
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.entries);
        const qint64 commitsBefore = Commits();
        const QStringList messages = Numbered(QStringLiteral("turn of %1: ").arg(turn.entries), turn.entries);
        Write(writer, messages);
        expected += messages;
        ASSERT_TRUE(TurnUntilRows(expected.size()));
        EXPECT_EQ(Commits() - commitsBefore, turn.commits);
    }
    EXPECT_EQ(EventLogMessages(), expected);
}

// Turns that come soon after a commit share the next one, written once the
// gathering interval is over, or when the writer goes, without another entry.
TEST_P(LogWriterTest, TurnsCloseTogetherShareACommit)
{
    ASSERT_TRUE(kCommitFiguresKept);
    const struct {
        const char* name;
        std::chrono::milliseconds interval;
        bool writerGoes;
    } cases[] = {
        // Long enough that a loaded machine ends the four turns inside it.
        {"the interval ends", std::chrono::seconds(3), false},
        {"the writer goes first", std::chrono::minutes(5), true},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 commitsBefore = 0;
        {
            logging::LogWriter writer(DatabaseOnly(), nullptr, std::chrono::seconds(60), c.interval);
            const QString first = QString::fromLatin1(c.name) + QStringLiteral(": at once");
            Write(writer, {first});
            expected << first;
            ASSERT_TRUE(TurnUntilRows(expected.size())) << "a lone entry waits for no interval";
            commitsBefore = Commits();
            for (int turn = 0; turn < 4; ++turn) {
                const QString entry = QString::fromLatin1(c.name) + QStringLiteral(": turn %1").arg(turn);
                Write(writer, {entry});
                expected << entry;
                ASSERT_TRUE(EndTurn());
            }
            if (c.writerGoes) {
                EXPECT_EQ(rowCount(QStringLiteral("EventLog")), expected.size() - 4) << "written within the interval";
            } else {
                // Nothing but the writer's own timer may end a turn here: a
                // thread watches for the commit and only then ends the wait.
                QEventLoop loop;
                std::atomic<bool> done{false};
                std::thread watcher([&] {
                    while (!done && Commits() == commitsBefore)
                        ::usleep(5000);
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                });
                QTimer::singleShot(10000, &loop, &QEventLoop::quit);
                loop.exec();
                done = true;
                watcher.join();
                EXPECT_EQ(rowCount(QStringLiteral("EventLog")), expected.size()) << "the interval ended unnoticed";
            }
        }
        EXPECT_EQ(Commits() - commitsBefore, 1);
        EXPECT_EQ(EventLogMessages(), expected);
    }
}

// A log entry lost to a power cut costs nothing that matters, and the next
// flushed commit of any program carries it: the event log's commits do not
// wait for the disk.
TEST_P(LogWriterTest, TheEventLogsCommitsWaitForNoFlush)
{
    if (!isSQLite())
        GTEST_SKIP() << "the flushes are counted below SQLite";
    logging::LogWriter writer(DatabaseOnly());
    // SQLite flushes the log's new header when a writer starts it afresh
    // after a checkpoint, whatever the level: a first turn takes that.
    Write(writer, {QStringLiteral("first")});
    ASSERT_TRUE(TurnUntilRows(1));
    const int before = synccount::logSyncs(home::databasePath());
    Write(writer, Numbered(QStringLiteral("entry "), 3));
    ASSERT_TRUE(TurnUntilRows(4));
    EXPECT_EQ(synccount::logSyncs(home::databasePath()), before) << "the event log waited for the disk";
}

// What is still held when the writer goes is written first.
TEST_P(LogWriterTest, TheEntriesHeldAtTheEndAreWritten)
{
    {
        logging::LogWriter writer(DatabaseOnly());
        Write(writer, {QStringLiteral("Attempting server shutdown..."), QStringLiteral("Application terminated")});
    }
    EXPECT_EQ(EventLogMessages(),
              (QStringList{QStringLiteral("Attempting server shutdown..."), QStringLiteral("Application terminated")}));
}

// A database that refuses the entries is reported once; their turn's entries
// are not tried again, and a later turn writes once it takes them again.
TEST_P(LogWriterTest, ARefusedTurnIsReportedOnceAndLaterTurnsWriteAgain)
{
    const QString refuse = isSQLite() ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EventLog "
                                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                      : QStringLiteral("ALTER TABLE EventLog ADD CONSTRAINT refuse CHECK (false) "
                                                       "NOT VALID");
    const QString allow = isSQLite() ? QStringLiteral("DROP TRIGGER refuse")
                                     : QStringLiteral("ALTER TABLE EventLog DROP CONSTRAINT refuse");
    // No gathering: each turn is tried at its end, so the test knows when.
    logging::LogWriter writer(DatabaseOnly(), nullptr, std::chrono::seconds(60), std::chrono::milliseconds(0));
    exec(refuse);
    ::testing::internal::CaptureStderr();
    for (const QString& turn : {QStringLiteral("first refused"), QStringLiteral("second refused")}) {
        Write(writer, {turn + QStringLiteral(" a"), turn + QStringLiteral(" b")});
        EXPECT_TRUE(EndTurn());
    }
    const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(said.count(QStringLiteral("The database event log cannot be written")), 1) << said.toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("EventLog")), 0);

    exec(allow);
    Write(writer, {QStringLiteral("taken again")});
    ASSERT_TRUE(EndTurn());
    EXPECT_EQ(EventLogMessages(), QStringList{QStringLiteral("taken again")});
}

// Another call holds a batch of its own around a nested wait: the entries
// made meanwhile (even more than a batch takes at once) neither go with that
// batch nor are written inside the wait; they are written in order once the
// base loop's turn ends, a bound's worth to a commit, though that batch was
// rolled back.
TEST_P(LogWriterTest, ANestedWaitInsideAnotherBatchWritesNothing)
{
    ASSERT_TRUE(kCommitFiguresKept);
    logging::LogWriter writer(DatabaseOnly());
    DataHandler other;
    const QStringList inside = Numbered(QStringLiteral("inside the wait "), logging::LogWriter::kHeldAtMost + 1);
    qint64 rowsAfterTheWait = -1;
    bool ran = false;
    QEventLoop base;
    QTimer::singleShot(0, &base, [&] {
        {
            DataBatch batch;
            EXPECT_TRUE(other.WriteEventLog(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("5"),
                                            QStringLiteral("Other:"), QStringLiteral("rolled back")));
            Write(writer, {QStringLiteral("before the wait")});
            QEventLoop nested;
            QTimer::singleShot(10, &nested, [&] { Write(writer, inside); });
            QTimer::singleShot(100, &nested, &QEventLoop::quit);
            nested.exec();
            Write(writer, {QStringLiteral("after the wait")});
        }
        rowsAfterTheWait = rowCount(QStringLiteral("EventLog"));
        ran = true;
        base.quit();
    });
    const qint64 commitsBefore = Commits();
    base.exec();
    ASSERT_TRUE(ran);
    EXPECT_EQ(rowsAfterTheWait, 0);
    const QStringList expected = QStringList{QStringLiteral("before the wait")} + inside
                                 + QStringList{QStringLiteral("after the wait")};
    ASSERT_TRUE(TurnUntilRows(expected.size()));
    EXPECT_EQ(EventLogMessages(), expected);
    EXPECT_EQ(Commits() - commitsBefore, 2);
}

TESSEL_ON_BOTH_DATABASES(LogWriterTest);

// A log file that is not the gateway's own is left as it is, with its
// content and its mode: a symbolic link put in its place is not followed,
// and a file that another user owns (who could read every entry) is refused.
TEST(LogFile, OneThatIsNotTheGatewaysOwnIsLeftAsItIs)
{
    const struct Case {
        const char* name;
        bool needsRoot;
        // Makes the log file from TARGET, a file of someone else's; its path.
        std::function<QString(const QString& target)> place;
    } cases[] = {
        {"a symbolic link", false,
         [](const QString& target) {
             const QString link = QFileInfo(target).absolutePath() + QStringLiteral("/router.log");
             EXPECT_TRUE(QFile::link(target, link));
             return link;
         }},
        {"another user's file", true,
         [](const QString& target) {
             EXPECT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
             return target;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a file to another user
        TempHome home;
        const QString target = home.filePath(QStringLiteral("elsewhere.txt"));
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("someone else's\n");
        }
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther
                                              | QFileDevice::ReadUser | QFileDevice::WriteUser;
        ASSERT_TRUE(QFile::setPermissions(target, mode));
        logging::LogFile file(c.place(target));
        EXPECT_FALSE(file.IsOpen());
        file.Append(QStringLiteral("an entry"));
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("someone else's\n"));
        EXPECT_EQ(QFile::permissions(target), mode);
    }
}

TEST(LoggingSettings, DefaultsAndStoredValues)
{
    TempHome home;
    logging::LoggingSettings d = logging::LoggingSettings::Read();
    EXPECT_EQ(d.LogMode, 1);
    EXPECT_TRUE(d.Console);
    EXPECT_FALSE(d.File);
    EXPECT_TRUE(d.Database);
    EXPECT_TRUE(d.SystemLog);
    EXPECT_EQ(d.LogFile, home::logPath());
    const RegLib reg;
    const QString key = logging::LoggingSettings::Key();
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogMode"), RegValueType::String, QStringLiteral("7"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogType1"), RegValueType::String, QStringLiteral("1"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogType2"), RegValueType::String, QStringLiteral("0"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogFile"), RegValueType::String, QStringLiteral("/tmp/x.log"));
    const logging::LoggingSettings s = logging::LoggingSettings::Read();
    EXPECT_EQ(s.LogMode, 1); // any other text reads as normal
    EXPECT_TRUE(s.File);
    EXPECT_FALSE(s.Database);
    EXPECT_EQ(s.LogFile, QStringLiteral("/tmp/x.log"));
    EXPECT_FALSE(s.Mail);
    EXPECT_FALSE(s.Sms);
    EXPECT_EQ(s.SMTPPort, 25);

    const struct {
        const char* name;
        const char* value;
    } values[] = {{"LogType4", "1"}, {"LogType5", "1"}, {"Dropbay", "mail.example.org"}, {"SMTPPort", "99999"},
                  {"SMTPSendTo", "ops@example.org"}, {"SMSAddress", "+447700900123"}};
    for (const auto& v : values)
        reg.WriteRegValue(RegHive::LocalMachine, key, QString::fromLatin1(v.name), RegValueType::String,
                          QString::fromLatin1(v.value));
    const logging::LoggingSettings e = logging::LoggingSettings::Read();
    EXPECT_TRUE(e.Mail);
    EXPECT_TRUE(e.Sms);
    EXPECT_EQ(e.Dropbay, QStringLiteral("mail.example.org"));
    EXPECT_EQ(e.SMTPPort, 25); // out of range
    EXPECT_EQ(e.SMTPSendTo, QStringLiteral("ops@example.org"));
    EXPECT_EQ(e.SMSAddress, QStringLiteral("447700900123"));
}

} // namespace
} // namespace tessel::test
