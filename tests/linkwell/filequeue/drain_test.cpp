// The file-queue drain against both databases.
#include "linkwell/filequeue/inboundtestdb.h"
#include "common/segments/reassembly.h"
#include "linkwell/filequeue/filequeuedrain.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/filequeue/messagefile.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QUrl>
#include "platform/data/sqldataaccess.h"
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using filequeue::FileQueueDrain;
using filequeue::QueuedMessage;

// Puts inbound messages as files into a queue directory, runs FileQueueDrain over it, and compares
// three things: the run's counts, the database rows and the files left behind. Tests build a
// message with message(), vary its fields, store it with write() and call drain(), then read the
// outcome through items() and queueFiles(). The rule behind the cases is that a file leaves the
// queue only once its message is in a committed transaction or the file has gone to quarantine;
// otherwise it waits for the next run. The fixture's queue path and log are shared by the helpers,
// and the log keeps growing over several drains within a test.
class Drain : public InboundDatabaseTest {
protected:
    QString queue;
    QList<LoggedEvent> log;

    void SetUp() override
    {
        InboundDatabaseTest::SetUp();
        // The trailing slash matters: tests build full paths as queue + name.
        queue = home().filePath("queue/SMSQ/");
    }

    // Returns the name WriteFile chose, relative to the queue directory, so a test can find that
    // file again. Parts of a split message get the extension ssi, whole messages smi. A failed
    // write marks the test as failed but does not stop it.
    QString write(const QueuedMessage& m)
    {
        filequeue::FileQHandler files;
        files.FilePath = queue;
        files.FileExtension = m.IsSegment ? "ssi" : "smi";
        QStringList names, values;
        filequeue::MessageFileLines(m, names, values);
        QString name;
        EXPECT_TRUE(files.WriteFile(names, values, &name)) << files.LastError.toStdString();
        return name;
    }

    static QueuedMessage message(const QString& id, const QString& text)
    {
        QueuedMessage m;
        m.DTReceived = "2026-12-14 10:00:00";
        m.Source = "Modem 1";
        m.MessageID = id;
        m.DataCoding = "7-bit GSM";
        m.Content = "Windows-1252";
        m.FromAddress = "6421000";
        m.Text = text;
        return m;
    }

    // Each call builds a new FileQueueDrain, so a second drain() in a test knows about the first
    // only through the files and the database, as after a restart.
    FileQueueDrain::RunResult drain(bool includeSeqNums = true, qsizetype filesPerCommit = 500)
    {
        FileQueueDrain d({queue, 5, includeSeqNums, filesPerCommit});
        QObject::connect(&d, &FileQueueDrain::EventLog, [this](QString dt, int type, QString source, QString text) {
            log.append({dt, type, source, text});
        });
        return d.DrainFileQueue();
    }

    // QDir::Files leaves out subdirectories, so what lies in the quarantine directory below the
    // queue is not counted.
    QStringList queueFiles() { return QDir(queue).entryList(QDir::Files); }

    QStringList items()
    {
        // Segment = 0 keeps out the items of parts still waiting for the rest of their set. Each
        // row comes back as one string with its columns joined by '|', so an empty ToAddress shows
        // as "||".
        return rows("SELECT MessageID, ToAddress, Body, Connector, Status FROM SMSQueue WHERE Segment = 0 "
                    "ORDER BY SMSQID");
    }
};

TEST_P(Drain, StoresEachFileOnceWithItsTextUnchangedAndRemovesIt)
{
    write(message("A0000000000000000000000000000001", "one"));
    // Line breaks at the start, in the middle and, in the next message, at the end would show any
    // trimming of the body.
    write(message("A0000000000000000000000000000002", "\r\ntwo lines\r\nand a dot."));
    write(message("A0000000000000000000000000000003", "three.\r\n"));
    const auto r = drain();
    EXPECT_EQ(r.found, 3);
    EXPECT_EQ(r.stored, 3);
    EXPECT_TRUE(queueFiles().isEmpty());
    // Sorted by MessageID, so the test does not depend on the order in which the files were taken
    // up.
    QStringList got = items();
    got.sort();
    EXPECT_EQ(got, (QStringList{"A0000000000000000000000000000001||one|32|0",
                                "A0000000000000000000000000000002||\r\ntwo lines\r\nand a dot.|32|0",
                                "A0000000000000000000000000000003||three.\r\n|32|0"}));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first().message, "3 inbound message(s) found");
    EXPECT_EQ(log.first().messageType, 7);
    EXPECT_EQ(log.first().source, "Linkwell: (File Queue Handler)");
}

TEST_P(Drain, AFileThatStaysAfterItsStoreIsNotStoredAgain)
{
    const QString name = write(message("B0000000000000000000000000000001", "once"));
    // The copy lies outside the queue and is made before the drain removes the original.
    // QFile::copy never overwrites, so putting it back under the same name also proves that the
    // first run had removed it.
    QFile::copy(queue + name, home().filePath("kept"));
    drain();
    // The removal "failed": the same file is there at the next run.
    ASSERT_TRUE(QFile::copy(home().filePath("kept"), queue + name));
    const auto r = drain();
    // A message that is already in the database still counts as stored, though no second row
    // appears; its file can then go.
    EXPECT_EQ(r.stored, 1) << "counted as stored";
    EXPECT_EQ(items().size(), 1);
    EXPECT_TRUE(queueFiles().isEmpty());
}

TEST_P(Drain, ReplyNumbersNeedTheBlankAndOnlyOpenAFirstPart)
{
    // The row's TargetAddress equals the sender that message() sets, so "123 hi" from 6421000 is
    // matched to counter 123: the number and blank are cut off, leaving "hi", and ToAddress
    // becomes ANSWEREDMESSAGE.
    exec("INSERT INTO NMQ (TargetAddress, Counter, MessageID) VALUES ('6421000', 123, 'ANSWEREDMESSAGE')");
    write(message("C0000000000000000000000000000001", "123 hi"));
    write(message("C0000000000000000000000000000002", "123word"));
    QueuedMessage second = message("C0000000000000000000000000000003", "123 not a reply");
    second.IsSegment = true;
    second.SegHash = segments::SegmentHashFor("+6421000", "1", "2", 1);
    second.SegRef = "1";
    second.SegCount = "2";
    // As part 2 of 2, its leading "123 " is ordinary text from the middle of a message and must
    // stay. With part 1 absent, it remains in SMSSegmentCache and out of items().
    second.SegNum = "2";
    write(second);
    drain();
    QStringList got = items();
    got.sort();
    EXPECT_EQ(got, (QStringList{"C0000000000000000000000000000001|ANSWEREDMESSAGE|hi|32|0",
                                "C0000000000000000000000000000002||123word|32|0"}));
    EXPECT_EQ(scalar("SELECT Body FROM SMSSegmentCache").toString(), "123 not a reply");
}

TEST_P(Drain, BadFilesGoToQuarantineAndHoldNothingUp)
{
    write(message("D0000000000000000000000000000001", "before"));
    QFile bad(queue + "00000000000000000000000000000BAD.smi");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("DTRECEIVED|2026-12-14 10:00:00\r\nSOURCE|x\r\n"); // no body
    bad.close();
    QFile empty(queue + "0000000000000000000000000000000E.smi");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    write(message("D0000000000000000000000000000002", "after"));
    const auto r = drain();
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(r.quarantined, 2);
    EXPECT_EQ(items().size(), 2);
    EXPECT_TRUE(queueFiles().isEmpty());
    EXPECT_EQ(QDir(queue + "quarantine").entryList(QDir::Files).size(), 2);
    int quarantineLines = 0;
    // One log line per quarantined file is expected, so neither disappears silently.
    for (const LoggedEvent& e : log)
        quarantineLines += e.message.contains("quarantine") ? 1 : 0;
    EXPECT_EQ(quarantineLines, 2);
}

TEST_P(Drain, PartFilesAreJoinedOnceTheSetIsComplete)
{
    // The hash takes the reference and the part count but no part number, so all three parts share
    // it and are recognised as one set.
    const QString hash = segments::SegmentHashFor("+6421000", "9", "3", 1);
    // Written as 3, 1, 2 with the texts c, a, b; only joining by SegNum gives "abc".
    for (int n : {3, 1, 2}) {
        QueuedMessage m = message(QStringLiteral("E000000000000000000000000000000%1").arg(n), QString("abc")[n - 1]);
        m.IsSegment = true;
        m.SegHash = hash;
        m.SegRef = "9";
        m.SegCount = "3";
        m.SegNum = QString::number(n);
        write(m);
    }
    drain();
    // The joined message takes the oldest of the parts' items, whichever was stored first.
    EXPECT_EQ(rows("SELECT ToAddress, Body, Connector, Status FROM SMSQueue WHERE Segment = 0"),
              QStringList{"|abc|32|0"});
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
}

TEST_P(Drain, WithTheDatabaseAwayFilesWaitForTheNextRun)
{
    write(message("F0000000000000000000000000000001", "waits"));
    write(message("F0000000000000000000000000000002", "waits too"));
    breakDatabase();
    const auto away = drain();
    EXPECT_EQ(away.stored, 0);
    EXPECT_EQ(away.waiting, 2);
    EXPECT_EQ(queueFiles().size(), 2);
    restoreDatabase();
    const auto back = drain();
    EXPECT_EQ(back.stored, 2);
    EXPECT_EQ(items().size(), 2);
    EXPECT_TRUE(queueFiles().isEmpty());
}

TEST_P(Drain, FilesAreStoredInCommitsOfSeveralAndEachRemovedAfterItsCommit)
{
    for (int i = 0; i < 10; ++i)
        write(message(QStringLiteral("G00000000000000000000000000000%1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("many %1").arg(i)));
    // Read after the files are written and just before the drain, so the difference covers the
    // drain's commits alone.
    const qint64 before = committedTransactions();
    const auto r = drain(false, 4);
    EXPECT_EQ(r.stored, 10);
    // Counted by the database: 4 + 4 + 2 files.
    EXPECT_EQ(committedTransactions() - before, 3);
    EXPECT_EQ(items().size(), 10);
    EXPECT_TRUE(queueFiles().isEmpty());
}

TEST_P(Drain, AFailedCommitKeepsEveryFileOfItsBatchForTheNextRun)
{
    write(message("H0000000000000000000000000000001", "kept"));
    write(message("H0000000000000000000000000000002", "kept too"));
    refuseCommits();
    const auto refused = drain();
    // A message counts as stored only after its commit succeeds; here both inserts are lost with
    // the transaction, so both files count as waiting.
    EXPECT_EQ(refused.stored, 0);
    EXPECT_EQ(refused.waiting, 2);
    EXPECT_EQ(queueFiles().size(), 2);
    acceptCommits();
    EXPECT_EQ(rowCount("SMSQueue"), 0) << "nothing of the failed commit";
    EXPECT_EQ(drain().stored, 2);
    EXPECT_EQ(items().size(), 2);
    EXPECT_TRUE(queueFiles().isEmpty());
}

// The database refuses one message of a commit that succeeds: the others
// are stored and their files go, the refused one's file stays for the next run.
TEST_P(Drain, AMessageRefusedInACommittedBatchKeepsItsFile)
{
    write(message("J0000000000000000000000000000001", "first"));
    const QString refusedFile = write(message("J0000000000000000000000000000002", "refuse me"));
    write(message("J0000000000000000000000000000003", "third"));
    if (isSQLite()) {
        // RAISE(ABORT) undoes only the failing insert and leaves the transaction open. In
        // PostgreSQL the exception below makes the whole transaction unusable until a rollback, at
        // least to a savepoint, so the drain has to keep one refusal from taking the other two
        // messages with it.
        exec("CREATE TRIGGER refuse_one BEFORE INSERT ON SMSQueue WHEN NEW.Body = 'refuse me' BEGIN "
             "SELECT RAISE(ABORT, 'refused'); END");
    } else {
        exec("CREATE FUNCTION refuse_one() RETURNS trigger AS $$ BEGIN IF NEW.Body = 'refuse me' THEN RAISE "
             "EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
        exec("CREATE TRIGGER refuse_one BEFORE INSERT ON SMSQueue FOR EACH ROW EXECUTE FUNCTION refuse_one()");
    }
    const auto r = drain();
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(r.waiting, 1);
    EXPECT_EQ(rows("SELECT Body FROM SMSQueue ORDER BY Body"), (QStringList{"first", "third"}));
    EXPECT_EQ(queueFiles(), QStringList{refusedFile});

    // PostgreSQL requires the table name when dropping a trigger, while SQLite's syntax does not
    // accept it.
    exec(isSQLite() ? "DROP TRIGGER refuse_one" : "DROP TRIGGER refuse_one ON SMSQueue");
    // Only the refused file is still in the queue, so this run stores one message and the total
    // reaches three.
    EXPECT_EQ(drain().stored, 1);
    EXPECT_EQ(items().size(), 3);
    EXPECT_TRUE(queueFiles().isEmpty());
}

// TEST_P bodies run only for the parameters their suite is instantiated with, so without this line
// none of the cases above would run.
TESSEL_ON_BOTH_DATABASES(Drain);

} // namespace
} // namespace tessel::test
