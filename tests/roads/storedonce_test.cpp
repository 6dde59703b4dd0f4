// A received SMS that the rules have already handled is offered again when
// the transport service was killed between its commit and the deletion on the
// modem: it must not become a second item (and a second mail). The kill
// tests show the race; this is its state, made directly.
#include "common/data/dbfixture.h"

#include <gtest/gtest.h>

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
    const auto storePart = [&](const QString& id) {
        return dh.StoreInboundSMSSegment(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modx Connector (1)"), id,
                                         QStringLiteral("Default 7-Bit"), QStringLiteral("Default"),
                                         QStringLiteral("447700910001"), QString(), QStringLiteral("H1"),
                                         QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("2"),
                                         QStringLiteral("two "), QStringLiteral("1"), QStringLiteral("0"));
    };
    const QString id = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    ASSERT_TRUE(storePart(id));
    ASSERT_EQ(Items(), 1);
    // Joined and handled: the rules log the part under its id and remove it.
    QString cost;
    ASSERT_TRUE(dh.WriteTransLog(QStringLiteral("2026-12-14 10:00:01"), id, QStringLiteral("Default"),
                                 QStringLiteral("447700910001"), QString(), QVariant(QString()), QString(), QString(),
                                 QStringLiteral("two "), QStringLiteral("I"), QString(), cost, QStringLiteral("1"),
                                 QStringLiteral("1")));
    exec(QStringLiteral("DELETE FROM SMSSegmentCache"));
    exec(QStringLiteral("DELETE FROM SMSQueue"));

    EXPECT_TRUE(storePart(id)) << "offered again, it counts as stored";
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(rowCount(QStringLiteral("SMSSegmentCache")), 0);
}

TESSEL_ON_BOTH_DATABASES(StoredOnce);

} // namespace
} // namespace tessel::test
