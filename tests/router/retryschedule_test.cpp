// The pause between two tries of something that keeps failing: the next
// check first, then doubling up to the longest, and back to the next check
// once it worked.
#include "router/retryschedule.h"

#include <gtest/gtest.h>

#include <vector>

using tessel::router::RetrySchedule;

namespace {

// The checks (counted from 1) at which a try is made, when every try fails.
std::vector<int> TriesOverChecks(RetrySchedule& schedule, int checks)
{
    std::vector<int> tries;
    for (int check = 1; check <= checks; ++check) {
        if (schedule.Due()) {
            tries.push_back(check);
            schedule.Failed();
        }
    }
    return tries;
}

TEST(RetrySchedule, ThePauseDoublesUpToTheLongest)
{
    const struct Case {
        int longest;
        int checks;
        std::vector<int> tries;
    } cases[] = {
        {1, 4, {1, 2, 3, 4}},
        {5, 22, {1, 3, 7, 12, 17, 22}},  // pauses 1, 2, 4, 5, 5
        {150, 40, {1, 3, 7, 15, 31}},    // two-second checks, five minutes at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longest);
        RetrySchedule schedule(c.longest);
        schedule.Failed(); // the failure that was logged
        EXPECT_EQ(TriesOverChecks(schedule, c.checks), c.tries);
    }
}

TEST(RetrySchedule, ASuccessStartsTheNextRoundAtTheNextCheck)
{
    RetrySchedule schedule(5);
    schedule.Failed();
    TriesOverChecks(schedule, 20);
    schedule.Reset();
    EXPECT_EQ(schedule.Failures(), 0);
    EXPECT_TRUE(schedule.Due());
    schedule.Failed();
    EXPECT_EQ(TriesOverChecks(schedule, 3), (std::vector<int>{1, 3}));
}

} // namespace
