// The join plan of stored parts, apart from the database.
#include "common/segments/reassembly.h"
#include "common/segments/segmentjoin.h"

#include <gtest/gtest.h>

namespace tessel::segments {
namespace {

// Every id is derived from `item`: item 5 gives MSG5, TO5 and C5. An expected value therefore
// shows which part it came from.
StoredPart part(int item, int number, int count, const QString& body)
{
    return {QString::number(item), number, count, QStringLiteral("MSG%1").arg(item), QStringLiteral("TO%1").arg(item),
            body, QStringLiteral("C%1").arg(item)};
}

// One row of the table. When `joins` is false the comparison stops there and the later fields are
// not looked at.
struct Case {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    QList<StoredPart> parts;
    int count;
    bool force;
    bool joins;
    QString item;          // the item that takes the text
    QString to;            // its ToAddress: part 1's, or the first joined part's
    QString body;          // the joined text
    QStringList markers;   // "item:toAddress:text" of each marker, in order
};

class PlanJoinTable : public ::testing::TestWithParam<Case> {};

TEST_P(PlanJoinTable, GivesTheJoin)
{
    const Case& c = GetParam();
    const std::optional<JoinPlan> plan = PlanJoin(c.parts, c.count, c.force);
    // Must hold before the plan is read, as the lines below dereference it.
    ASSERT_EQ(plan.has_value(), c.joins);
    if (!plan)
        return;
    EXPECT_EQ(plan->itemID, c.item);
    EXPECT_EQ(plan->toAddress, c.to);
    EXPECT_EQ(plan->body, c.body);
    QStringList markers;
    for (const Marker& m : plan->markers)
        markers << m.itemID + ':' + m.toAddress + ':' + m.body;
    EXPECT_EQ(markers, c.markers);
    // Counts duplicates and parts past the count too: PastTheCount joins two texts but expects
    // three cache ids. A row left behind would look like an open set.
    EXPECT_EQ(plan->cacheIDs.size(), c.parts.size()) << "every cache row read goes";
}

const QString kP = QStringLiteral("Processed SMS message segment ");

// Markers follow the part number, not the item: in PartOneArrivesLast item 7 (1/3) comes before
// item 6 (2/3), and item 5 has none because it took the text. With part 1 missing, as in
// FirstMissingForced, a marker's ToAddress is empty. PartOneBetween needs items compared as
// numbers, since as text "12" would sort before "9". DuplicateCountsOnce has two rows for a count
// of 2, yet only one distinct part, so it waits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanJoinTable,
    ::testing::Values(
        Case{"InOrder312", {part(3, 3, 3, "c"), part(1, 1, 3, "a"), part(2, 2, 3, "b")}, 3, false, true, "1", "TO1", "abc",
             {"2:MSG1:" + kP + "2/3", "3:MSG1:" + kP + "3/3"}},
        Case{"GapNotForced", {part(1, 1, 3, "a"), part(3, 3, 3, "c")}, 3, false, false, "", "", "", {}},
        Case{"GapForced", {part(1, 1, 3, "a"), part(3, 3, 3, "c")}, 3, true, true, "1", "TO1", "ac",
             {"3:MSG1:" + kP + "3/3"}},
        Case{"FirstMissingForced", {part(3, 3, 3, "c"), part(2, 2, 3, "b")}, 3, true, true, "2", "TO2", "bc",
             {"3::" + kP + "3/3"}},
        Case{"DuplicateCountsOnce", {part(1, 1, 2, "a"), part(2, 1, 2, "a")}, 2, false, false, "", "", "", {}},
        Case{"DuplicateJoinedOnce",
             {part(1, 1, 3, "a"), part(2, 2, 3, "b"), part(4, 2, 3, "b"), part(3, 3, 3, "c")}, 3, false, true, "1",
             "TO1", "abc", {"2:MSG1:" + kP + "2/3", "4:MSG1:" + kP + "2/3", "3:MSG1:" + kP + "3/3"}},
        Case{"DuplicateForcedOnce", {part(1, 1, 2, "a"), part(2, 1, 2, "a"), part(3, 2, 2, "b")}, 2, true, true, "1",
             "TO1", "ab", {"2:MSG1:" + kP + "1/2", "3:MSG1:" + kP + "2/2"}},
        Case{"PastTheCount", {part(1, 1, 2, "a"), part(2, 2, 2, "b"), part(3, 3, 2, "c")}, 2, false, true, "1", "TO1", "ab",
             {"2:MSG1:" + kP + "2/2", "3:MSG1:" + kP + "3/2"}},
        // Part 1 stored last: the oldest item takes the text and part 1's
        // reply number, and the markers point at it.
        Case{"PartOneArrivesLast", {part(5, 3, 3, "c"), part(6, 2, 3, "b"), part(7, 1, 3, "a")}, 3, false, true, "5",
             "TO7", "abc", {"7:MSG5:" + kP + "1/3", "6:MSG5:" + kP + "2/3"}},
        Case{"PartOneBetween", {part(12, 2, 3, "b"), part(13, 1, 3, "a"), part(9, 3, 3, "c")}, 3, false, true, "9",
             "TO13", "abc", {"13:MSG9:" + kP + "1/3", "12:MSG9:" + kP + "2/3"}},
        Case{"Nothing", {}, 3, true, false, "", "", "", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SegmentKey, FieldsNeverRunTogether)
{
    // "12" + "3" and "1" + "23" joined without separators are the same text.
    EXPECT_NE(SegmentHashFor("6421", "12", "3", 0), SegmentHashFor("6421", "1", "23", 0));
    // Here the address and the reference meet: both sides would read 6421123 without separators.
    EXPECT_NE(SegmentHashFor("64211", "2", "3", 0), SegmentHashFor("6421", "12", "3", 0));
    // The leading plus counts, so callers must pass the address in the same form for all parts of
    // a message.
    EXPECT_NE(SegmentHashFor("+6421", "5", "3", 0), SegmentHashFor("6421", "5", "3", 0));
    EXPECT_EQ(SegmentHashFor("+6421", "5", "3", 7).size(), 32);
}

// References get used again, so the window is part of the key: the same sender, reference and
// count a day later must not fall into the old set. The fixed moment keeps the result the same
// whatever day the test runs.
TEST(SegmentKey, IsBoundedInTime)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    EXPECT_LT(SegmentWindow(t0), SegmentWindow(t0.addDays(1)));
    EXPECT_NE(SegmentHashFor("6421", "5", "3", SegmentWindow(t0)),
              SegmentHashFor("6421", "5", "3", SegmentWindow(t0.addDays(1))));
}

} // namespace
} // namespace tessel::segments
