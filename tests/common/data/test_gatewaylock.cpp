// The gateway lock on both databases: one holder per service, named to the
// others; gone with its holder's process, even a killed one; a held lock
// found lost.
#include "common/data/dbfixture.h"
#include "support/testenv.h"
#include "platform/data/gatewaylock.h"
#include "platform/data/lockidentity.h"
#include "platform/home/installhome.h"
#include "platform/service/gatewayturn.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessel::test {
namespace {

using Service = GatewayLock::Service;
using State = GatewayLock::State;

// A TCP proxy between the lock's session and the server. It can drop the
// sessions' client sides while it keeps their server sides open (a host
// gone, a network cut: the server keeps the session), and run a statement
// on the sessions' server side between their client's own statements, as a
// pooling proxy's other client would.
class SessionProxy {
public:
    // beforeClientBytes runs on the proxy's thread before the bytes it is
    // given go on from a client to the server.
    using Hook = std::function<void(const QByteArray&)>;
    SessionProxy(const QString& host, quint16 port, Hook beforeClientBytes = {})
        : host_(host), serverPort_(port), beforeClientBytes_(std::move(beforeClientBytes))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        if (::pipe2(wake_, O_CLOEXEC) != 0)
            return;
        thread_ = std::thread([this] { run(); });
    }
    ~SessionProxy()
    {
        order(Order::End);
        if (thread_.joinable())
            thread_.join();
        for (const Pair& pair : pairs_) {
            ::close(pair.client);
            ::close(pair.server);
        }
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    quint16 port() const { return port_; }

    // The client sides close; the server sides stay open, never read again.
    void dropClients() { order(Order::DropClients); }
    // Nothing is carried any more either way, while both connections stay
    // up: a path that drops every packet, or a peer that hangs.
    void stall() { order(Order::Stall); }
    // SQL runs on each session's server side; its answer never reaches
    // the client. False when a session did not answer.
    bool runOnServers(const QByteArray& sql)
    {
        sql_ = sql;
        return order(Order::Run);
    }

private:
    enum class Order { None, DropClients, Stall, Run, End };
    struct Pair {
        int client = -1;
        int server = -1;
        bool dropped = false;
        bool stalled = false;
    };

    bool order(Order order)
    {
        std::unique_lock lock(mutex_);
        order_ = order;
        const char byte = 1;
        if (::write(wake_[1], &byte, 1) != 1)
            return false;
        done_.wait(lock, [&] { return order_ == Order::None || order == Order::End; });
        return answered_;
    }

    static bool readAll(int fd, char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t got = ::read(fd, data, size);
            if (got <= 0)
                return false;
            data += got;
            size -= size_t(got);
        }
        return true;
    }

    bool runOn(int server)
    {
        QByteArray query = sql_ + '\0';
        QByteArray message(1, 'Q');
        const quint32 length = htonl(quint32(query.size() + 4));
        message.append(reinterpret_cast<const char*>(&length), 4).append(query);
        if (::write(server, message.constData(), size_t(message.size())) != message.size())
            return false;
        for (;;) { // the answer, up to ReadyForQuery
            char head[5];
            if (!readAll(server, head, 5))
                return false;
            quint32 size;
            std::memcpy(&size, head + 1, 4);
            QByteArray body(int(ntohl(size)) - 4, '\0');
            if (!readAll(server, body.data(), size_t(body.size())))
                return false;
            if (head[0] == 'Z')
                return true;
        }
    }

    void obey()
    {
        std::lock_guard lock(mutex_);
        char byte;
        (void)!::read(wake_[0], &byte, 1);
        answered_ = true;
        for (Pair& pair : pairs_) {
            if (pair.dropped)
                continue;
            if (order_ == Order::DropClients) {
                ::shutdown(pair.client, SHUT_RDWR);
                pair.dropped = true;
            } else if (order_ == Order::Stall) {
                pair.stalled = true;
            } else if (order_ == Order::Run) {
                answered_ = runOn(pair.server) && answered_;
            }
        }
        if (order_ != Order::End)
            order_ = Order::None;
        done_.notify_all();
    }

    void accept()
    {
        Pair pair;
        pair.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        pair.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(serverPort_);
        ::inet_pton(AF_INET, host_ == QLatin1String("localhost") ? "127.0.0.1" : host_.toLatin1().constData(),
                    &address.sin_addr);
        if (::connect(pair.server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::shutdown(pair.client, SHUT_RDWR);
        pairs_.push_back(pair);
    }

    void run()
    {
        char buffer[16384];
        for (;;) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            std::vector<std::pair<Pair*, bool>> routes; // the pair, from its client
            for (Pair& pair : pairs_) {
                if (pair.dropped || pair.stalled)
                    continue;
                watched.push_back({pair.client, POLLIN, 0});
                routes.emplace_back(&pair, true);
                watched.push_back({pair.server, POLLIN, 0});
                routes.emplace_back(&pair, false);
            }
            if (::poll(watched.data(), watched.size(), -1) < 0)
                continue;
            if (watched[0].revents) {
                if (order_ == Order::End)
                    return;
                obey();
                continue;
            }
            if (watched[1].revents)
                accept();
            for (size_t i = 2; i < watched.size(); ++i) {
                Pair& pair = *routes[i - 2].first;
                if (!watched[i].revents || pair.dropped)
                    continue;
                const bool fromClient = routes[i - 2].second;
                const ssize_t got = ::read(fromClient ? pair.client : pair.server, buffer, sizeof buffer);
                if (got > 0 && fromClient && beforeClientBytes_)
                    beforeClientBytes_(QByteArray::fromRawData(buffer, qsizetype(got)));
                if (got > 0 && ::write(fromClient ? pair.server : pair.client, buffer, size_t(got)) == got)
                    continue;
                ::shutdown(pair.client, SHUT_RDWR);
                ::shutdown(pair.server, SHUT_RDWR);
                pair.dropped = true;
            }
        }
    }

    QString host_;
    quint16 serverPort_;
    Hook beforeClientBytes_;
    quint16 port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::deque<Pair> pairs_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable done_;
    Order order_ = Order::None;
    QByteArray sql_;
    bool answered_ = false;
};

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

    static bool spin(const std::function<bool()>& done, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    // Ends the server session that holds the service's lock, and waits
    // until the server has let the lock go.
    void endHolderSession(Service service)
    {
        QSqlQuery q(direct());
        // Only this test's database: other tests share the server.
        const QString holders = QStringLiteral("FROM pg_locks WHERE locktype = 'advisory' AND objid = %1 AND "
                                               "objsubid = 2 AND granted AND database = (SELECT oid FROM pg_database "
                                               "WHERE datname = current_database())")
                                    .arg(int(service));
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

    // A database file restored over the one in use: a new file at the name.
    void replaceDatabaseFile()
    {
        const QString database = home::databasePath();
        ASSERT_TRUE(QFile::copy(database, database + QStringLiteral(".new")));
        ASSERT_EQ(::rename(QFile::encodeName(database + QStringLiteral(".new")).constData(),
                           QFile::encodeName(database).constData()),
                  0);
    }

    // The test database through a proxy on this host.
    QString through(const SessionProxy& proxy) const
    {
        const ConnectionTarget target = parseConnectionText(connectionText());
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(target.user).arg(proxy.port()).arg(target.database);
    }

    std::unique_ptr<SessionProxy> proxyToDatabase(SessionProxy::Hook beforeClientBytes = {})
    {
        const ConnectionTarget target = parseConnectionText(connectionText());
        return std::make_unique<SessionProxy>(target.host, quint16(target.port), std::move(beforeClientBytes));
    }
};

TEST_P(GatewayLockTest, OneHolderPerServiceNamedToTheOthers)
{
    // PostgreSQL keeps 63 bytes of a session's name: a long holder's name
    // keeps its end, with the home folder's own name.
    const QString longName = QStringLiteral("gw-a.example.org:/var/lib/") + QString(60, QLatin1Char('x'))
                             + QStringLiteral("/home-a");
    struct Case {
        QString holder;
        bool cut; // shown to the other installation by its end only
    };
    const Case cases[] = {
        {QStringLiteral("gw-a:/srv/tessel-a"), false},
        {longName, !isSQLite()},
    };
    for (const Case& c : cases) {
        GatewayLock first(Service::RulesHost, QString(), c.holder);
        GatewayLock second(Service::RulesHost, QString(), QStringLiteral("gw-b:/srv/tessel-b"));
        ASSERT_EQ(first.Hold(), State::Held) << first.Why().toStdString();
        EXPECT_TRUE(first.JustTaken());
        EXPECT_EQ(second.Hold(), State::HeldElsewhere);
        if (c.cut) {
            EXPECT_TRUE(second.Holder().startsWith(QStringLiteral("...")) && second.Holder().size() > 20
                        && c.holder.endsWith(second.Holder().mid(3)))
                << second.Holder().toStdString();
        } else {
            EXPECT_EQ(second.Holder(), c.holder);
        }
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

// A child process that takes the lock under the home HOME (the test's when
// empty) and holds it until it is killed.
struct ChildHolder {
    pid_t pid = -1;
    bool took = false;

    ChildHolder(const QString& connection, const QString& name, const QByteArray& home = QByteArray())
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            if (!home.isEmpty())
                ::setenv("TESSEL_HOME", home.constData(), 1);
            GatewayLock held(Service::Transport, connection, name);
            const char answer = held.Hold() == State::Held ? 'y' : 'n';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(2);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        took = pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;
    ~ChildHolder() { kill(); }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// The holder's process is killed: no stop, no release, yet the lock is free.
TEST_P(GatewayLockTest, AKilledHolderLeavesTheLockFree)
{
    ChildHolder child(QString(), QStringLiteral("gw-a:/killed"));
    GatewayLock standby(Service::Transport, QString(), QStringLiteral("gw-b:/standby"));
    const State whileAlive = standby.Hold();
    child.kill();
    ASSERT_TRUE(child.took) << "the child did not take the lock";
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
            replaceDatabaseFile();
        else
            endHolderSession(Service::Relay);
    };

    ASSERT_NO_FATAL_FAILURE(loseIt());
    GatewayLock other(Service::Relay, QString(), QStringLiteral("gw-b:/b"));
    ASSERT_EQ(holdWithin(other), State::Held) << other.Why().toStdString();
    EXPECT_EQ(lock.Hold(), State::HeldElsewhere) << "two holders after a loss";
    EXPECT_FALSE(lock.LostWhy().isEmpty());
    EXPECT_EQ(lock.Holder(), QStringLiteral("gw-b:/b"));

    other.Release();
    ASSERT_EQ(lock.Hold(), State::Held);
    EXPECT_TRUE(lock.JustTaken());
    ASSERT_NO_FATAL_FAILURE(loseIt());
    EXPECT_EQ(lock.Hold(), State::Held);
    EXPECT_FALSE(lock.LostWhy().isEmpty()) << "a loss found and mended in one call is still told";
    EXPECT_TRUE(lock.JustTaken());
}

// The lock's own session is let go of its locks while it answers: a holder
// that only asked whether its session answers would hold it with another.
TEST_P(GatewayLockTest, ALockLetGoUnderItsSessionIsFoundLost)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL session's advisory lock";
    const auto proxy = proxyToDatabase();
    GatewayLock lock(Service::Transport, through(*proxy), QStringLiteral("gw-a:/a"));
    ASSERT_EQ(lock.Hold(), State::Held) << lock.Why().toStdString();
    ASSERT_TRUE(proxy->runOnServers("SELECT pg_advisory_unlock_all()"));

    GatewayLock other(Service::Transport, QString(), QStringLiteral("gw-b:/b"));
    ASSERT_EQ(other.Hold(), State::Held);
    EXPECT_FALSE(lock.Verify());
    EXPECT_FALSE(lock.LostWhy().isEmpty());
    EXPECT_EQ(lock.Hold(), State::HeldElsewhere) << "two holders";
    EXPECT_EQ(lock.Holder(), QStringLiteral("gw-b:/b"));
}

// The holder's host is gone for the server, which keeps its session and
// lock: another installation waits, but this installation, back again,
// ends its own old session and holds the lock at once.
TEST_P(GatewayLockTest, ASessionThisInstallationLeftBehindIsEndedAndTheLockTaken)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL session left on the server";
    const auto proxy = proxyToDatabase();
    GatewayLock lock(Service::Relay, through(*proxy), QStringLiteral("gw-a:/a"));
    ASSERT_EQ(lock.Hold(), State::Held) << lock.Why().toStdString();
    proxy->dropClients();

    GatewayLock other(Service::Relay, QString(), QStringLiteral("gw-b:/b"));
    EXPECT_EQ(other.Hold(), State::HeldElsewhere);
    EXPECT_EQ(other.Holder(), QStringLiteral("gw-a:/a"));

    EXPECT_EQ(lock.Hold(), State::Held) << lock.Why().toStdString();
    EXPECT_FALSE(lock.LostWhy().isEmpty());
    EXPECT_TRUE(lock.Ended().contains(QStringLiteral("gw-a:/a"))) << lock.Ended().toStdString();
    EXPECT_TRUE(lock.JustTaken());
    EXPECT_EQ(other.Hold(), State::HeldElsewhere);
}

// A pid that no process has now.
qint64 AGonePid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Sessions that hold the lock under names of this installation or of
// others: only one that provably is this installation's, on this machine,
// in this PID namespace, of a process that is gone, is ended; one under this
// installation's id from another machine or namespace (a copied home, a
// container) is waited for, and said to be that.
TEST_P(GatewayLockTest, OnlyASessionProvablyLeftByThisInstallationIsEnded)
{
    if (isSQLite())
        GTEST_SKIP() << "PostgreSQL lock sessions";
    const LockIdentity own = LockIdentity::Own(QStringLiteral("gw-a:/a"));
    ASSERT_FALSE(own.installation.isEmpty()) << "no installation id in the home";
    ASSERT_EQ(own.where.size(), 8) << "where this process runs cannot be read";
    const auto named = [&](const QString& installation, const QString& where, qint64 process) {
        return QStringLiteral("%1.%2.%3 gw-a:/a").arg(installation, where).arg(process);
    };
    const QString elsewhere =
        own.where == QStringLiteral("00000000") ? QStringLiteral("11111111") : QStringLiteral("00000000");
    const struct {
        const char* what;
        QString name;
        bool ended;
        bool ownIdElsewhere;
    } cases[] = {
        {"this installation, its process gone", named(own.installation, own.where, AGonePid()), true, false},
        {"this installation, its process running", named(own.installation, own.where, ::getppid()), false, false},
        // Another machine or boot, a container's PID namespace, a copy of
        // the home: its process number says nothing here.
        {"this installation's id elsewhere", named(own.installation, elsewhere, AGonePid()), false, true},
        {"another installation of the same names", named(QStringLiteral("0123456789ab"), own.where, AGonePid()), false,
         false},
        {"the same names, no id", QStringLiteral("gw-a:/a"), false, false},
    };
    const ConnectionTarget target = parseConnectionText(connectionText());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 application_name='%5'")
                                        .arg(target.host)
                                        .arg(target.port)
                                        .arg(target.database, target.user, c.name)
                                        .toUtf8();
        pg_conn* other = PQconnectdb(conninfo.constData());
        const auto closeOther = qScopeGuard([&] { PQfinish(other); });
        ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
        PGresult* taken = PQexec(other, "SELECT pg_advisory_lock(1414745159, 1)");
        ASSERT_EQ(PQresultStatus(taken), PGRES_TUPLES_OK);
        PQclear(taken);

        GatewayLock lock(Service::Transport, QString(), QStringLiteral("gw-a:/a"));
        EXPECT_EQ(lock.Hold(), c.ended ? State::Held : State::HeldElsewhere);
        EXPECT_EQ(lock.Ended().isEmpty(), !c.ended) << lock.Ended().toStdString();
        // Another process's, gone: what it left in flight is nobody's.
        EXPECT_FALSE(lock.EndedItsOwn());
        EXPECT_EQ(lock.EarlierHolderGone(), c.ended);
        EXPECT_EQ(lock.HeldUnderOwnId(), c.ownIdElsewhere);
        PGresult* still = PQexec(other, "SELECT 1");
        EXPECT_EQ(PQresultStatus(still) == PGRES_TUPLES_OK, !c.ended) << "the session's fate";
        PQclear(still);
        lock.Release();
    }

    // The service that meets its copy says so, as an error, and stands by.
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 application_name='%5'")
                                    .arg(target.host)
                                    .arg(target.port)
                                    .arg(target.database, target.user, cases[2].name)
                                    .toUtf8();
    pg_conn* copy = PQconnectdb(conninfo.constData());
    const auto closeCopy = qScopeGuard([&] { PQfinish(copy); });
    PQclear(PQexec(copy, "SELECT pg_advisory_lock(1414745159, 1)"));
    std::vector<std::pair<qint32, QString>> lines;
    service::GatewayTurn turn(Service::Transport, QStringLiteral("Linkwell"), QStringLiteral("The transport service"),
                              [&](qint32 type, const QString& message) { lines.emplace_back(type, message); });
    EXPECT_FALSE(turn.MayClaim());
    EXPECT_FALSE(turn.MayClaim());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().first, 2);
    EXPECT_TRUE(lines.front().second.contains(QStringLiteral("installation.id"))) << lines.front().second.toStdString();
}

// The id is made once, kept owner-only in the home, and differs between
// homes.
TEST(InstallationIdentity, EachHomeKeepsAnIdOfItsOwn)
{
    QString first;
    {
        TempHome home;
        first = InstallationId();
        EXPECT_EQ(first.size(), 12);
        EXPECT_EQ(InstallationId(), first);
        const QFileInfo file(home::root() + QStringLiteral("/installation.id"));
        ASSERT_TRUE(file.exists());
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
    }
    TempHome other;
    EXPECT_NE(InstallationId(), first);
}

// Where a lock's holder runs tells this home's processes from those of a
// copy of the home (the same id) and from a container's, whose process
// numbers are those of its own PID namespace.
TEST(InstallationIdentity, ACopyOfTheHomeAndAnotherPidNamespaceAreElsewhere)
{
    TempHome home;
    const LockIdentity own = LockIdentity::Own(QStringLiteral("gw-a:/a"));
    ASSERT_EQ(own.where.size(), 8) << "where this process runs cannot be read";
    EXPECT_TRUE(LockIdentity::Own(QStringLiteral("gw-a:/a")).SameHere(own));

    QTemporaryDir copy;
    ASSERT_TRUE(QFile::copy(home::root() + QStringLiteral("/installation.id"),
                            copy.filePath(QStringLiteral("installation.id"))));
    {
        const ScopedEnv copied("TESSEL_HOME", QFile::encodeName(copy.path()));
        const LockIdentity fromCopy = LockIdentity::Own(QStringLiteral("gw-a:/a"));
        EXPECT_EQ(fromCopy.installation, own.installation);
        EXPECT_FALSE(fromCopy.SameHere(own));
        EXPECT_TRUE(fromCopy.SameIdElsewhere(own));
    }

    // A grandchild in a PID namespace of its own names itself.
    int named[2];
    ASSERT_EQ(::pipe(named), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(named[0]);
        if (::unshare(CLONE_NEWPID) != 0) {
            const QByteArray why = "!" + QByteArray(std::strerror(errno));
            (void)!::write(named[1], why.constData(), size_t(why.size()));
            ::_exit(0);
        }
        const pid_t inside = ::fork();
        if (inside == 0) {
            const QByteArray text = LockIdentity::Own(QStringLiteral("gw-a:/a")).Text(63);
            (void)!::write(named[1], text.constData(), size_t(text.size()));
            ::_exit(0);
        }
        ::waitpid(inside, nullptr, 0);
        ::_exit(0);
    }
    ::close(named[1]);
    QByteArray text;
    char buffer[128];
    ssize_t got;
    while ((got = ::read(named[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    ::close(named[0]);
    ::waitpid(child, nullptr, 0);
    if (text.startsWith('!'))
        GTEST_SKIP() << "a PID namespace of its own cannot be made here: " << text.mid(1).toStdString();
    const LockIdentity contained = LockIdentity::Parse(QString::fromUtf8(text));
    EXPECT_EQ(contained.installation, own.installation) << text.toStdString();
    EXPECT_EQ(contained.process, 1) << "the namespace's first process";
    EXPECT_FALSE(contained.SameHere(own));
    EXPECT_TRUE(contained.SameIdElsewhere(own));
}

// A child process takes the lock under the home HOME (this test's when
// empty) and is killed while it holds it.
void HoldInAChildThenKillIt(const QString& connection, const QByteArray& home)
{
    ChildHolder child(connection, QStringLiteral("gw-a:/child"), home);
    child.kill();
    ASSERT_TRUE(child.took) << "the child did not take the lock";
}

// What the holder before left in flight waits for the grace, unless that
// holder was a process of this very home that is gone: a copy of the home
// bears the same id, but not its processes.
TEST_P(GatewayLockTest, NoGraceAfterAProcessOfThisInstallationThatIsGone)
{
    if (isSQLite())
        GTEST_SKIP() << "the SQLite lock has no grace at all";
    const ScopedEnv grace("TESSEL_TAKEOVER_GRACE_MS", "600000");
    const QString connection = connectionText();
    QTemporaryDir elsewhere;
    const QByteArray otherHome = QFile::encodeName(elsewhere.path());
    // A copy of this home: its installation.id too.
    QTemporaryDir copy;
    const QString id = home::root() + QStringLiteral("/installation.id");
    ASSERT_FALSE(InstallationId().isEmpty());
    ASSERT_TRUE(QFile::copy(id, copy.filePath(QStringLiteral("installation.id"))));
    const QByteArray copiedHome = QFile::encodeName(copy.path());
    const struct {
        const char* what;
        std::function<void()> before;
        bool graceOver;
    } cases[] = {
        {"a process of this installation, killed", [&] { HoldInAChildThenKillIt(connection, QByteArray()); }, true},
        {"a process of another installation, killed", [&] { HoldInAChildThenKillIt(connection, otherHome); }, false},
        // Its modem driver may still send what it had been given.
        {"a process of a copy of this home, killed", [&] { HoldInAChildThenKillIt(connection, copiedHome); }, false},
        {"this process, which still runs",
         [&] {
             GatewayLock earlier(Service::Transport, connection, QStringLiteral("gw-a:/a"));
             ASSERT_EQ(earlier.Hold(), State::Held);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.before());
        service::GatewayTurn turn(Service::Transport, QStringLiteral("Linkwell"),
                                  QStringLiteral("The transport service"), [](qint32, const QString&) {}, connection);
        ASSERT_TRUE(spin([&] { return turn.MayClaim(); })) << "the lock stayed taken";
        EXPECT_EQ(turn.GraceOver(), c.graceOver);
        turn.Release();
    }
}

// The installation's database settings name another database now: the lock
// on the first one is no lock on the second.
TEST_P(GatewayLockTest, ALockOnTheDatabaseTheSettingsNoLongerNameIsNotHeld)
{
    GatewayLock lock(Service::RulesHost, QString(), QStringLiteral("gw-a:/a"));
    ASSERT_EQ(lock.Hold(), State::Held) << lock.Why().toStdString();
    QString second;
    if (isSQLite()) {
        second = home().filePath(QStringLiteral("second.db"));
        ASSERT_TRUE(QFile::copy(home::databasePath(), second));
        writeDatabaseSetting(QStringLiteral("ODBJETFile"), second);
    } else {
        second = QStringLiteral("second_%1").arg(::getpid());
        exec(QStringLiteral("CREATE DATABASE %1").arg(second));
        writeDatabaseSetting(QStringLiteral("ODBSQLDB"), second);
    }
    const auto dropSecond = qScopeGuard([&] {
        if (!isSQLite()) {
            lock.Release();
            exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(second));
        }
    });
    // Another installation holds it there.
    GatewayLock there(Service::RulesHost, QString(), QStringLiteral("gw-b:/b"));
    ASSERT_EQ(there.Hold(), State::Held) << there.Why().toStdString();
    EXPECT_EQ(lock.Hold(), State::HeldElsewhere);
    EXPECT_FALSE(lock.LostWhy().isEmpty());
    EXPECT_EQ(lock.Holder(), QStringLiteral("gw-b:/b"));
}

// The database is away: nothing is held, nothing may be claimed.
TEST_P(GatewayLockTest, ALockThatCannotBeCheckedIsNotHeld)
{
    if (isSQLite())
        GTEST_SKIP() << "a database server away";
    auto proxy = proxyToDatabase();
    const QString connection = through(*proxy);
    std::vector<std::pair<qint32, QString>> lines;
    service::GatewayTurn turn(Service::Transport, QStringLiteral("Linkwell"), QStringLiteral("The transport service"),
                              [&](qint32 type, const QString& message) { lines.emplace_back(type, message); },
                              connection);
    bool told = false;
    turn.OnLost([&] { told = true; });
    ASSERT_TRUE(turn.MayClaim());
    proxy.reset(); // the server, as far as the lock can tell, is gone
    const bool heard = spin([&] { return told; });
    EXPECT_TRUE(heard) << "the loss waited for the service to ask";
    EXPECT_FALSE(turn.MayClaim());
    EXPECT_FALSE(turn.MayClaim());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().second.contains(QStringLiteral("lost its lock"))) << lines.front().second.toStdString();
}

// A record of the holder that the server does not answer in time leaves a
// session still running it: kept, that session would fail the lock's first
// check as one already busy. The take fails instead, and the next one after
// the server answers holds the lock and keeps it.
TEST_P(GatewayLockTest, AHolderRecordNotAnsweredInTimeLeavesNoLockBehind)
{
    if (isSQLite())
        GTEST_SKIP() << "no holder record on SQLite";
    QSqlDatabase blocker = direct();
    ASSERT_TRUE(blocker.transaction());
    QSqlQuery q(blocker);
    ASSERT_TRUE(q.exec(QStringLiteral("LOCK TABLE Configuration IN ACCESS EXCLUSIVE MODE")));
    GatewayLock lock(Service::Relay, QString(), QStringLiteral("gw-a:/srv/a"));
    lock.SetCheckLimit(300);
    EXPECT_EQ(lock.Hold(), State::Unavailable);
    EXPECT_TRUE(lock.Why().contains(QStringLiteral("does not record it as the lock's holder: no answer within 300 ms")))
        << lock.Why().toStdString();
    EXPECT_FALSE(lock.IsHeld());
    ASSERT_TRUE(blocker.rollback());

    ASSERT_EQ(holdWithin(lock), State::Held) << lock.Why().toStdString();
    EXPECT_TRUE(lock.Verify()) << lock.LostWhy().toStdString();
    EXPECT_EQ(lock.Hold(), State::Held) << lock.LostWhy().toStdString();
    GatewayLock other(Service::Relay, QString(), QStringLiteral("gw-b:/srv/b"));
    EXPECT_EQ(other.Hold(), State::HeldElsewhere);
    EXPECT_EQ(other.Holder(), QStringLiteral("gw-a:/srv/a"));
}

// A live holder's lock session is ended by the server unheard while this
// process's take waits for its record of the holder: that take gives up and
// leaves its session, which keeps the lock, and the next take ends that
// session of its own. Ending it tells nothing of the holder before, which
// may still be sending what it claimed: the grace holds, and the log says
// whose session was ended.
TEST_P(GatewayLockTest, EndingASessionItLeftItselfKeepsTheGraceForTheHolderBefore)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL lock session";
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "6000"); // checks wait 2 s
    const ScopedEnv grace("TESSEL_TAKEOVER_GRACE_MS", "600000");
    // The holder before: a process of this very home, at work still.
    ChildHolder before(connectionText(), QStringLiteral("gw-a:/a"));
    ASSERT_TRUE(before.took) << "the child did not take the lock";
    ASSERT_NO_FATAL_FAILURE(endHolderSession(Service::Transport));

    const ConnectionTarget target = parseConnectionText(connectionText());
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                                    .arg(target.host)
                                    .arg(target.port)
                                    .arg(target.database, target.user)
                                    .toUtf8();
    pg_conn* blocker = PQconnectdb(conninfo.constData());
    const auto closeBlocker = qScopeGuard([&] { PQfinish(blocker); });
    ASSERT_EQ(PQstatus(blocker), CONNECTION_OK) << PQerrorMessage(blocker);
    PGresult* locked = PQexec(blocker, "BEGIN; LOCK TABLE Configuration IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(blocker);
    PQclear(locked);
    // The table is let go just before the second record reaches the server,
    // once the session left behind has been ended.
    std::atomic<int> records = 0;
    std::atomic<bool> letGo = false;
    const auto proxy = proxyToDatabase([&](const QByteArray& bytes) {
        if (bytes.contains("WITH previous AS") && ++records == 2) {
            PGresult* done = PQexec(blocker, "ROLLBACK");
            letGo = PQresultStatus(done) == PGRES_COMMAND_OK;
            PQclear(done);
        }
    });
    std::vector<QString> lines;
    service::GatewayTurn turn(Service::Transport, QStringLiteral("Linkwell"), QStringLiteral("The transport service"),
                              [&](qint32, const QString& message) { lines.push_back(message); }, through(*proxy));
    turn.KeepLease();
    EXPECT_FALSE(turn.MayClaim()) << "the record of the holder was answered";
    ASSERT_TRUE(turn.MayClaim()) << (lines.empty() ? std::string() : lines.back().toStdString());
    ASSERT_TRUE(letGo) << "the record was not held up";
    EXPECT_FALSE(turn.GraceOver()) << "what the live holder before claimed is given back at once";

    const auto said = [&](const char* text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(QLatin1String(text)); });
    };
    EXPECT_TRUE(said("ended a session that it had left itself")) << lines.back().toStdString();
    EXPECT_FALSE(said("that is gone"));
}

// Warnings Qt gives while the object lives.
class QtWarnings {
public:
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::take); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList seen;
        return seen;
    }

private:
    static void take(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
    QtMessageHandler previous_ = nullptr;
};

// The holder learns of a lost session at once, not at its next question,
// and the watch on its closed socket is gone with it.
TEST_P(GatewayLockTest, TheServiceIsToldTheMomentItsLockSessionEnds)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL lock session";
    QtWarnings::lines().clear();
    const QtWarnings warnings;
    service::GatewayTurn turn(Service::Relay, QStringLiteral("Portway"), QStringLiteral("The outbound mail relay"),
                              [](qint32, const QString&) {});
    int told = 0;
    turn.OnLost([&] { ++told; });
    ASSERT_TRUE(turn.MayClaim());
    ASSERT_NO_FATAL_FAILURE(endHolderSession(Service::Relay));
    EXPECT_TRUE(spin([&] { return told > 0; }));
    spin([] { return false; }, 200);
    EXPECT_EQ(told, 1);
    for (const QString& line : QtWarnings::lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Invalid socket"))) << line.toStdString();
}

// A holder that can no longer reach the server, while the connection stays
// up for both ends: it stops sending within its lease, whether it asks or
// its renewals find it, and the server lets its lock go for another.
TEST_P(GatewayLockTest, AHolderCutOffSilentlyStopsSendingAndLetsTheLockGo)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL lock session";
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "1500");
    const auto proxy = proxyToDatabase();
    std::vector<QString> lines;
    service::GatewayTurn turn(Service::Transport, QStringLiteral("Linkwell"), QStringLiteral("The transport service"),
                              [&](qint32, const QString& message) { lines.push_back(message); }, through(*proxy));
    turn.KeepLease();
    int told = 0;
    turn.OnLost([&] { ++told; });
    ASSERT_TRUE(turn.MayClaim());
    ASSERT_TRUE(turn.MaySend());
    proxy->stall();

    // No event loop ran meanwhile: the lease is over, and the check it
    // takes now gets no answer.
    QThread::msleep(1600);
    EXPECT_FALSE(turn.MaySend());
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(turn.MaySend());

    GatewayLock other(Service::Transport, QString(), QStringLiteral("gw-b:/b"));
    EXPECT_EQ(holdWithin(other), State::Held) << "the silent session kept the lock";
}

// A lock this process let go of may stay with its server session a moment
// after the close (here the close never reaches the server): the next lock
// of this process, another object, takes it at once rather than standing by
// behind its own process.
TEST_P(GatewayLockTest, ALockThisProcessLetGoIsTakenAtOnceByItsNextLock)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL lock session";
    const auto proxy = proxyToDatabase();
    {
        GatewayLock first(Service::Relay, through(*proxy), QStringLiteral("gw-a:/a"));
        ASSERT_EQ(first.Hold(), State::Held) << first.Why().toStdString();
        proxy->stall();
    }
    GatewayLock next(Service::Relay, QString(), QStringLiteral("gw-a:/a"));
    EXPECT_EQ(next.Hold(), State::Held) << next.Holder().toStdString();
}

// The session this process left goes on its own after the next lock found
// it holding and before that lock could end it: the lock is free, and
// taken, although there was nothing left to end.
TEST_P(GatewayLockTest, ALockWhoseLeftSessionWentJustBeforeItsEndIsTakenAllTheSame)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL lock session";
    const auto first = proxyToDatabase();
    {
        GatewayLock lock(Service::Relay, through(*first), QStringLiteral("gw-a:/a"));
        ASSERT_EQ(lock.Hold(), State::Held) << lock.Why().toStdString();
        first->stall();
    }
    std::atomic<bool> sessionGone = false;
    const auto second = proxyToDatabase([&](const QByteArray& bytes) {
        // The server answers once the session has let its locks go and left.
        if (!sessionGone && bytes.contains("pg_terminate_backend"))
            sessionGone = !first->runOnServers("SELECT pg_terminate_backend(pg_backend_pid())");
    });
    GatewayLock next(Service::Relay, through(*second), QStringLiteral("gw-a:/a"));
    EXPECT_EQ(next.Hold(), State::Held) << next.Why().toStdString();
    EXPECT_TRUE(sessionGone) << "the left session was not asked to end";
    EXPECT_TRUE(next.Why().isEmpty()) << next.Why().toStdString();
}

// The same, found by the renewals alone: nothing asks.
TEST_P(GatewayLockTest, RenewalsFindASilentPathWithoutBeingAsked)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL lock session";
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "1500");
    const auto proxy = proxyToDatabase();
    service::GatewayTurn turn(Service::Transport, QStringLiteral("Linkwell"), QStringLiteral("The transport service"),
                              [](qint32, const QString&) {}, through(*proxy));
    turn.KeepLease();
    int told = 0;
    turn.OnLost([&] { ++told; });
    ASSERT_TRUE(turn.MayClaim());
    proxy->stall();
    EXPECT_TRUE(spin([&] { return told > 0; }));
    EXPECT_FALSE(turn.MaySend());
}

// A holder that only waits keeps its lock past the server's limit for
// silent lock sessions: its renewals speak for it.
TEST_P(GatewayLockTest, AnIdleHolderKeepsItsLeaseAndItsLock)
{
    if (isSQLite())
        GTEST_SKIP() << "a PostgreSQL lock session";
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "1500");
    service::GatewayTurn turn(Service::Transport, QStringLiteral("Linkwell"), QStringLiteral("The transport service"),
                              [](qint32, const QString&) {});
    turn.KeepLease();
    int told = 0;
    turn.OnLost([&] { ++told; });
    ASSERT_TRUE(turn.MayClaim());
    spin([] { return false; }, 4500);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(turn.MaySend());
    GatewayLock other(Service::Transport, QString(), QStringLiteral("gw-b:/b"));
    EXPECT_EQ(other.Hold(), State::HeldElsewhere);
}

TESSEL_ON_BOTH_DATABASES(GatewayLockTest);

bool CreateEmptyFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A symbolic link planted at the file of the holder's name is never
// followed (the holder writes its name into it); the lock is held all the
// same.
TEST(GatewayLockFile, ALinkAtTheNameFileIsNotFollowed)
{
    TempHome home;
    const QString database = home.filePath(QStringLiteral("shared.db"));
    ASSERT_TRUE(CreateEmptyFile(database));
    const QString file = GatewayLock::LockFilePath(database, Service::RulesHost);
    const QString target = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, file));
    GatewayLock lock(Service::RulesHost, QStringLiteral("sqlite:") + database, QStringLiteral("gw-a:/a"));
    EXPECT_EQ(lock.Hold(), State::Held);
    EXPECT_TRUE(lock.Why().contains(file)) << lock.Why().toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

// One SQLite file under several names is one lock, whatever name each
// installation was given for it. A second name the data layer refuses (a
// hard link) takes no lock, and says why: it would keep the lock from those
// who can work.
TEST(GatewayLockFile, EveryNameOfTheDatabaseFileMeetsTheSameLock)
{
    TempHome home;
    QTemporaryDir elsewhere;
    QDir(home.path()).mkpath(QStringLiteral("real"));
    const QString database = home.filePath(QStringLiteral("real/shared.db"));
    ASSERT_TRUE(CreateEmptyFile(database));
    const QString symbolic = elsewhere.filePath(QStringLiteral("linked.db"));
    const QString linkedFolder = home.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QFile::link(database, symbolic));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("real")), linkedFolder));

    GatewayLock holder(Service::Transport, QStringLiteral("sqlite:") + database, QStringLiteral("gw-a:/a"));
    ASSERT_EQ(holder.Hold(), State::Held) << holder.Why().toStdString();
    for (const QString& name : {symbolic, linkedFolder + QStringLiteral("/shared.db")}) {
        GatewayLock other(Service::Transport, QStringLiteral("sqlite:") + name, QStringLiteral("gw-b:/b"));
        EXPECT_EQ(other.Hold(), State::HeldElsewhere) << name.toStdString();
    }
    holder.Release();
    const QString hard = elsewhere.filePath(QStringLiteral("hard.db"));
    ASSERT_EQ(::link(QFile::encodeName(database).constData(), QFile::encodeName(hard).constData()), 0);
    for (const QString& name : {database, hard}) {
        GatewayLock refused(Service::Transport, QStringLiteral("sqlite:") + name, QStringLiteral("gw-b:/b"));
        EXPECT_EQ(refused.Hold(), State::Unavailable) << name.toStdString();
        EXPECT_TRUE(refused.Why().contains(name) && refused.Why().contains(QStringLiteral("hard links")))
            << refused.Why().toStdString();
    }
    ASSERT_TRUE(QFile::remove(hard));
    ASSERT_EQ(holder.Hold(), State::Held) << holder.Why().toStdString();
    // Named through the link, the holder is named to the others too.
    GatewayLock viaLink(Service::Transport, QStringLiteral("sqlite:") + symbolic, QStringLiteral("gw-b:/b"));
    ASSERT_EQ(viaLink.Hold(), State::HeldElsewhere);
    EXPECT_EQ(viaLink.Holder(), QStringLiteral("gw-a:/a"));
}

// A second name made for the file while a service holds its lock (a backup
// tool's snapshot of linked files): the next take refuses the file, and says
// so once, as an error, with the file's names and what to do; once the file
// has one name again, the service takes its lock by itself.
TEST(GatewayLockFile, AFileGivenASecondNameIsRefusedWithAnErrorThatSaysWhatToDo)
{
    TempHome home;
    QTemporaryDir elsewhere;
    const QString database = home.filePath(QStringLiteral("shared.db"));
    ASSERT_TRUE(CreateEmptyFile(database));
    std::vector<std::pair<qint32, QString>> lines;
    service::GatewayTurn turn(Service::RulesHost, QStringLiteral("Arbiter"), QStringLiteral("The rules host"),
                              [&](qint32 type, const QString& message) { lines.emplace_back(type, message); },
                              QStringLiteral("sqlite:") + database);
    ASSERT_TRUE(turn.MayClaim());
    const QString real = QFileInfo(database).canonicalFilePath();
    const QString beside = QFileInfo(real).absolutePath() + QStringLiteral("/shared.db.0");
    const QString snapshot = elsewhere.filePath(QStringLiteral("shared.db"));
    for (const QString& name : {beside, snapshot})
        ASSERT_EQ(::link(QFile::encodeName(database).constData(), QFile::encodeName(name).constData()), 0);
    turn.Release();
    lines.clear();
    EXPECT_FALSE(turn.MayClaim());
    EXPECT_FALSE(turn.MayClaim());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().first, 2);
    const QString& said = lines.front().second;
    for (const QString& part : {database + QStringLiteral(" has 3 names (hard links), beside it ") + beside,
                                QStringLiteral("remove its other names"),
                                QStringLiteral("-xdev -samefile '%1'").arg(real)})
        EXPECT_TRUE(said.contains(part)) << part.toStdString() << "\n" << said.toStdString();
    for (const QString& name : {beside, snapshot})
        ASSERT_TRUE(QFile::remove(name));
    EXPECT_TRUE(turn.MayClaim()) << lines.back().second.toStdString();
}

// Whether a lock of another open file description (PROBE's) would meet a
// lock on the bytes that SQLite's readers lock in the database file (from
// 1 GiB): a reader of this process holding them shows. The probe is closed
// only once SQLite is done: its close would drop them as well.
bool SQLiteReadersLockShows(int probe)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0x40000000;
    range.l_len = 512;
    return ::fcntl(probe, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Taking, losing to another and letting go of the lock never lets go of
// the locks that this process's SQLite connections hold in the same file
// (closing any descriptor of a file drops them all).
TEST(GatewayLockFile, SQLitesOwnLocksInTheProcessOutliveTheLock)
{
    TempHome home;
    const QString database = home.filePath(QStringLiteral("shared.db"));
    ASSERT_TRUE(CreateEmptyFile(database));
    const int probe = ::open(QFile::encodeName(database).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const auto closeProbe = qScopeGuard([&] { ::close(probe); });
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(database);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t (x)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT x FROM t")));
        ASSERT_TRUE(query.next());
        ASSERT_TRUE(SQLiteReadersLockShows(probe)) << "the reader holds no lock to lose";

        const QString connection = QStringLiteral("sqlite:") + database;
        {
            GatewayLock holder(Service::Transport, connection, QStringLiteral("gw-a:/a"));
            ASSERT_EQ(holder.Hold(), State::Held) << holder.Why().toStdString();
            GatewayLock other(Service::Transport, connection, QStringLiteral("gw-b:/b"));
            EXPECT_EQ(other.Hold(), State::HeldElsewhere);
            EXPECT_TRUE(SQLiteReadersLockShows(probe));
        }
        EXPECT_TRUE(SQLiteReadersLockShows(probe)) << "letting the gateway lock go dropped SQLite's own";
        GatewayLock again(Service::Transport, connection, QStringLiteral("gw-b:/b"));
        EXPECT_EQ(again.Hold(), State::Held) << "a lock let go is free again";
        query.finish();
        db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
}

} // namespace
} // namespace tessel::test
