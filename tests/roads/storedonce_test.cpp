// A received SMS that the rules have already handled is offered again when
// the transport service was killed between its commit and the deletion on the
// modem: it must not become a second item (and a second mail). The kill
// tests show the race; this is its state, made directly.
#include "common/data/dbfixture.h"
#include "linkwell/filequeue/filequeuedrain.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/filequeue/messagefile.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>

namespace tessel::test {
namespace {

class StoredOnce : public DatabaseTest {
protected:
    bool Store(DataHandler& dh, const QString& id)
    {
        return dh.StoreInboundSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modx Connector (1)"), id,
                                      QStringLiteral("Default"), QStringLiteral("447700910001"), QString(), QString(),
                                      QString(), QStringLiteral("user1@corp.example Hello"), QStringLiteral("1"),
                                      QStringLiteral("Default 7-Bit"));
    }
    bool StorePart(DataHandler& dh, const QString& id)
    {
        return dh.StoreInboundSMSSegment(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modx Connector (1)"),
                                         id, QStringLiteral("Default 7-Bit"), QStringLiteral("Default"),
                                         QStringLiteral("447700910001"), QString(), QStringLiteral("H1"),
                                         QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("2"),
                                         QStringLiteral("two "), QStringLiteral("1"), QStringLiteral("0"));
    }
    qint64 Items() { return scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'I'")).toLongLong(); }
};

TEST_P(StoredOnce, AMessageTheRulesHaveHandledIsNotStoredAgain)
{
    DataHandler dh;
    const QString id = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(Store(dh, id));
    ASSERT_EQ(Items(), 1);
    // The rules convert it: the log entry under its id, the item removed.
    QString cost;
    ASSERT_TRUE(dh.WriteTransLog(QStringLiteral("2026-12-14 10:00:01"), id, QStringLiteral("Default"),
                                 QStringLiteral("447700910001"), QString(), QVariant(QStringLiteral("user1@corp.example")),
                                 QString(), QStringLiteral("SMS message"), QStringLiteral("Hello"), QStringLiteral("I"),
                                 QString(), cost, QStringLiteral("1"), QStringLiteral("1")));
    const QString key = scalar(QStringLiteral("SELECT SMSQID FROM SMSQueue WHERE Direction = 'I'")).toString();
    ASSERT_TRUE(dh.RemoveSMSItem(key));

    EXPECT_TRUE(Store(dh, id)) << "offered again, it counts as stored";
    EXPECT_EQ(Items(), 0);
    // Another message is stored as ever, and one without an id always.
    EXPECT_TRUE(Store(dh, QStringLiteral("FEDCBA9876543210FEDCBA9876543210")));
    EXPECT_TRUE(Store(dh, QString()));
    EXPECT_EQ(Items(), 2);
}

TEST_P(StoredOnce, APartOfALongMessageTheRulesHaveHandledIsNotStoredAgain)
{
    DataHandler dh;
    const QString id = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    ASSERT_TRUE(StorePart(dh, id));
    ASSERT_EQ(Items(), 1);
    // Joined and handled: the rules log the part under its id and remove it.
    QString cost;
    ASSERT_TRUE(dh.WriteTransLog(QStringLiteral("2026-12-14 10:00:01"), id, QStringLiteral("Default"),
                                 QStringLiteral("447700910001"), QString(), QVariant(QString()), QString(), QString(),
                                 QStringLiteral("two "), QStringLiteral("I"), QString(), cost, QStringLiteral("1"),
                                 QStringLiteral("1")));
    exec(QStringLiteral("DELETE FROM SMSSegmentCache"));
    exec(QStringLiteral("DELETE FROM SMSQueue"));

    EXPECT_TRUE(StorePart(dh, id)) << "offered again, it counts as stored";
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(rowCount(QStringLiteral("SMSSegmentCache")), 0);
}

// The rules handle a message with the transaction log off: the item goes and
// nothing else says it was there but the record of received ids.
TEST_P(StoredOnce, WithTheLogOffAHandledMessageIsNotStoredAgainByAnyWriter)
{
    DataHandler dh;
    const QString queue = home().filePath(QStringLiteral("queue/SMSQ/"));
    const auto drained = [&](const QString& id) {
        filequeue::QueuedMessage m;
        m.DTReceived = QStringLiteral("2026-12-14 10:00:00");
        m.Source = QStringLiteral("Modem 1");
        m.MessageID = id;
        m.DataCoding = QStringLiteral("7-bit GSM");
        m.Content = QStringLiteral("Windows-1252");
        m.FromAddress = QStringLiteral("447700910001");
        m.Text = QStringLiteral("user1@corp.example Hello");
        filequeue::FileQHandler files;
        files.FilePath = queue;
        files.FileExtension = filequeue::kItemExtension;
        QStringList names, values;
        filequeue::MessageFileLines(m, names, values);
        EXPECT_TRUE(files.WriteFile(names, values)) << files.LastError.toStdString();
        filequeue::FileQueueDrain drain({queue, 5, false});
        return drain.DrainFileQueue().stored == 1 && QDir(queue).entryList(QDir::Files).isEmpty();
    };
    const struct {
        const char* writer;
        std::function<bool(const QString&)> store;
    } writers[] = {
        {"item", [&](const QString& id) { return Store(dh, id); }},
        {"part", [&](const QString& id) { return StorePart(dh, id); }},
        {"file-queue drain", drained},
    };
    int n = 0;
    for (const auto& w : writers) {
        SCOPED_TRACE(w.writer);
        const QString id = QStringLiteral("C%1").arg(++n, 31, 10, QLatin1Char('0'));
        ASSERT_TRUE(w.store(id));
        ASSERT_EQ(Items(), 1);
        exec(QStringLiteral("DELETE FROM SMSSegmentCache"));
        exec(QStringLiteral("DELETE FROM SMSQueue"));

        EXPECT_TRUE(w.store(id)) << "offered again, it counts as stored";
        EXPECT_EQ(Items(), 0);
        EXPECT_EQ(rowCount(QStringLiteral("TransLog")), 0);
        exec(QStringLiteral("DELETE FROM SMSSegmentCache"));
        exec(QStringLiteral("DELETE FROM SMSQueue"));
    }
}

// Ids stay for 14 days; each store takes away at most ten older ones, so the
// record keeps its size without one store paying for a large backlog.
TEST_P(StoredOnce, ReceivedIdsArePrunedAfterTwoWeeksAFewAtEachStore)
{
    DataHandler dh;
    const QString old = QStringLiteral("O000000000000000000000000000000");
    const QString recent = QStringLiteral("R0000000000000000000000000000000");
    const QString ago15 = isSQLite() ? QStringLiteral("datetime('now', 'localtime', '-15 days')")
                                     : QStringLiteral("LOCALTIMESTAMP(0) - INTERVAL '15 days'");
    const QString ago13 = isSQLite() ? QStringLiteral("datetime('now', 'localtime', '-13 days')")
                                     : QStringLiteral("LOCALTIMESTAMP(0) - INTERVAL '13 days'");
    for (int i = 0; i < 15; ++i)
        exec(QStringLiteral("INSERT INTO SMSReceivedIDs (MessageID, Received) VALUES ('%1%2', %3)")
                 .arg(old).arg(i, 1, 16).arg(ago15));
    exec(QStringLiteral("INSERT INTO SMSReceivedIDs (MessageID, Received) VALUES ('%1', %2)").arg(recent, ago13));
    const auto expired = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM SMSReceivedIDs WHERE MessageID LIKE 'O%'")).toLongLong();
    };

    ASSERT_TRUE(Store(dh, QStringLiteral("N0000000000000000000000000000001")));
    EXPECT_EQ(expired(), 5);
    ASSERT_TRUE(StorePart(dh, QStringLiteral("N0000000000000000000000000000002")));
    EXPECT_EQ(expired(), 0);
    EXPECT_EQ(rowCount(QStringLiteral("SMSReceivedIDs")), 3) << "the recent id and the two new ones stay";

    // Past the bound an id is forgotten: offered once more, it is stored.
    EXPECT_TRUE(Store(dh, old + QLatin1Char('0')));
    EXPECT_EQ(Items(), 3);
    EXPECT_TRUE(Store(dh, recent));
    EXPECT_EQ(Items(), 3) << "a 13-day-old id is still known";
}

TESSEL_ON_BOTH_DATABASES(StoredOnce);

} // namespace
} // namespace tessel::test
