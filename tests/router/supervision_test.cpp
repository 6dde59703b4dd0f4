// The Router and services whose start fails or whose process goes: an
// earlier instance that still holds its lock (a service slow to end, or one
// run by hand), a resource that is not there for a while, a preparation that
// cannot be done yet, a Router killed while a service was busy, a service
// killed while the others start. The Router goes on with the services that
// can run, tries the others again on its checks, says once that one failed
// and once that it is back. An operator's Stop holds.
#include "common/data/datahandler.h"
#include "drawbox/serverhandler/loopclient.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "routerprocess.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <functional>

#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::test;

namespace {

// Holds an rpc server program's pid file without serving, as a server that
// is still ending does.
const char* const kPidFileHolder = R"(
import fcntl, sys
f = open(sys.argv[1], "a+")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
)";

// A server that is ending: it still holds its pid file and takes links on
// its socket, but drops each at once; gone after the seconds given.
const char* const kEndingServer = R"(
import fcntl, os, socket, sys, time
pid = open(sys.argv[1], "a+")
fcntl.lockf(pid, fcntl.LOCK_EX)
if os.path.exists(sys.argv[2]):
    os.unlink(sys.argv[2])
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[2])
server.listen(16)
server.settimeout(0.05)
print("held", flush=True)
# Ends ARGV[3] seconds after the first link (the Router's first try), however
# late a loaded machine lets that come; a minute at most.
last = time.monotonic() + 60
end = None
while time.monotonic() < (end or last):
    try:
        link, _ = server.accept()
        link.close()
        end = end or time.monotonic() + float(sys.argv[3])
    except socket.timeout:
        pass
os.unlink(sys.argv[2])
)";

// A server that answers the first create on its socket and is gone at once,
// before the client's next question, as a process killed just then is; its
// socket goes with it, so that the next create starts the real program.
const char* const kGoneAfterCreate = R"(
import os, socket, struct, sys
path = sys.argv[1]
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen(4)
print("listening", flush=True)
link, _ = server.accept()
os.unlink(path)
server.close()
data = b""
while len(data) < 4 or len(data) < 4 + struct.unpack(">I", data[:4])[0]:
    chunk = link.recv(4096)
    if not chunk:
        break
    data += chunk
at = data.find(b"\x62id")
ident = data[at + 3] if at >= 0 and data[at + 3] < 0x18 else 1
body = (b"\xa4\x64kind\x65reply\x62id" + bytes([ident]) + b"\x64args\x80\x66result\xa1\x63pid\x1a"
        + struct.pack(">I", os.getpid()))
link.sendall(struct.pack(">I", len(body)) + body)
link.close()
print("served", flush=True)
)";

struct EarlierInstance {
    const char* service;      // display name in the Router's log
    const char* program;      // what holds the lock
    QStringList arguments;    // empty: a holder of PROGRAM's pid file
    const char* holding;      // in the log file once the holder has its lock
    const char* startedAgain; // in the Router's log once the service runs
    const char* name = nullptr; // of the test case, when the service's is taken
};

void PrintTo(const EarlierInstance& earlier, std::ostream* out)
{
    *out << earlier.service;
}

class RouterAndHolder : public ::testing::Test {
protected:
    RouterProcess router;
    QProcess holder;

    void TearDown() override
    {
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished(5000);
        }
    }

    QString LogFile()
    {
        QFile file(home::logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The installation is prepared by a first Router run, which ends cleanly.
    void PrepareInstallation()
    {
        router.Start();
        ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
        ASSERT_EQ(router.Terminate(), 0);
    }

    void StartHolder(const EarlierInstance& earlier)
    {
        holder.setProcessEnvironment(router.Environment());
        holder.setProcessChannelMode(QProcess::MergedChannels);
        if (earlier.arguments.isEmpty())
            holder.start(pythonProgram(),
                         {QStringLiteral("-c"), QString::fromLatin1(kPidFileHolder),
                          rpc::serverPidPath(QString::fromLatin1(earlier.program))});
        else
            holder.start(binDir() + QLatin1Char('/') + QString::fromLatin1(earlier.program), earlier.arguments);
        ASSERT_TRUE(holder.waitForStarted(10000));
        const QString holding = QString::fromLatin1(earlier.holding);
        ASSERT_TRUE(SpinUntil(
            [&] {
                holder.waitForReadyRead(50);
                return holder.peek(1 << 20).contains(earlier.holding) || LogFile().contains(holding);
            },
            20000))
            << holder.readAll().toStdString();
    }
};

class RouterAndEarlierInstance : public RouterAndHolder, public ::testing::WithParamInterface<EarlierInstance> {};

QString Detected(const char* service)
{
    return QStringLiteral("A previous instance of the %1 has been detected. Please wait...").arg(QLatin1String(service));
}

TEST_P(RouterAndEarlierInstance, StartsTheServiceOnceTheEarlierInstanceLetsGo)
{
    const EarlierInstance& earlier = GetParam();
    PrepareInstallation();
    const int startedBefore = router.CountInLog(QString::fromLatin1(earlier.startedAgain));
    StartHolder(earlier);

    router.Start();
    const QString detected =
        QStringLiteral("A previous instance of the %1 has been detected. Please wait...").arg(QLatin1String(earlier.service));
    ASSERT_TRUE(router.WaitForLog(detected, 40000)) << router.Log().toStdString();

    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(15000));
    EXPECT_TRUE(SpinUntil(
        [&] { return router.CountInLog(QString::fromLatin1(earlier.startedAgain)) > startedBefore; }, 40000))
        << router.Log().toStdString();
    const QString log = router.Log();
    EXPECT_FALSE(log.contains(QStringLiteral("One or more services failed to start"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to start the"))) << log.toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// One that outlasts the start-up's seven attempts: the Router goes on
// without that service, tries it again on its checks without saying more,
// and starts it once the earlier one lets go. An operator's Restart, during
// the attempts or after them, is a fresh start-up with all seven attempts.
class RouterAndLastingInstance : public RouterAndEarlierInstance {};

TEST_P(RouterAndLastingInstance, GoesOnWithoutItAndStartsItOnceItLetsGo)
{
    const EarlierInstance& earlier = GetParam();
    const QString failed = QStringLiteral("One or more services failed to start");
    const QString restarting = QStringLiteral("Restarting, please wait...");
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    const QString failedService = QStringLiteral("Failed to start the %1 service").arg(QLatin1String(earlier.service));
    PrepareInstallation();
    const int gatewayBefore = router.CountInLog(gatewayStarted);
    const int startedBefore = router.CountInLog(QString::fromLatin1(earlier.startedAgain));
    StartHolder(earlier);
    router.Start();
    const auto attemptsSinceRestart = [&] {
        const QString log = router.Log();
        return int(log.mid(log.lastIndexOf(restarting)).count(Detected(earlier.service)));
    };
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(Detected(earlier.service)) >= 3; }, 120000))
        << router.Log().toStdString();
    ASSERT_TRUE(router.Control(QStringLiteral("Restart")));
    // Each attempt starts the three service programs again: on a loaded
    // machine one took 18 s.
    ASSERT_TRUE(router.WaitForLog(failed, 300000)) << router.Log().toStdString();
    EXPECT_EQ(attemptsSinceRestart(), 7) << router.Log().toStdString();
    // The others do not wait for it.
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) > gatewayBefore; }, 30000))
        << router.Log().toStdString();

    ASSERT_TRUE(router.Control(QStringLiteral("Restart")));
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(failed) == 2; }, 300000)) << router.Log().toStdString();
    // Two tries on the checks, which add nothing to the log.
    const QString tryAgain = QStringLiteral("Starting the %1 service again (try 3)").arg(QLatin1String(earlier.service));
    ASSERT_TRUE(SpinUntil([&] { return router.Log().mid(router.Log().lastIndexOf(failed)).contains(tryAgain); }, 120000))
        << router.Log().toStdString();
    EXPECT_EQ(attemptsSinceRestart(), 7) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(failedService), 2) << router.Log().toStdString();

    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(15000));
    EXPECT_TRUE(SpinUntil(
        [&] { return router.CountInLog(QString::fromLatin1(earlier.startedAgain)) > startedBefore; }, 120000))
        << router.Log().toStdString();
    EXPECT_TRUE(router.WaitForLog(
        QStringLiteral("The %1 service has been started again.").arg(QLatin1String(earlier.service))))
        << router.Log().toStdString();
    EXPECT_TRUE(router.IsRunning());
    EXPECT_EQ(router.Terminate(), 0);
}

// A start-up that waited for an earlier instance and then succeeded leaves
// no count behind: a later restart again has all seven attempts.
TEST_P(RouterAndLastingInstance, EachStartUpCountsItsAttemptsAnew)
{
    const EarlierInstance& earlier = GetParam();
    const QString restarting = QStringLiteral("Restarting, please wait...");
    const QString failed = QStringLiteral("One or more services failed to start");
    const QString started = QString::fromLatin1(earlier.startedAgain);
    PrepareInstallation();
    const int startedBefore = router.CountInLog(started);
    StartHolder(earlier);
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(Detected(earlier.service)) >= 3; }, 120000))
        << router.Log().toStdString();
    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(15000));
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(started) > startedBefore; }, 120000))
        << router.Log().toStdString();
    ASSERT_EQ(router.CountInLog(failed), 0) << router.Log().toStdString();

    // The operator stops the service, an earlier instance takes its lock,
    // and another service's death restarts everything.
    ASSERT_TRUE(router.Control(QStringLiteral("StopService3")));
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service stopped"))) << router.Log().toStdString();
    const QString holding = QString::fromLatin1(earlier.holding);
    const int holdingBefore = int(LogFile().count(holding));
    StartHolder(earlier);
    ASSERT_TRUE(SpinUntil([&] { return LogFile().count(holding) > holdingBefore; }, 20000)) << LogFile().toStdString();
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(gateway, 0);
    ASSERT_EQ(::kill(pid_t(gateway), SIGKILL), 0);
    ASSERT_TRUE(router.WaitForLog(restarting)) << router.Log().toStdString();
    ASSERT_TRUE(router.WaitForLog(failed, 300000)) << router.Log().toStdString();
    const QString log = router.Log();
    EXPECT_EQ(log.mid(log.lastIndexOf(restarting)).count(Detected(earlier.service)), 7) << log.toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

const EarlierInstance kForegroundRulesHost{"Arbiter", "tessel-arbiter", {QStringLiteral("--foreground")},
                                           "Arbiter started.", "Rules host service started"};

INSTANTIATE_TEST_SUITE_P(RulesHost, RouterAndLastingInstance, ::testing::Values(kForegroundRulesHost),
                         [](const ::testing::TestParamInfo<EarlierInstance>& info) {
                             return std::string(info.param.service);
                         });

INSTANTIATE_TEST_SUITE_P(
    EveryService, RouterAndEarlierInstance,
    ::testing::Values(
        kForegroundRulesHost,
        EarlierInstance{"Portway", "tessel-portway", {QStringLiteral("--foreground")}, "Mail gateway started",
                        "Mail gateway service started"},
        // A mail gateway still ending: its program holds its pid file.
        EarlierInstance{"Portway", "tessel-portway", {}, "held", "Mail gateway service started", "PortwayEnding"},
        // Linkwell is not started here (no modem); the start-up goes on to the
        // rules host once the earlier transport service has ended.
        EarlierInstance{"Linkwell", "tessel-linkwell", {}, "held", "Rules host service started"}),
    [](const ::testing::TestParamInfo<EarlierInstance>& info) {
        return std::string(info.param.name ? info.param.name : info.param.service);
    });

// A mail gateway that is still ending when the Router starts, and drops
// the links it takes: the start-up waits for it with its attempts, and
// starts the gateway without a failure.
TEST_F(RouterAndHolder, AServiceThatDropsItsLinksWhileItEndsIsWaitedFor)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    PrepareInstallation();
    const int before = router.CountInLog(gatewayStarted);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(pythonProgram(), {QStringLiteral("-c"), QString::fromLatin1(kEndingServer),
                                   rpc::serverPidPath(QStringLiteral("tessel-portway")),
                                   rpc::serverSocketPath(QStringLiteral("tessel-portway")), QStringLiteral("2")});
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    router.Start();
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) > before; }, 60000))
        << router.Log().toStdString();
    EXPECT_TRUE(router.WaitForLog(Detected("Portway"))) << router.Log().toStdString();
    const QString log = router.Log();
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to start the"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("One or more services failed to start"))) << log.toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// The mail gateway's process answers the start-up's create and is gone
// before its next question (killed as the start-up began): a second try
// starts a fresh one, and the gateway serves; no failed start is left for
// the periodic check (an hour here).
TEST_F(RouterAndHolder, AServiceGoneRightAfterItsCreationIsStartedAfresh)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    PrepareInstallation();
    const int before = router.CountInLog(gatewayStarted);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(pythonProgram(), {QStringLiteral("-c"), QString::fromLatin1(kGoneAfterCreate),
                                   rpc::serverSocketPath(QStringLiteral("tessel-portway"))});
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    router.Start({QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS=3600")});
    ASSERT_TRUE(holder.waitForFinished(60000)) << router.Log().toStdString();
    ASSERT_TRUE(holder.readAll().contains("served"));
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) > before; }, 60000))
        << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_FALSE(router.Log().contains(QStringLiteral("Failed to start the Portway service"))) << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// The control ports are open while the start-up still waits for a service.
TEST_F(RouterAndHolder, TheControlPortsOpenBeforeTheServicesStart)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    const QString startLine = QStringLiteral("APPL: VERSION=");
    PrepareInstallation();
    const int gatewayBefore = router.CountInLog(gatewayStarted);
    const int startsBefore = router.CountInLog(startLine);
    StartHolder(EarlierInstance{"Portway", "tessel-portway", {}, "held", "Mail gateway service started"});
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(startLine) > startsBefore; }, 40000))
        << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.managerPort) && Accepts(router.consolePort); }, 5000))
        << router.Log().toStdString();
    // The mail gateway's program still waits for the earlier one's pid file.
    EXPECT_EQ(router.CountInLog(gatewayStarted), gatewayBefore) << router.Log().toStdString();
    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(15000));
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) > gatewayBefore; }, 60000))
        << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// The mail gateway killed while the Router still starts the others (it waits
// for the rules host, whose lock an earlier one holds for a moment): its
// start fails, and the Router starts it again.
TEST_F(RouterAndHolder, AServiceKilledWhileTheOthersStartIsStartedAgain)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    PrepareInstallation();
    const int before = router.CountInLog(gatewayStarted);
    StartHolder(kForegroundRulesHost);
    router.Start();
    // The rules host's program runs: the Router asks it about an earlier instance.
    ASSERT_TRUE(SpinUntil([] { return ServerPid(QStringLiteral("tessel-arbiter")) > 0; }, 30000))
        << router.Log().toStdString();
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(gateway, 0);
    ASSERT_EQ(::kill(pid_t(gateway), SIGKILL), 0);
    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(15000));
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) > before; }, 60000))
        << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_EQ(router.Terminate(), 0);
}

// A pause that comes while the Router waits for an earlier instance holds:
// nothing starts, even once the earlier one has gone, until the continue.
TEST_F(RouterAndHolder, APauseWhileWaitingForAnEarlierInstanceHolds)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    const QString rulesHostStarted = QStringLiteral("Rules host service started");
    PrepareInstallation();
    const int gatewayBefore = router.CountInLog(gatewayStarted);
    const int rulesHostBefore = router.CountInLog(rulesHostStarted);
    StartHolder(kForegroundRulesHost);
    router.Start();
    ASSERT_TRUE(router.WaitForLog(Detected("Arbiter"), 40000)) << router.Log().toStdString();
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGTSTP), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("[110] Service paused"))) << router.Log().toStdString();
    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(15000));

    SpinFor(8000);
    EXPECT_EQ(router.CountInLog(gatewayStarted), gatewayBefore) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(rulesHostStarted), rulesHostBefore) << router.Log().toStdString();
    EXPECT_FALSE(Accepts(router.smtpPort));

    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGCONT), 0);
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(rulesHostStarted) > rulesHostBefore; }, 60000))
        << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

class RouterRetries : public ::testing::Test {
protected:
    RouterProcess router;

    // Starts the Router and waits until its services run.
    void StartAll()
    {
        router.Start();
        ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    }

    // The operator's Stop of the mail gateway.
    void StopTheGateway()
    {
        ASSERT_TRUE(router.Control(QStringLiteral("StopService1")));
        ASSERT_TRUE(router.WaitForLog(QStringLiteral("Mail gateway service stopped"))) << router.Log().toStdString();
    }

    // Sends SIGNAL to the server process of PROGRAM; its process id, 0 when
    // none runs.
    static qint64 Signal(const char* program, int signal)
    {
        const qint64 pid = ServerPid(QString::fromLatin1(program));
        if (pid > 0) {
            EXPECT_EQ(::kill(pid_t(pid), signal), 0);
        }
        return pid;
    }
};

// The mail gateway dies and its restart fails (its port taken meanwhile, as
// a full disk or another busy resource would make it fail): the failure is
// logged once, the Router tries again on its checks, and the gateway is back
// once the port is free.
TEST_F(RouterRetries, AServiceWhoseRestartFailsIsStartedOnceTheCauseHasGone)
{
    StartAll();
    ASSERT_GT(Signal("tessel-portway", SIGKILL), 0);
    QTcpServer squatter;
    ASSERT_TRUE(SpinUntil([&] { return squatter.listen(QHostAddress::Any, router.smtpPort); }, 10000));
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("The Portway service is not responding. Attempting server restart")))
        << router.Log().toStdString();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Failed to start the Portway service"), 30000))
        << router.Log().toStdString();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Starting the Portway service again (try 3)"), 60000))
        << router.Log().toStdString();
    const QString log = router.Log();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Failed to start the Portway service")), 1) << log.toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("The SMTP server could not start on port")), 1) << log.toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("is tried again on the Router's periodic check")), 1)
        << log.toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("tessel-setting set 'Services\\Portway' AutoStart 0")), 1)
        << "no way to end the tries without a desktop: " << log.toStdString();

    squatter.close();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("The Portway service has been started again."), 60000))
        << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Mail gateway service started")), 2) << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_EQ(router.Terminate(), 0);
}

// Started while its database cannot be made (a full disk; here a file stands
// where its folder should be): the services run meanwhile, the Router tries
// the preparation again on its checks, saying nothing new, and makes the
// database once it can.
TEST_F(RouterRetries, APreparationThatFailsIsDoneOnceItCan)
{
    const QString blocker = home::root() + QStringLiteral("/data");
    const QString database = blocker + QStringLiteral("/gateway.db");
    RouterProcess::Setting(QStringLiteral("Database"), QStringLiteral("ODBJETFile"), database);
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    router.Start();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("The database %1 cannot be created").arg(database)))
        << router.Log().toStdString();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    ASSERT_TRUE(SpinUntil(
        [&] { return router.CountInLog(QStringLiteral("Preparing the installation again")) >= 2; }, 60000))
        << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("cannot be created")), 1) << router.Log().toStdString();
    EXPECT_FALSE(QFile::exists(database));

    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("The start-up preparation has now completed."), 60000))
        << router.Log().toStdString();
    EXPECT_TRUE(QFile::exists(database));
    // The programs' data layer finds the schema in it.
    EXPECT_TRUE(DataHandler().WriteConfItem(QStringLiteral("Router"), QStringLiteral("Probe"), QStringLiteral("1"), false));
    EXPECT_EQ(router.Terminate(), 0);
}

// The Router killed while a service hangs (stopped here): the new Router's
// start meets a process that makes no object in time. It is a hang, as two
// checks without an answer would find: the process is ended, and the service
// starts again after the crash pause, not a failed start tried on the checks.
TEST_F(RouterRetries, AServiceLeftHungByAKilledRouterIsEndedAndStartedAgain)
{
    StartAll();
    const qint64 rulesHost = Signal("tessel-arbiter", SIGSTOP);
    ASSERT_GT(rulesHost, 0);
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGKILL), 0);
    ASSERT_TRUE(SpinUntil([&] { return !router.IsRunning(); }, 5000));

    const QString rulesStarted = QStringLiteral("Rules host service started");
    const int before = router.CountInLog(rulesStarted);
    const qsizetype logBefore = router.Log().size();
    router.Start();
    const bool ended = SpinUntil([&] { return ::kill(pid_t(rulesHost), 0) != 0; }, 60000);
    ::kill(pid_t(rulesHost), SIGKILL);
    ::kill(pid_t(rulesHost), SIGCONT);
    EXPECT_TRUE(ended) << "the hung rules host was left\n" << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(rulesStarted) > before; }, 60000))
        << router.Log().toStdString();
    const QString run = router.Log().mid(logBefore);
    EXPECT_TRUE(run.contains(QStringLiteral("The Arbiter service's process %1 did not answer its start in time")
                                 .arg(rulesHost)))
        << run.toStdString();
    EXPECT_TRUE(run.contains(QLatin1String("The Arbiter service is not responding. Attempting server restart")))
        << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("Failed to start the Arbiter service"))) << run.toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// The transport service at the first start, before its modem is there: its
// start fails and is tried again; each cause is said once, however many
// tries meet it.
TEST_F(RouterRetries, ATransportThatCannotStartYetSaysEachCauseOnce)
{
    const QString failedTransport = QStringLiteral("Failed to start the Linkwell service");
    const QString noConnector = QStringLiteral("Unable to start service. No connectors enabled");
    RouterProcess::Setting(QStringLiteral("Services\\Linkwell"), QStringLiteral("AutoStart"), QStringLiteral("1"));
    StartAll();
    ASSERT_TRUE(router.WaitForLog(failedTransport, 60000)) << router.Log().toStdString();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Starting the Linkwell service again (try 3)"), 60000))
        << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Modx_Enabled; on when missing")), 1) << router.Log().toStdString();

    // Another cause: no connector at all.
    ASSERT_TRUE(DataHandler().WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("Modx_Enabled"),
                                            QStringLiteral("0"), false));
    ASSERT_TRUE(router.WaitForLog(noConnector, 60000)) << router.Log().toStdString();
    // One more whole try meets it again: the next one has begun after it.
    const QString tryAgain = QStringLiteral("Starting the Linkwell service again");
    const int tries = router.CountInLog(tryAgain);
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(tryAgain) > tries + 1; }, 120000))
        << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(noConnector), 1) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(failedTransport), 1) << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// An operator's Stop holds through the restart that another service's death
// brings; the operator's Start ends it.
TEST_F(RouterRetries, AServiceTheOperatorStoppedStaysStoppedUntilTheOperatorStartsIt)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    const QString rulesHostStarted = QStringLiteral("Rules host service started");
    StartAll();
    ASSERT_NO_FATAL_FAILURE(StopTheGateway());

    ASSERT_GT(Signal("tessel-arbiter", SIGKILL), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("The Arbiter service is not responding. Attempting server restart")))
        << router.Log().toStdString();
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(rulesHostStarted) == 2; }, 30000)) << router.Log().toStdString();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("The Arbiter service has been started again."))) << router.Log().toStdString();
    // A few checks later the gateway is still stopped.
    SpinFor(6000);
    EXPECT_EQ(router.CountInLog(gatewayStarted), 1) << router.Log().toStdString();
    EXPECT_FALSE(Accepts(router.smtpPort));

    ASSERT_TRUE(router.Control(QStringLiteral("StartService1")));
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) == 2; }, 30000)) << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_EQ(router.Terminate(), 0);
}

// A restart from the Console is a fresh start-up: it ends an operator's
// Stop, which the Router's own restarts keep.
TEST_F(RouterRetries, ARestartFromTheConsoleEndsAnOperatorsStop)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    StartAll();
    ASSERT_NO_FATAL_FAILURE(StopTheGateway());
    ASSERT_TRUE(router.Control(QStringLiteral("Restart")));
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) == 2; }, 60000)) << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_EQ(router.Terminate(), 0);
}

// The idle process of a service the operator stopped ends (killed, or gone
// on its own): nothing else is restarted, and the operator's Start brings
// the service back.
TEST_F(RouterRetries, TheEndOfAStoppedServicesProcessRestartsNothing)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    StartAll();
    ASSERT_NO_FATAL_FAILURE(StopTheGateway());
    const qint64 rulesHost = ServerPid(QStringLiteral("tessel-arbiter"));
    ASSERT_GT(rulesHost, 0);
    ASSERT_GT(Signal("tessel-portway", SIGKILL), 0);
    // A few checks later.
    SpinFor(7000);
    EXPECT_EQ(router.CountInLog(QStringLiteral("Attempting server restart")), 0) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Restarting, please wait...")), 0) << router.Log().toStdString();
    EXPECT_EQ(ServerPid(QStringLiteral("tessel-arbiter")), rulesHost);
    EXPECT_EQ(router.CountInLog(gatewayStarted), 1) << router.Log().toStdString();

    ASSERT_TRUE(router.Control(QStringLiteral("StartService1")));
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) == 2; }, 30000)) << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_EQ(router.Terminate(), 0);
}

// The operator's restart after a service died soon after its start, while
// the Router's own restart waits a long pause (here 200 s): it is a fresh
// start and does not wait that pause out.
struct OperatorStart {
    const char* name;
    std::function<void(RouterProcess&)> order;
};

void PrintTo(const OperatorStart& start, std::ostream* out)
{
    *out << start.name;
}

class OperatorStartAfterADeath : public RouterRetries, public ::testing::WithParamInterface<OperatorStart> {};

TEST_P(OperatorStartAfterADeath, DoesNotWaitOutTheCrashPause)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    router.Start({QStringLiteral("TESSEL_ROUTER_RESTART_MS=100000")});
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    ASSERT_GT(Signal("tessel-portway", SIGKILL), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Restarting, please wait..."))) << router.Log().toStdString();
    GetParam().order(router);
    // Well below the pause of the Router's own restart.
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) == 2; }, 60000)) << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    RestartOrContinue, OperatorStartAfterADeath,
    ::testing::Values(OperatorStart{"Restart",
                                    [](RouterProcess& router) {
                                        ASSERT_TRUE(router.Control(QStringLiteral("Restart")));
                                    }},
                      OperatorStart{"Continue",
                                    [](RouterProcess& router) {
                                        ASSERT_EQ(::kill(pid_t(router.Pid()), SIGTSTP), 0);
                                        ASSERT_TRUE(router.WaitForLog(QStringLiteral("[110] Service paused")))
                                            << router.Log().toStdString();
                                        ASSERT_EQ(::kill(pid_t(router.Pid()), SIGCONT), 0);
                                    }}),
    [](const ::testing::TestParamInfo<OperatorStart>& info) { return std::string(info.param.name); });

} // namespace
