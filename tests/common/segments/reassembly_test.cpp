// Reassembly against both databases, and two processes joining at once.
#include "common/data/dbfixture.h"
#include "common/segments/reassembly.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Tests store parts through `dh`, join them, then read the tables with plain SQL, so the outcome
// is checked apart from the handler's own reads.
class Reassembly : public DatabaseTest {
protected:
    // Built after the base SetUp and released before the base TearDown, so the handler lives only
    // while the base fixture is set up.
    std::unique_ptr<DataHandler> dh;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        dh = makeHandler();
    }
    void TearDown() override
    {
        dh.reset();
        DatabaseTest::TearDown();
    }

    // The part count "3" and the window 1 are fixed, so the reference alone tells one set from
    // another and the clock has no say. `store` files parts under the same hash that the joins ask
    // for.
    QString hash(int ref) const { return segments::SegmentHashFor("+6421", QString::number(ref), "3", 1); }

    // Parts received now are fresh whatever the day the test runs.
    static QString now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"); }

    // Stores one part of a three-part message. Without a `messageID` the id is built from the
    // arguments, so `store(7, 3, ...)` gives R7N3. Only part 1 carries a ToAddress, "ANSWERED",
    // which lets a test see whether the joined item took part 1's value.
    bool store(int ref, int number, const QString& text, const QString& received = now(),
               const QString& messageID = QString())
    {
        return dh->StoreInboundSMSSegment(received, "COM1",
                                          messageID.isEmpty() ? QStringLiteral("R%1N%2").arg(ref).arg(number)
                                                              : messageID,
                                          "7-bit GSM", "Windows-1252", "6421", number == 1 ? "ANSWERED" : "",
                                          hash(ref), QString::number(ref), "3", QString::number(number), text, "1",
                                          "8");
    }

    // Returns one string per matching row, its columns joined by '|', in SMSQID order, which makes
    // the expected lists depend on the order of storing. `where` is pasted into the SQL as it
    // stands.
    QStringList items(const QString& where)
    {
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec("SELECT MessageID, ToAddress, Body, Segment, Status FROM SMSQueue WHERE " + where +
                           " ORDER BY SMSQID"));
        QStringList rows;
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString()}
                        .join('|');
        return rows;
    }
};

// The joined message takes the set's oldest item, so the rules host, working
// oldest first, never meets a marker before the message it follows.
TEST_P(Reassembly, PartsInAnyOrderJoinIntoTheOldestItem)
{
    // Part 3 goes in first so that the oldest item is not part 1: taking the oldest and taking
    // part 1 then give different results.
    ASSERT_TRUE(store(7, 3, "three"));
    EXPECT_FALSE(segments::ReassembleSegments(*dh, hash(7), 3, false));
    ASSERT_TRUE(store(7, 1, "one "));
    EXPECT_FALSE(segments::ReassembleSegments(*dh, hash(7), 3, false));
    ASSERT_TRUE(store(7, 2, "two "));
    EXPECT_TRUE(segments::ReassembleSegments(*dh, hash(7), 3, false));

    // R7N3, stored first, takes the whole text and part 1's ToAddress. The other two rows turn
    // into markers with Segment 1, whose ToAddress is the MessageID of the joined item.
    EXPECT_EQ(items("1 = 1"), (QStringList{"R7N3|ANSWERED|one two three|0|0",
                                           "R7N1|R7N3|Processed SMS message segment 1/3|1|0",
                                           "R7N2|R7N3|Processed SMS message segment 2/3|1|0"}));
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
    // Force makes up for missing parts, not for an empty set: with the cache rows gone there is
    // nothing to join and the call returns false.
    EXPECT_FALSE(segments::ReassembleSegments(*dh, hash(7), 3, true)) << "a joined set is gone";
}

TEST_P(Reassembly, APartOfferedTwiceIsStoredAndJoinedOnce)
{
    ASSERT_TRUE(store(8, 1, "a"));
    // The same MessageID again reports success but adds no row to either table.
    ASSERT_TRUE(store(8, 1, "a")) << "a part already stored counts as stored";
    EXPECT_EQ(rowCount("SMSQueue"), 1);
    EXPECT_EQ(rowCount("SMSSegmentCache"), 1);
    // The same part under another id (its delete on the modem failed and it
    // went through the file queue): joined once all the same.
    ASSERT_TRUE(store(8, 2, "b"));
    // A new id does add a row, so the queue ends with four: one becomes the message and the other
    // three, the copy included, become markers.
    ASSERT_TRUE(store(8, 2, "b", now(), "OTHERID"));
    ASSERT_TRUE(store(8, 3, "c"));
    EXPECT_TRUE(segments::ReassembleSegments(*dh, hash(8), 3, false));
    EXPECT_EQ(items("Segment = 0"), QStringList{"R8N1|ANSWERED|abc|0|0"});
    EXPECT_EQ(items("Segment = 1").size(), 3);
}

TEST_P(Reassembly, EveryStaleSetIsForced)
{
    // Set 1 lacks part 2 and set 2 holds only part 2, so neither could join unforced. Set 3 is
    // just as incomplete but received now, which leaves two sets to force.
    ASSERT_TRUE(store(1, 1, "a", "2020-01-01 10:00:00"));
    ASSERT_TRUE(store(1, 3, "c", "2020-01-01 10:00:00"));
    ASSERT_TRUE(store(2, 2, "b", "2020-01-01 11:00:00"));
    ASSERT_TRUE(store(3, 1, "fresh"));
    EXPECT_EQ(segments::ForceStaleSegmentSets(*dh, 720), 2);
    // Set 1 joins around its gap as "ac". Set 2 has no part 1, so its ToAddress stays empty.
    EXPECT_EQ(items("Segment = 0"), (QStringList{"R1N1|ANSWERED|ac|0|0", "R2N2||b|0|0"}));
    EXPECT_EQ(rowCount("SMSSegmentCache"), 1) << "the fresh set waits";
}

TEST_P(Reassembly, AnOpenSetOfThePreviousWindowIsContinued)
{
    // The window number times twelve hours in seconds is the moment the current window starts, so
    // ten seconds either side of `t` fall in different windows.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(segments::SegmentWindow(QDateTime::currentDateTime()) * 12 *
                                                      3600);
    // Taken while nothing is stored, so this is the previous window's own hash.
    const QString before = segments::ChooseSegmentHash(*dh, "+6421", "9", "2", t.addSecs(-10));
    EXPECT_EQ(segments::ChooseSegmentHash(*dh, "+6421", "9", "2", t.addSecs(10)),
              segments::SegmentHashFor("+6421", "9", "2", segments::SegmentWindow(t)))
        << "nothing open: the current window";
    // Part 1 of 2 leaves the set open under the earlier hash; from here on the same question at
    // `t` + 10 s has to give that hash.
    ASSERT_TRUE(dh->StoreInboundSMSSegment("2026-12-14 10:00:00", "COM1", "W1", "", "Windows-1252", "6421", "",
                                           before, "9", "2", "1", "x", "1", "8"));
    EXPECT_EQ(segments::ChooseSegmentHash(*dh, "+6421", "9", "2", t.addSecs(10)), before);
    // A day on is two windows later, too far for the open set to be continued.
    EXPECT_NE(segments::ChooseSegmentHash(*dh, "+6421", "9", "2", t.addDays(1)), before);
}

// Two processes store the parts of the same messages at the same moment,
// each joining after every part it stores: every message is joined once.
TEST_P(Reassembly, TwoProcessesJoiningAtOnceMakeOneItem)
{
    // Neither process can complete a set alone: one stores parts 1 and 3, the other part 2. The
    // join falls to whichever process finds the set complete, and both may try at once.
    constexpr int kSets = 40;
    const QString program = QCoreApplication::applicationDirPath() + "/segment_joiner";
    QProcess a, b;
    a.start(program, {"store", QString::number(kSets), "1,3"});
    b.start(program, {"store", QString::number(kSets), "2"});
    ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE Segment = 0").toInt(), kSets);
    // The joiner writes 'a', 'b' and 'c' for parts 1, 2 and 3, so 'abc' proves that no part was
    // lost, doubled or misplaced.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE Segment = 0 AND Body = 'abc'").toInt(), kSets);
    // Three parts less the one that takes the text leave two markers a set, 80 for 40 sets.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE Segment = 1").toInt(), 2 * kSets);
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);

    // Forced joins at once of sets already joined change nothing.
    a.start(program, {"force", QString::number(kSets)});
    b.start(program, {"force", QString::number(kSets)});
    ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode() + b.exitCode(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE Segment = 0 AND Body = 'abc'").toInt(), kSets);
}

TESSEL_ON_BOTH_DATABASES(Reassembly);

} // namespace
} // namespace tessel::test
