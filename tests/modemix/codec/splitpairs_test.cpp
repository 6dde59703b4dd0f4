/*
 * Checks how SplitPairMender repairs a surrogate pair whose halves came in different parts of a
 * message. Each call to Mend passes one part with its sender, reference, part count and part
 * number, and returns the text to show for it. A half at an inner edge is held back until the
 * neighbouring part arrives, and that later part gets the whole pair. The tests cover the order of
 * arrival, the separation of messages and the limit on kept halves.
 */
#include "modemix/codec/splitpairs.h"
#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace tessel::modemix;

const QChar kHighHalf(char16_t(0xD83D)); // 😀 is D83D DE00
const QChar kLowHalf(char16_t(0xDE00));
const QString kGrin = QString(kHighHalf) + kLowHalf;

// Parts arrive in the order given, read again where the row says so; what
// each arrival gives, and the parts' texts joined in their own order.
struct PairArrival {
    qint16 number;
    QString text;
    QString given;
};

// The joined text is the final check: however the parts arrive, each pair must appear once and
// whole.
struct PairRow {
    const char* name;
    qint16 count;
    QList<PairArrival> arrivals;
    QString joined;
};

TEST(SplitPairMender, ThePairStraddlingTwoPartsEndsWholeInOne)
{
    // In the three-part row, parts 1 and 3 come first and give a and c without their halves; part
    // 2 then completes both pairs. In the row that reads parts again, part 1 still gives Hi
    // although its partner is known by then, otherwise the pair would appear twice.
    const PairRow rows[] = {
        {"in order: the second part gets the pair",
         2,
         {{1, "Hi" + QString(kHighHalf), "Hi"}, {2, kLowHalf + QString("!"), kGrin + "!"}},
         "Hi" + kGrin + "!"},
        {"second part first: the first part gets the pair",
         2,
         {{2, kLowHalf + QString("!"), "!"}, {1, "Hi" + QString(kHighHalf), "Hi" + kGrin}},
         "Hi" + kGrin + "!"},
        {"each part read again gives what it gave before",
         2,
         {{1, "Hi" + QString(kHighHalf), "Hi"},
          {2, kLowHalf + QString("!"), kGrin + "!"},
          {1, "Hi" + QString(kHighHalf), "Hi"},
          {2, kLowHalf + QString("!"), kGrin + "!"}},
         "Hi" + kGrin + "!"},
        {"a middle part split at both edges",
         3,
         {{1, "a" + QString(kHighHalf), "a"},
          {3, kLowHalf + QString("c"), "c"},
          {2, kLowHalf + QString("b") + kHighHalf, kGrin + "b" + kGrin}},
         "a" + kGrin + "b" + kGrin + "c"},
        {"a part that is only a half", 2, {{1, QString(kHighHalf), ""}, {2, QString(kLowHalf), kGrin}}, kGrin},
        {"pairs inside a part and plain edges are left alone",
         2,
         {{1, kGrin + "x", kGrin + "x"}, {2, "y" + kGrin, "y" + kGrin}},
         kGrin + "x" + "y" + kGrin},
        // No part follows the last one, none comes before the first.
        {"a half at the message's own ends stays",
         2,
         {{1, QString(kLowHalf) + "a", QString(kLowHalf) + "a"}, {2, "b" + QString(kHighHalf), "b" + QString(kHighHalf)}},
         QString(kLowHalf) + "ab" + kHighHalf},
    };
    for (const PairRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one sender and reference, so a mender kept between them would carry
        // halves from row to row.
        SplitPairMender mender;
        // Ordered by part number, so the loop below joins in message order. A part read again
        // replaces its earlier text.
        std::map<qint16, QString> last;
        for (const PairArrival& a : row.arrivals) {
            const QString given = mender.Mend({"+447700900123", 7, row.count, a.number}, a.text);
            EXPECT_EQ(given, a.given) << "part " << a.number;
            last[a.number] = given;
        }
        QString joined;
        for (const auto& [number, text] : last)
            joined += text;
        EXPECT_EQ(joined, row.joined);
    }
}

TEST(SplitPairMender, HalvesOfOtherMessagesNeverMeet)
{
    SplitPairMender mender;
    EXPECT_EQ(mender.Mend({"+447700900123", 7, 2, 1}, "a" + QString(kHighHalf)), "a");
    // Another sender, reference or count: no half of theirs is kept here.
    EXPECT_EQ(mender.Mend({"+447700900999", 7, 2, 2}, kLowHalf + QString("b")), "b");
    // Each of these keys differs from the kept one in a single field, so a comparison that skipped
    // that field would be caught.
    EXPECT_EQ(mender.Mend({"+447700900123", 8, 2, 2}, kLowHalf + QString("b")), "b");
    EXPECT_EQ(mender.Mend({"+447700900123", 7, 3, 2}, kLowHalf + QString("b")), "b");
    // The matching key still completes the pair, so the calls before it did not use up the kept
    // half.
    EXPECT_EQ(mender.Mend({"+447700900123", 7, 2, 2}, kLowHalf + QString("b")), kGrin + "b");
}

TEST(SplitPairMender, KeepsABoundedNumberOfHalves)
{
    SplitPairMender mender;
    // The bound is inclusive: this stores one half more than kMaxKept, which pushes out the half
    // of reference 0.
    for (qint16 ref = 0; ref <= SplitPairMender::kMaxKept; ++ref)
        mender.Mend({"+447700900123", ref, 2, 1}, "a" + QString(kHighHalf));
    // The oldest half has gone, the newest is still there.
    EXPECT_EQ(mender.Mend({"+447700900123", 0, 2, 2}, kLowHalf + QString("b")), "b");
    // Holds even though another half, for reference 0, came in just before.
    EXPECT_EQ(mender.Mend({"+447700900123", qint16(SplitPairMender::kMaxKept), 2, 2}, kLowHalf + QString("b")),
              kGrin + "b");
}

} // namespace
