// The pause before the services are restarted after one died: it grows
// while they keep dying soon after their start, stops at its longest, and
// falls back once they ran a while.
#include "router/crashpause.h"

#include <gtest/gtest.h>

#include <vector>

using tessel::router::CrashPause;

namespace {

constexpr qint64 kSoon = 1000;                          // a death a second after the start
constexpr qint64 kAWhile = CrashPause::kSoonMs + 1000;  // one after they ran a while

TEST(CrashPause, GrowsWhileServicesKeepDyingAndFallsBackOnceTheyRan)
{
    const struct Case {
        const char* name;
        std::vector<qint64> deaths; // how long the services ran before each
        std::vector<int> pauses;
    } cases[] = {
        {"dying soon", {kSoon, kSoon, kSoon}, {5000, 10000, 20000}},
        {"up to the longest", {kSoon, kSoon, kSoon, kSoon, kSoon, kSoon, kSoon, kSoon}, {5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000}},
        {"after a while", {kSoon, kSoon, kAWhile, kSoon}, {5000, 10000, 2500, 5000}},
        {"the first after a while", {kAWhile, kAWhile}, {2500, 2500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashPause pause(2500, 300000);
        std::vector<int> pauses;
        for (const qint64 ran : c.deaths)
            pauses.push_back(pause.Died(ran));
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(pause.Current(), c.pauses.back());
    }
}

TEST(CrashPause, AResetStartsFromTheFirstAgain)
{
    CrashPause pause(2500, 300000);
    for (int i = 0; i < 10; ++i)
        pause.Died(kSoon);
    pause.Reset();
    EXPECT_EQ(pause.Current(), 2500);
    EXPECT_EQ(pause.Died(kSoon), 5000);
}

} // namespace
