// The gateway lock on both databases: one holder per service, named to the
// others; gone with its holder's process, even a killed one; a held lock
// found lost.
#include "common/data/dbfixture.h"
#include "platform/data/gatewaylock.h"
#include "platform/home/installhome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tessel::test {
namespace {

using Service = GatewayLock::Service;
using State = GatewayLock::State;

class GatewayLockTest : public DatabaseTest {
protected:
    // Tries until the lock is free (a killed holder's session ends on the
    // server a moment after its process) or the deadline passes.
    State holdWithin(GatewayLock& lock, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        State state;
        while ((state = lock.Hold()) != State::Held && !deadline.hasExpired())
            QThread::msleep(20);
        return state;
    }

    // Ends the server session that holds the service's lock, and waits
    // until the server has let the lock go.
    void endHolderSession(Service service)
    {
        QSqlQuery q(direct());
        const QString holders = QStringLiteral("FROM pg_locks WHERE locktype = 'advisory' AND objid = %1 AND "
                                               "objsubid = 2 AND granted").arg(int(service));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) ") + holders));
        QDeadlineTimer deadline(10000);
        for (;;) {
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) ") + holders) && q.next());
            if (q.value(0).toInt() == 0)
                return;
            ASSERT_FALSE(deadline.hasExpired()) << "the ended session kept its lock";
            QThread::msleep(10);
        }
    }

    QString lockFile(Service service) const
    {
        return GatewayLock::LockFilePath(home::databasePath(), service);
    }
};

TEST_P(GatewayLockTest, OneHolderPerServiceNamedToTheOthers)
{
    // PostgreSQL keeps 63 bytes of a holder's name: the end, with the home
    // folder's own name.
    const QString longName = QStringLiteral("gw-a.example.org:/var/lib/") + QString(60, QLatin1Char('x'))
                             + QStringLiteral("/home-a");
    struct Case {
        QString holder;
        QString seen; // by the other installation
    };
    const Case cases[] = {
        {QStringLiteral("gw-a:/srv/tessel-a"), QStringLiteral("gw-a:/srv/tessel-a")},
        {longName, isSQLite() ? longName : QStringLiteral("...") + longName.right(60)},
    };
    for (const Case& c : cases) {
        GatewayLock first(Service::RulesHost, QString(), c.holder);
        GatewayLock second(Service::RulesHost, QString(), QStringLiteral("gw-b:/srv/tessel-b"));
        ASSERT_EQ(first.Hold(), State::Held) << first.Why().toStdString();
        EXPECT_TRUE(first.JustTaken());
        EXPECT_EQ(second.Hold(), State::HeldElsewhere);
        EXPECT_EQ(second.Holder(), c.seen);
        EXPECT_FALSE(second.IsHeld());

        // Still held, not taken anew; another service of either is free.
        EXPECT_EQ(first.Hold(), State::Held);
        EXPECT_FALSE(first.JustTaken());
        GatewayLock transport(Service::Transport, QString(), QStringLiteral("gw-b:/srv/tessel-b"));
        GatewayLock relay(Service::Relay, QString(), QStringLiteral("gw-b:/srv/tessel-b"));
        EXPECT_EQ(transport.Hold(), State::Held);
        EXPECT_EQ(relay.Hold(), State::Held);

        first.Release();
        EXPECT_EQ(second.Hold(), State::Held);
        EXPECT_TRUE(second.JustTaken());
        EXPECT_EQ(first.Hold(), State::HeldElsewhere);
        EXPECT_EQ(first.Holder(), QStringLiteral("gw-b:/srv/tessel-b"));
    }
}

// The holder's process is killed: no stop, no release, yet the lock is free.
TEST_P(GatewayLockTest, AKilledHolderLeavesTheLockFree)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        GatewayLock held(Service::Transport, QString(), QStringLiteral("gw-a:/killed"));
        const char answer = held.Hold() == State::Held ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    const bool told = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    GatewayLock standby(Service::Transport, QString(), QStringLiteral("gw-b:/standby"));
    const State whileAlive = standby.Hold();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(told && answer == 'y') << "the child did not take the lock";
    EXPECT_EQ(whileAlive, State::HeldElsewhere);
    EXPECT_EQ(standby.Holder(), QStringLiteral("gw-a:/killed"));
    EXPECT_EQ(holdWithin(standby), State::Held);
    EXPECT_TRUE(standby.JustTaken());
}

// The lock's session ends (PostgreSQL) or its file is removed (SQLite): the
// holder notices at its next Hold, says why, and takes it again only when
// nobody else has.
TEST_P(GatewayLockTest, ALockFoundLostIsReportedAndTakenAgainWhenFree)
{
    GatewayLock lock(Service::Relay, QString(), QStringLiteral("gw-a:/a"));
    ASSERT_EQ(lock.Hold(), State::Held) << lock.Why().toStdString();
    auto loseIt = [&] {
        if (isSQLite())
            ASSERT_TRUE(QFile::remove(lockFile(Service::Relay)));
        else
            endHolderSession(Service::Relay);
    };

    loseIt();
    GatewayLock other(Service::Relay, QString(), QStringLiteral("gw-b:/b"));
    ASSERT_EQ(holdWithin(other), State::Held) << other.Why().toStdString();
    EXPECT_EQ(lock.Hold(), State::HeldElsewhere) << "two holders after a loss";
    EXPECT_FALSE(lock.LostWhy().isEmpty());
    EXPECT_EQ(lock.Holder(), QStringLiteral("gw-b:/b"));

    other.Release();
    ASSERT_EQ(lock.Hold(), State::Held);
    EXPECT_TRUE(lock.JustTaken());
    loseIt();
    EXPECT_EQ(lock.Hold(), State::Held);
    EXPECT_FALSE(lock.LostWhy().isEmpty()) << "a loss found and mended in one call is still told";
    EXPECT_TRUE(lock.JustTaken());
}

TESSEL_ON_BOTH_DATABASES(GatewayLockTest);

// A symbolic link planted at the lock file is never followed (the holder
// writes its name into the file).
TEST(GatewayLockFile, ALinkAtTheLockFileIsRefused)
{
    TempHome home;
    const QString database = home.filePath(QStringLiteral("shared.db"));
    const QString file = GatewayLock::LockFilePath(database, Service::RulesHost);
    const QString target = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, file));
    GatewayLock lock(Service::RulesHost, QStringLiteral("sqlite:") + database, QStringLiteral("gw-a:/a"));
    EXPECT_EQ(lock.Hold(), State::Unavailable);
    EXPECT_TRUE(lock.Why().contains(file)) << lock.Why().toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
} // namespace tessel::test
