// Two installations on one database (one SQLite file, one PostgreSQL
// database), each under its own Router with the XML carrier to the same
// loopback HTTP server. Users' mail into both gateways' SMTP servers becomes
// each SMS once: the second installation's transport service and rules host
// stand by, naming the first; once the first is killed (SIGKILL of its Router
// and its services) the second carries on, and still nothing goes twice.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "drawbox/serverhandler/loopclient.h"
#include "platform/data/gatewaylock.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "transport/httpanswerer.h"
#include "soakrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

namespace tessel::test {
namespace {

constexpr int kMails = 200;
constexpr int kSessions = 4;
constexpr int kUsers = 3;
constexpr int kPatienceMs = 180000;

bool spinUntil(const std::function<bool()>& done, int ms = kPatienceMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// The XML carrier's far end: notes each message's tag, and answers each
// request only after a while, so that a pass keeps its items in flight long
// enough for the other installation's services to meet them.
class SlowSink {
public:
    quint16 port() const { return server_.port(); }
    QMap<int, int> arrivals() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void take(const QByteArray& body)
    {
        static const QRegularExpression tag(QStringLiteral("Tag-o(\\d+)-z"));
        {
            std::lock_guard lock(mutex_);
            for (auto it = tag.globalMatch(QString::fromLatin1(body)); it.hasNext();)
                ++seen_[it.next().captured(1).toInt()];
        }
        QThread::msleep(40);
    }

    mutable std::mutex mutex_;
    QMap<int, int> seen_;
    HttpAnswerer server_{[this](const QByteArray& body) { take(body); }}; // last: its thread calls take()
};

// One installation: its home, its ports and its Router.
struct Gateway {
    QString home;
    quint16 smtp = 0;
    QProcess router;

    QString output() const
    {
        QFile file(home + QStringLiteral("/router.out"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString name() const { return GatewayLock::ThisInstallation().section(u':', 0, 0) + u':' + home; }
    // The id its lock sessions bear, made at its first start.
    QString id() const
    {
        QFile file(home + QStringLiteral("/installation.id"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    }
};

class TwoGateways : public DatabaseTest {
protected:
    void TearDown() override
    {
        for (Gateway* gateway : {&first, &second})
            stop(*gateway);
        DatabaseTest::TearDown();
    }

    void setValue(const QString& key, const QString& name, const QString& value)
    {
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer") + key,
                                         name, RegValueType::String, value),
                  0)
            << name.toStdString();
    }

    // The settings of the installation in TESSEL_HOME: its own ports, the
    // Router's log on its standard error only.
    void configurePorts(Gateway& gateway)
    {
        gateway.home = home::root();
        gateway.smtp = FreePort(20000);
        setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("DomainName"), QStringLiteral("gw.example"));
        setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("SMTPSvrPort"), QString::number(gateway.smtp));
        setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("POP3SvrPort"), QString::number(FreePort(20000)));
        setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("MaxSMTPCons"), QStringLiteral("32"));
        setValue(QString(), QStringLiteral("ConsolePort"), QString::number(FreePort(20000)));
        setValue(QString(), QStringLiteral("ManagerPort"), QString::number(FreePort(20000)));
        setValue(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("2"));
        // The rules hosts poll often, so that their passes meet.
        setValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("0.2"));
        for (const char* type : {"LogType1", "LogType2", "LogType3", "LogType4", "LogType5"})
            setValue(QStringLiteral("\\Logging"), QLatin1String(type), QStringLiteral("0"));
    }

    void start(Gateway& gateway)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSEL_HOME"), gateway.home);
        env.insert(QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS"), QStringLiteral("2"));
        env.insert(QStringLiteral("TESSEL_ROUTER_RESTART_MS"), QStringLiteral("500"));
        env.insert(QStringLiteral("TESSEL_STANDBY_RETRY_MS"), QStringLiteral("200"));
        // Far longer than a send to the sink takes.
        env.insert(QStringLiteral("TESSEL_TAKEOVER_GRACE_MS"), QStringLiteral("3000"));
        gateway.router.setProcessEnvironment(env);
        gateway.router.setProcessChannelMode(QProcess::MergedChannels);
        gateway.router.setStandardOutputFile(gateway.home + QStringLiteral("/router.out"), QIODevice::Append);
        gateway.router.start(binDir() + QStringLiteral("/tessel-router"), {});
        ASSERT_TRUE(gateway.router.waitForStarted());
    }

    // SIGKILL of the Router and of each service it started.
    void killAll(Gateway& gateway)
    {
        const ScopedEnv home("TESSEL_HOME", gateway.home.toUtf8());
        gateway.router.kill();
        gateway.router.waitForFinished(10000);
        for (const char* program : {"tessel-portway", "tessel-arbiter", "tessel-linkwell"}) {
            const pid_t pid = rpc::pidFileHolder(rpc::serverPidPath(QLatin1String(program)));
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
    }

    void stop(Gateway& gateway)
    {
        if (gateway.home.isEmpty())
            return;
        if (gateway.router.state() != QProcess::NotRunning) {
            gateway.router.terminate();
            if (!gateway.router.waitForFinished(30000))
                gateway.router.kill();
        }
        const ScopedEnv home("TESSEL_HOME", gateway.home.toUtf8());
        for (const char* program : {"tessel-portway", "tessel-arbiter", "tessel-linkwell"})
            rpc::endServerProcess(rpc::serverPidPath(QLatin1String(program)), 3000);
    }

    // Users' mails FROM.. into the gateway's SMTP server, fed by FEEDER.
    void feed(QProcess& feeder, const Gateway& gateway, int from, int count)
    {
        feeder.start(pythonProgram(), {sourceDir() + QStringLiteral("/tests/roads/soaktool.py"), QStringLiteral("feed"),
                                       QString::number(gateway.smtp), QString::number(from), QString::number(count),
                                       QString::number(kSessions), QString::number(kUsers)});
    }

    // What a feeder's mails became, once it has ended: the tags the server
    // took with its "250", and those whose answer the client never saw (the
    // Router restarts the mail gateway with the transport service, cutting
    // its sessions): the server may or may not have kept those.
    struct Fed {
        QList<int> taken;
        QList<int> unconfirmed;
        Fed& operator+=(const Fed& other)
        {
            taken += other.taken;
            unconfirmed += other.unconfirmed;
            return *this;
        }
        qsizetype size() const { return taken.size() + unconfirmed.size(); }
    };
    static Fed fed(QProcess& feeder)
    {
        spinUntil([&] { return feeder.state() == QProcess::NotRunning; });
        Fed result;
        for (const QByteArray& line : feeder.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() != 2)
                continue;
            (fields[1] == "250" ? result.taken : result.unconfirmed) << fields[0].toInt();
        }
        return result;
    }

    // Each mail taken arrived once, an unconfirmed one at most once, and
    // nothing else arrived.
    void expectEachOnce(const Fed& mails) const
    {
        const QMap<int, int> seen = arrivals();
        for (const int tag : mails.taken)
            EXPECT_EQ(seen.value(tag), 1) << "tag " << tag;
        for (const int tag : mails.unconfirmed)
            EXPECT_LE(seen.value(tag), 1) << "tag " << tag;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            EXPECT_TRUE(mails.taken.contains(it.key()) || mails.unconfirmed.contains(it.key()))
                << "tag " << it.key() << " was never fed";
    }

    QMap<int, int> arrivals() const { return sink.arrivals(); }

    // Everything taken has arrived and nothing waits in the queues.
    bool settled(int taken)
    {
        return arrivals().size() >= taken && scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")).toInt() == 0
               && scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue")).toInt() == 0;
    }

    // The first installation in the fixture's home and database, the
    // second in a home of its own on the same database.
    void prepareBoth()
    {
        // The first installation: the fixture's home and database.
        QString why;
        ASSERT_NO_FATAL_FAILURE(configurePorts(first));
        {
            DataHandler data;
            ASSERT_TRUE(soak::writeUsersAndConnectorsOff(data, why) && soak::writeXmlCarrier(data, sink.port(), why))
                << why.toStdString();
        }
        // The second: its own home and settings, the same database.
        ASSERT_TRUE(secondHome.isValid());
        ASSERT_TRUE(QDir().mkpath(secondHome.filePath(QStringLiteral("registry"))));
        ASSERT_TRUE(QFile::copy(home::registryDir() + QStringLiteral("/machine.hive"),
                                secondHome.filePath(QStringLiteral("registry/machine.hive"))));
        const QString sharedFile = home::databasePath();
        {
            const ScopedEnv home("TESSEL_HOME", secondHome.path().toUtf8());
            ASSERT_NO_FATAL_FAILURE(configurePorts(second));
            if (isSQLite())
                setValue(QStringLiteral("\\Database"), QStringLiteral("ODBJETFile"), sharedFile);
        }
    }

    bool started(const Gateway& g) const
    {
        const QString out = g.output();
        return out.contains(QStringLiteral("Mail gateway service started")) &&
               out.contains(QStringLiteral("Rules host service started")) && out.contains(QStringLiteral("Service started"));
    }

    SlowSink sink;
    Gateway first;
    Gateway second;
    QTemporaryDir secondHome;
};

TEST_P(TwoGateways, EachSmsOnceAndTheStandbyCarriesOnWhenTheActiveOneIsKilled)
{
    ASSERT_NO_FATAL_FAILURE(prepareBoth());
    ASSERT_NO_FATAL_FAILURE(start(first));
    ASSERT_TRUE(spinUntil([&] { return started(first); })) << first.output().toStdString();

    // The second meets the first's locks: it stands by and names it.
    ASSERT_NO_FATAL_FAILURE(start(second));
    const QString named = QStringLiteral("while another installation on this database (%1) holds its lock").arg(first.name());
    const auto waits = [&](const char* service, qsizetype from = 0) {
        const QString out = second.output().mid(from);
        return out.contains(QStringLiteral("A previous instance of the %1 has been detected. Please wait...")
                                .arg(QLatin1String(service))) && out.contains(named);
    };
    EXPECT_TRUE(spinUntil([&] { return waits("Linkwell") && waits("Arbiter"); }, 30000)) << second.output().toStdString();

    // Mail into both gateways: each SMS once. While the first sends, the
    // second's transport service is killed and its Router starts its
    // services again: the new one must leave the first's items in flight.
    QProcess intoFirst, intoSecond, intoSecondLater;
    feed(intoFirst, first, 0, kMails / 4);
    feed(intoSecond, second, kMails / 4, kMails / 4);
    ASSERT_TRUE(spinUntil([&] { return !arrivals().isEmpty(); })) << first.output().toStdString();
    const qsizetype secondFrom = second.output().size();
    {
        const ScopedEnv home("TESSEL_HOME", second.home.toUtf8());
        const pid_t transport = rpc::pidFileHolder(rpc::serverPidPath(QStringLiteral("tessel-linkwell")));
        ASSERT_GT(transport, 0);
        ::kill(transport, SIGKILL);
    }
    // Its Router restarts all three; the first dies only once they stand by again.
    EXPECT_TRUE(spinUntil([&] { return waits("Linkwell", secondFrom) && waits("Arbiter", secondFrom); }, 60000))
        << second.output().toStdString();
    Fed mails = fed(intoFirst);
    mails += fed(intoSecond);
    EXPECT_EQ(mails.size(), kMails / 2);
    // Only the sessions open at the one restart can have been cut.
    EXPECT_LE(mails.unconfirmed.size(), kSessions);
    ASSERT_TRUE(spinUntil([&] { return settled(int(mails.taken.size())); }))
        << "arrived " << arrivals().size() << "\n" << first.output().toStdString();

    // The first installation dies; the second takes over its work.
    killAll(first);
    feed(intoSecondLater, second, kMails / 2, kMails / 2);
    const Fed later = fed(intoSecondLater);
    EXPECT_EQ(later.size(), kMails / 2);
    EXPECT_TRUE(later.unconfirmed.isEmpty()) << "nothing restarted the second's mail gateway";
    mails += later;
    ASSERT_TRUE(spinUntil([&] { return settled(int(mails.taken.size())); }))
        << "arrived " << arrivals().size() << "\n" << second.output().toStdString();
    spinUntil([] { return false; }, 1000); // late repeats would come within a poll

    expectEachOnce(mails);
    const QString out = second.output();
    EXPECT_TRUE(out.contains(QStringLiteral("The transport service holds its lock in the database now")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("The rules host holds its lock in the database now"))) << out.toStdString();
}

// The active installation's lock sessions are ended on the server while its
// services live (a restarted or failed-over server, a script that ends idle
// sessions), again and again during a burst: whichever holds the locks next
// sends, and still each SMS goes once and none is lost.
TEST_P(TwoGateways, EachSmsOnceWhenTheActiveOnesLockSessionsAreCutWhileItLives)
{
    if (isSQLite())
        GTEST_SKIP() << "a database server's sessions";
    ASSERT_NO_FATAL_FAILURE(prepareBoth());
    ASSERT_NO_FATAL_FAILURE(start(first));
    ASSERT_TRUE(spinUntil([&] { return started(first); })) << first.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(second));
    ASSERT_TRUE(spinUntil([&] { return second.output().contains(QStringLiteral("has been detected. Please wait...")); },
                          30000))
        << second.output().toStdString();

    QProcess intoFirst, intoSecond;
    feed(intoFirst, first, 0, kMails / 2);
    feed(intoSecond, second, kMails / 2, kMails / 2);
    // Ends the sessions that hold gateway locks now, named for the
    // installation that holds them.
    ASSERT_FALSE(first.id().isEmpty() || second.id().isEmpty());
    const auto cut = [&] {
        QSqlQuery q(direct());
        return q.exec(QStringLiteral("SELECT pg_terminate_backend(a.pid) FROM pg_stat_activity a WHERE "
                                     "(a.application_name LIKE '%1.%' OR a.application_name LIKE '%2.%') AND EXISTS "
                                     "(SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND l.locktype = 'advisory' AND "
                                     "l.granted)")
                          .arg(first.id(), second.id()));
    };
    for (int round = 0, seen = 0; round < 6; ++round) {
        // Each cut comes while SMS are on their way.
        ASSERT_TRUE(spinUntil([&] { return arrivals().size() > seen || arrivals().size() >= kMails; }))
            << first.output().toStdString();
        seen = int(arrivals().size());
        ASSERT_TRUE(cut());
        spinUntil([] { return false; }, 1500);
    }
    Fed mails = fed(intoFirst);
    mails += fed(intoSecond);
    EXPECT_EQ(mails.size(), kMails);
    ASSERT_TRUE(spinUntil([&] { return settled(int(mails.taken.size())); }))
        << "arrived " << arrivals().size() << "\n" << first.output().toStdString() << second.output().toStdString();
    spinUntil([] { return false; }, 4000); // a late repeat would come within a grace

    expectEachOnce(mails);
    EXPECT_TRUE((first.output() + second.output()).contains(QStringLiteral("lost its lock in the database")));
}

TESSEL_ON_BOTH_DATABASES(TwoGateways);

} // namespace
} // namespace tessel::test
