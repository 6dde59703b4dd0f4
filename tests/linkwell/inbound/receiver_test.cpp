// The inbound receiver: what the modem driver and the phone adaptor hand
// over reaches the queue once, or a whole file-queue file.
#include "common/data/dbfixture.h"
#include "linkwell/filequeue/filequeuedrain.h"
#include "linkwell/inbound/inboundreceiver.h"
#include "platform/data/sqldataaccess.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QUrl>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using linkwell::InboundReceiver;

class Receiver : public DatabaseTest {
protected:
    std::unique_ptr<DataHandler> dh;
    std::unique_ptr<InboundReceiver> receiver;
    QString queue;
    QList<LoggedEvent> log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        dh = makeHandler();
        queue = home().filePath("queue/SMSQ/");
        makeReceiver(queue);
    }
    void TearDown() override
    {
        receiver.reset();
        dh.reset();
        DatabaseTest::TearDown();
    }
    void makeReceiver(const QString& path)
    {
        receiver = std::make_unique<InboundReceiver>(*dh, InboundReceiver::Options{path, true});
        QObject::connect(receiver.get(), &InboundReceiver::EventLog,
                         [this](QString dt, int type, QString source, QString text) {
                             log.append({dt, type, source, text});
                         });
    }

    bool whole(const QString& text, const QString& scTime = "26/12/14,10:00:00+52",
               const QString& coding = "7-bit GSM")
    {
        return receiver->StoreSMSItem("2026-12-14 10:00:05", "Modem 1", scTime, "+6421000",
                                      InboundReceiver::DataCodingToContent(coding), coding, text, "1");
    }
    bool part(int number, const QString& text, const QString& ref = "77")
    {
        return receiver->StoreSMSSegment("2026-12-14 10:00:05", "Modem 1", "26/12/14,10:00:0" + QString::number(number),
                                         "+6421000", "Windows-1252", "7-bit GSM", ref, "3", QString::number(number),
                                         text, "1");
    }

    QStringList items(const QString& where = "Segment = 0")
    {
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec("SELECT FromAddress, ToAddress, Content, Body, Connector FROM SMSQueue WHERE " + where +
                           " ORDER BY SMSQID"));
        QStringList rows;
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString()}
                        .join('|');
        return rows;
    }
    QStringList queueFiles(const QString& pattern) { return QDir(queue).entryList({pattern}, QDir::Files); }

    void breakDatabase()
    {
        SqlDataAccess::CloseCachedConnections();
        writeDatabaseSetting("ConMethod", "1");
        writeDatabaseSetting("ODBSQLServer", "127.0.0.1:1");
    }
    void restoreDatabase()
    {
        SqlDataAccess::CloseCachedConnections();
        if (isSQLite()) {
            writeDatabaseSetting("ConMethod", "0");
        } else {
            const QUrl admin(postgresUri());
            writeDatabaseSetting("ODBSQLServer", QStringLiteral("%1:%2").arg(admin.host()).arg(admin.port(5432)));
        }
    }
    int drain()
    {
        filequeue::FileQueueDrain d({queue, 5, true});
        return d.DrainFileQueue().stored;
    }
};

TEST_P(Receiver, AWholeMessageIsStoredOnceEvenWhenOfferedAgain)
{
    ASSERT_TRUE(whole("hello"));
    ASSERT_TRUE(whole("hello")) << "the same message again (its deletion failed) counts as stored";
    ASSERT_TRUE(whole("hello", "26/12/14,11:00:00+52")) << "the same text later is a new message";
    ASSERT_TRUE(whole(QString::fromUtf8("привет"), "26/12/14,12:00:00+52", "UCS2 16-Bit"));
    EXPECT_EQ(items(), (QStringList{"6421000||Windows-1252|hello|1", "6421000||Windows-1252|hello|1",
                                    QString::fromUtf8("6421000||Unicode|привет|1")}));
}

TEST_P(Receiver, ThreePartsInTheOrder312AreJoinedOnce)
{
    ASSERT_TRUE(part(3, "three"));
    ASSERT_TRUE(part(1, "one "));
    ASSERT_TRUE(part(1, "one ")) << "part 1 again";
    ASSERT_TRUE(part(2, "two "));
    EXPECT_EQ(items(), QStringList{"6421000||Windows-1252|one two three|1"});
    EXPECT_EQ(items("Segment = 1").size(), 2);
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
}

TEST_P(Receiver, RepliesAreMatchedOnlyWithTheBlankAfterTheNumber)
{
    exec("INSERT INTO NMQ (TargetAddress, Counter, MessageID) VALUES ('6421000', 123, 'ANSWERED')");
    ASSERT_TRUE(whole("123 hi", "1"));
    ASSERT_TRUE(whole("123word", "2"));
    ASSERT_TRUE(whole("12 hi", "3"));
    ASSERT_TRUE(whole("124 nobody", "4"));
    EXPECT_EQ(items(), (QStringList{"6421000|ANSWERED|Windows-1252|hi|1", "6421000||Windows-1252|123word|1",
                                    "6421000||Windows-1252|12 hi|1", "6421000||Windows-1252|124 nobody|1"}));
}

TEST_P(Receiver, WithTheDatabaseAwayMessagesGoToWholeFilesAndAreDrainedOnce)
{
    breakDatabase();
    ASSERT_TRUE(whole("kept exactly.\r\n"));
    ASSERT_TRUE(whole(QString::fromUtf8("ünïcødé ☺"), "26/12/14,10:30:00+52", "UCS2 16-Bit"));
    ASSERT_TRUE(part(2, "two "));
    ASSERT_TRUE(part(1, "one "));
    ASSERT_TRUE(part(3, "three"));
    EXPECT_EQ(queueFiles("*.smi").size(), 2);
    EXPECT_EQ(queueFiles("*.ssi").size(), 3);
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files).size() == 5) << "no temporary files";
    bool logged = false;
    for (const LoggedEvent& e : log)
        logged |= e.message == "Incoming SMS item added to the file queue due to database connectivity problems";
    EXPECT_TRUE(logged);

    restoreDatabase();
    EXPECT_EQ(drain(), 5);
    EXPECT_EQ(drain(), 0);
    QStringList got = items();
    got.sort();
    EXPECT_EQ(got, (QStringList{"6421000||Unicode|" + QString::fromUtf8("ünïcødé ☺") + "|32",
                                "6421000||Windows-1252|kept exactly.\r\n|32",
                                "6421000||Windows-1252|one two three|32"}));
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files).isEmpty());
}

TEST_P(Receiver, WithNoFileQueueEitherTheMessageIsNotSafe)
{
    QFile blocker(home().filePath("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    makeReceiver(home().filePath("notafolder/SMSQ"));
    breakDatabase();
    EXPECT_FALSE(whole("lost?"));
    EXPECT_FALSE(part(1, "lost?"));
    ASSERT_GE(log.size(), 2);
    int errors = 0;
    for (const LoggedEvent& e : log) {
        if (e.messageType == 2) {
            ++errors;
            EXPECT_TRUE(e.message.startsWith("Unable to add incoming SMS")) << e.message.toStdString();
        }
    }
    EXPECT_EQ(errors, 2);
}

TESSEL_ON_BOTH_DATABASES(Receiver);

} // namespace
} // namespace tessel::test
