// The Router's pause and continue come as signals; the loop must see them in
// the order they came, or a pause sent just after a continue is undone.
#include "platform/service/signalwatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <csignal>
#include <gtest/gtest.h>

using tessel::SignalWatcher;

namespace {

// The list serves twice: as the signals whose handlers are inspected and as the members each
// handler's mask must contain.
constexpr int kWatched[] = {SIGTERM, SIGINT, SIGTSTP, SIGCONT};

TEST(SignalWatcher, AHandlerHoldsTheOtherWatchedSignalsOffUntilItHasWrittenItsOwn)
{
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.IsReady());
    ASSERT_TRUE(watcher.WatchPauseAndContinue());
    for (const int number : kWatched) {
        SCOPED_TRACE(number);
        struct sigaction action = {};
        // With a null new action, sigaction only reports the installed one, so the check leaves
        // the watcher's handlers in place.
        ASSERT_EQ(::sigaction(number, nullptr, &action), 0);
        for (const int other : kWatched)
            EXPECT_EQ(sigismember(&action.sa_mask, other), 1) << "signal " << other << " can interrupt the handler";
    }
}

TEST(SignalWatcher, SignalsReachTheLoopInTheOrderTheyCameAndTheDefaultsComeBackAfter)
{
    QStringList seen;
    {
        // The inner scope destroys the watcher before the dispositions are read below; its end is
        // what must bring the defaults back.
        SignalWatcher watcher;
        ASSERT_TRUE(watcher.WatchPauseAndContinue());
        QObject::connect(&watcher, &SignalWatcher::Pause, [&] { seen << QStringLiteral("pause"); });
        QObject::connect(&watcher, &SignalWatcher::Continue, [&] { seen << QStringLiteral("continue"); });
        QObject::connect(&watcher, &SignalWatcher::Stop, [&](int n) { seen << QStringLiteral("stop %1").arg(n); });
        // raise returns only after the handler has run, so the four arrive in exactly this order.
        // No event loop runs in between, so they are all waiting when the loop starts, and the
        // second SIGCONT must show up as its own entry, not merge with the first.
        for (const int number : {SIGCONT, SIGTSTP, SIGCONT, SIGINT})
            ASSERT_EQ(::raise(number), 0);
        QDeadlineTimer deadline(10000);
        // Ends at the fourth entry or after ten seconds, so a lost signal fails the comparison
        // below instead of hanging the test.
        while (seen.size() < 4 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("continue"), QStringLiteral("pause"), QStringLiteral("continue"),
                                 QStringLiteral("stop %1").arg(SIGINT)}));
    for (const int number : kWatched) {
        struct sigaction action = {};
        ASSERT_EQ(::sigaction(number, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << number;
    }
}

} // namespace
