// The reads behind joining parts stay on their indexes on a large queue:
// every received part reads its set, so a read that walks the queue makes
// inbound work grow with the queue.
#include "common/data/dbfixture.h"
#include "platform/data/procedurecatalogue.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class PartsRead : public DatabaseTest {
protected:
    // 20,000 items, every tenth a part cached under one of 500 hashes.
    void fillQueue()
    {
        const QString numbers = isSQLite()
            ? QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) ")
            : QString();
        const QString from = isSQLite() ? QStringLiteral("FROM n") : QStringLiteral("FROM generate_series(1, 20000) AS x");
        exec(numbers + QStringLiteral("INSERT INTO SMSQueue (Direction, MessageID, FromAddress, Body, Status, Segment) "
                                      "SELECT 'I', 'M' || x, '6421', 'b' || x, CASE WHEN x % 10 = 0 THEN 8 ELSE 0 END, "
                                      "CASE WHEN x % 10 = 0 THEN 1 ELSE 0 END ") +
             from);
        exec(QStringLiteral("INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount, "
                            "SegmentNumber, MessageID, FromAddress, Body, Direction, Status) "
                            "SELECT SMSQID, 'H' || (SMSQID / 10 % 500), 1, 40, SMSQID / 5000 + 1, MessageID, "
                            "FromAddress, Body, 'I', 8 FROM SMSQueue WHERE Segment = 1"));
        if (!isSQLite())
            exec(QStringLiteral("ANALYZE"));
    }

    // The plan of the procedure's statement with the values written in.
    QString plan(const QString& procedure, const QList<std::pair<QString, QString>>& values)
    {
        const auto statements = procedureStatements(procedure, isSQLite() ? ConnectionTarget::Kind::SQLite
                                                                          : ConnectionTarget::Kind::PostgreSQL);
        EXPECT_TRUE(statements && statements->size() == 1);
        if (!statements || statements->isEmpty())
            return {};
        QString sql = statements->first();
        for (const auto& [name, value] : values)
            sql.replace(name, value);
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec((isSQLite() ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) + sql))
            << q.lastError().text().toStdString();
        QString text;
        while (q.next())
            text += q.value(q.record().count() - 1).toString() + u'\n';
        return text;
    }

    // A step that reads a whole table of the queue (SQLite names the tables
    // by their aliases q and c).
    static bool walksATable(const QString& plan)
    {
        static const QRegularExpression walk(
            QStringLiteral("^\\s*(SCAN (q|c|SMSQueue|SMSSegmentCache)\\b|.*Seq Scan on (smsqueue|smssegmentcache) )"),
            QRegularExpression::MultilineOption);
        return walk.match(plan).hasMatch();
    }
};

TEST_P(PartsRead, EachKeyOfTheItemDataReadUsesAnIndex)
{
    fillQueue();
    const QList<QList<std::pair<QString, QString>>> keys = {
        {{":SMSQID", "0"}, {":SegCacheID", "0"}, {":SegmentHash", "'H7'"}},
        {{":SMSQID", "1234"}, {":SegCacheID", "0"}, {":SegmentHash", "''"}},
        {{":SMSQID", "0"}, {":SegCacheID", "77"}, {":SegmentHash", "''"}},
    };
    for (const auto& values : keys) {
        const QString text = plan(QStringLiteral("SMS_GetSMSItemData"), values);
        EXPECT_FALSE(walksATable(text)) << text.toStdString();
    }

    // And the read still finds a set's parts in order, and only them.
    auto dh = makeHandler();
    const QStringList numbers = column(dh->GetSMSItemData("0", "0", "H7"), "SegmentNumber");
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(column(dh->GetSMSItemData("1234", "0", ""), "Body"), QStringList{"b1234"});
}

TESSEL_ON_BOTH_DATABASES(PartsRead);

} // namespace
} // namespace tessel::test
