// tessel-router as a program: start-up with the real mail gateway, single
// instance, restart after kill -9, the control link with real socket
// clients, and a clean end.
#include "drawbox/serverhandler/loopclient.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "routerprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include "common/text/qstringprint.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessel;
using namespace tessel::test;

namespace {

struct ClientResult {
    QString data;
    bool closed = false;
};

// With LINES, the client stops reading once that many whole lines came, or
// MOREMS after them.
QStringList ClientArgs(quint16 port, int waitMs, const QStringList& chunks, int lines = 0, int moreMs = 0)
{
    QString wait = QString::number(waitMs);
    if (lines > 0)
        wait += QLatin1Char(':') + QString::number(lines);
    if (lines > 0 && moreMs > 0)
        wait += QLatin1Char(':') + QString::number(moreMs);
    return QStringList{sourceDir() + QStringLiteral("/tests/router/controlclient.py"), QString::number(port), wait}
           + chunks;
}

ClientResult ParseClient(const QByteArray& out)
{
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    return {o.value(QStringLiteral("data")).toString(), o.value(QStringLiteral("closed")).toBool()};
}

ClientResult RunClient(quint16 port, int waitMs, const QStringList& chunks, const QStringList& prefix = {},
                       int lines = 0, int moreMs = 0)
{
    QStringList args = prefix;
    QString program = pythonProgram();
    if (!prefix.isEmpty()) {
        program = prefix.first();
        // The other user cannot use this user's python; the system's serves.
        args = prefix.mid(1) + QStringList{pythonProgram()};
    }
    const ProcessResult run = RunProcess(program, args + ClientArgs(port, waitMs, chunks, lines, moreMs));
    EXPECT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return ParseClient(run.out);
}

// A client that sends CHUNKS and stays connected until it goes out of scope
// or the Router closes the link: the Router refuses a client already gone,
// whose user it cannot prove, and a loaded machine may take a while to ask.
class HeldClient {
public:
    HeldClient(quint16 port, const QStringList& chunks)
    {
        process_.start(pythonProgram(), ClientArgs(port, 120000, chunks));
        EXPECT_TRUE(process_.waitForStarted()) << process_.errorString().toStdString();
    }
    ~HeldClient()
    {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

class RouterProgram : public ::testing::Test {
protected:
    RouterProcess router;

    void StartAndWaitForGateway()
    {
        router.Start();
        ASSERT_TRUE(router.WaitForLog(QStringLiteral("Mail gateway service started"))) << router.Log().toStdString();
        ASSERT_TRUE(SpinUntil([&] { return Accepts(router.managerPort); }, 10000));
    }
};

TEST_F(RouterProgram, StartsTheGatewayLogsTheBannerAndStopsWithNothingLeft)
{
    StartAndWaitForGateway();
    const QString log = router.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Application started")));
    // The engine as it is: the default database is an SQLite file.
    EXPECT_TRUE(log.contains(QStringLiteral("APPL: VERSION=1.0.0;DB=SQLite;ACCOUNTS=Local"))) << log.toStdString();
    // The rules host is started with the gateway.
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    const qint64 rulesHost = ServerPid(QStringLiteral("tessel-arbiter"));
    EXPECT_GT(rulesHost, 0);
    EXPECT_TRUE(QFile::exists(home::databasePath()));
    EXPECT_TRUE(Accepts(router.smtpPort));
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(gateway, 0);

    EXPECT_EQ(router.Terminate(), 0);
    const QString end = router.Log();
    EXPECT_TRUE(end.contains(QStringLiteral("Attempting server shutdown...")));
    EXPECT_TRUE(end.contains(QStringLiteral("Application terminated")));
    // The database event log has the last entries too, written before the end.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("router-eventlog"));
        db.setDatabaseName(home::databasePath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM EventLog WHERE Event = 'Application terminated'")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("router-eventlog"));
    EXPECT_TRUE(SpinUntil([&] { return ::kill(pid_t(gateway), 0) != 0; }, 5000)) << "tessel-portway left running";
    EXPECT_TRUE(rulesHost <= 0 || SpinUntil([&] { return ::kill(pid_t(rulesHost), 0) != 0; }, 5000))
        << "tessel-arbiter left running";
    EXPECT_FALSE(Accepts(router.smtpPort));
}

TEST_F(RouterProgram, AControlPortThatCannotBeOpenedNamesItsSetting)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, router.consolePort));
    router.Start();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Cannot open local control port. Address in use"))) << router.Log().toStdString();
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("tessel-setting set '' ConsolePort PORT"))) << router.Log().toStdString();
}

TEST_F(RouterProgram, ASecondRouterRefusesToStart)
{
    StartAndWaitForGateway();
    QProcess second;
    second.setProcessEnvironment(router.Environment());
    second.start(binDir() + QStringLiteral("/tessel-router"), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("(process %1)").arg(router.Pid()))) << said.toStdString();
    EXPECT_TRUE(router.IsRunning());
    EXPECT_EQ(router.CountInLog(QStringLiteral("Mail gateway service started")), 1);
}

// A ConMethod the data layer does not know opens the SQLite file: the
// start-up line names that engine, not another.
TEST(RouterStartLine, NamesTheEngineTheDataLayerOpens)
{
    RouterProcess router;
    RouterProcess::Setting(QStringLiteral("Database"), QStringLiteral("ConMethod"), QStringLiteral("7"));
    router.Start();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("APPL: VERSION="))) << router.Log().toStdString();
    EXPECT_TRUE(router.Log().contains(QStringLiteral("DB=SQLite;"))) << router.Log().toStdString();
}

// Settings cut off by a full disk, or that other users may have written,
// start nothing.
TEST(RouterSettingsFile, AnUnparseableOrWorldWritableSettingsFileKeepsEverythingFromStarting)
{
    const struct Case {
        const char* what;
        QByteArray content;
        QFileDevice::Permissions permissions;
        const char* reason;
    } cases[] = {
        {"unparseable", "half a hive, cut off by a full disk\n", QFileDevice::Permissions(0x6600), "cannot be parsed"},
        {"unparseable, the way out", "half a hive\n", QFileDevice::Permissions(0x6600), ".broken'): every setting"},
        {"world-writable", "", QFileDevice::Permissions(0x6666), "may be written by other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouterProcess router;
        const QString path = settings::hiveFilePath(settings::Hive::LocalMachine);
        if (!c.content.isEmpty()) {
            QFile hive(path);
            ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
            hive.write(c.content);
        }
        ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
        router.Start();
        ASSERT_TRUE(router.WaitForLog(QStringLiteral("The Router cannot start: its settings cannot be read.")))
            << router.Log().toStdString();
        EXPECT_TRUE(router.Log().contains(QLatin1String(c.reason))) << router.Log().toStdString();
        EXPECT_TRUE(SpinUntil([&] { return !router.IsRunning(); }, 10000));
        QFile log(home::logPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("its settings cannot be read"));
        EXPECT_FALSE(Accepts(router.managerPort));
        EXPECT_FALSE(Accepts(router.smtpPort));
    }
}

TEST_F(RouterProgram, AKilledServiceIsNoticedAndStartedAgain)
{
    StartAndWaitForGateway();
    const qint64 first = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("The Portway service is not responding. Attempting server restart")))
        << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(QStringLiteral("Mail gateway service started")) == 2; }, 20000))
        << router.Log().toStdString();
    const qint64 second = ServerPid(QStringLiteral("tessel-portway"));
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
}

// The end of a service is noticed when it happens, not on the next
// periodic check (an hour away here).
TEST_F(RouterProgram, AServiceThatEndsIsStartedAgainWithoutWaitingForTheCheck)
{
    router.Start({QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS=3600")});
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Mail gateway service started"))) << router.Log().toStdString();
    const qint64 first = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(QStringLiteral("Mail gateway service started")) == 2; }, 30000))
        << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("The Portway service is not responding. Attempting server restart")), 1);
    EXPECT_NE(ServerPid(QStringLiteral("tessel-portway")), first);
}

// A service that hangs (stopped here) answers no health call: after two
// checks in a row it is ended and started again.
TEST_F(RouterProgram, AHungServiceIsEndedAndStartedAgain)
{
    router.Start({QStringLiteral("TESSEL_ROUTER_CALL_TIMEOUT_MS=3000")});
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Mail gateway service started"))) << router.Log().toStdString();
    const qint64 first = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(pid_t(first), SIGSTOP), 0);
    EXPECT_TRUE(router.WaitForLog(
        QStringLiteral("The Portway service has answered no check 2 times in a row; its process %1 is ended.").arg(first),
        60000))
        << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(QStringLiteral("Mail gateway service started")) == 2; }, 60000))
        << router.Log().toStdString();
    const qint64 second = ServerPid(QStringLiteral("tessel-portway"));
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    ::kill(pid_t(first), SIGCONT); // in case it was not ended
}

// A hang-up (the terminal or session the Router was started from going
// away) is no stop: the Router and its services keep running and serving.
TEST_F(RouterProgram, SighupLeavesTheRouterAndItsServicesRunning)
{
    StartAndWaitForGateway();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    const qint64 rulesHost = ServerPid(QStringLiteral("tessel-arbiter"));
    ASSERT_GT(gateway, 0);
    ASSERT_GT(rulesHost, 0);
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGHUP), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("(4) Router: SIGHUP received and ignored"))) << router.Log().toStdString();
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGHUP), 0);
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(QStringLiteral("SIGHUP received")) == 2; }, 20000))
        << router.Log().toStdString();
    EXPECT_TRUE(router.IsRunning());
    EXPECT_EQ(ServerPid(QStringLiteral("tessel-portway")), gateway);
    EXPECT_EQ(ServerPid(QStringLiteral("tessel-arbiter")), rulesHost);
    EXPECT_TRUE(Accepts(router.smtpPort));
    EXPECT_TRUE(router.Control(QStringLiteral("QueryServices"))) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Mail gateway service started")), 1) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Attempting server shutdown")), 0) << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// SIGTSTP pauses the gateway: its services stop taking work and stay stopped
// through the periodic checks, while the Router and the service processes
// keep running; SIGCONT starts them again. A continue that no pause came
// before (as after SIGSTOP) changes nothing.
TEST_F(RouterProgram, PauseStopsTheServicesAndContinueStartsThemAgain)
{
    StartAndWaitForGateway();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGCONT), 0);
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGTSTP), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("[110] Service paused"))) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Restarting, please wait...")), 0) << router.Log().toStdString();
    EXPECT_TRUE(router.Log().contains(QStringLiteral("Mail gateway service stopped")));
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("Rules host service stopped"))) << router.Log().toStdString();
    EXPECT_FALSE(Accepts(router.smtpPort));
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    EXPECT_GT(gateway, 0);

    // Two check intervals later the services are still stopped, and a second
    // pause changes nothing.
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGTSTP), 0);
    QThread::msleep(5000);
    EXPECT_FALSE(Accepts(router.smtpPort));
    EXPECT_EQ(router.CountInLog(QStringLiteral("Service paused")), 1);
    EXPECT_EQ(router.CountInLog(QStringLiteral("Mail gateway service started")), 1);
    EXPECT_TRUE(router.IsRunning());

    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGCONT), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("[110] Service continued"))) << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(QStringLiteral("Mail gateway service started")) == 2; }, 20000))
        << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started")));
    EXPECT_EQ(router.CountInLog(QStringLiteral("Restarting, please wait...")), 1) << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

// A pause that comes while the restart after a dead service is pending:
// the restart waits for the continue.
TEST_F(RouterProgram, APauseHoldsAgainstAPendingRestart)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    const QString rulesHostStarted = QStringLiteral("Rules host service started");
    // The restart comes 2 x 3 s after the death is noticed.
    router.Start({QStringLiteral("TESSEL_ROUTER_RESTART_MS=3000")});
    ASSERT_TRUE(router.WaitForLog(rulesHostStarted)) << router.Log().toStdString();
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(gateway, 0);
    ASSERT_EQ(::kill(pid_t(gateway), SIGKILL), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Restarting, please wait..."))) << router.Log().toStdString();
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGTSTP), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("[110] Service paused"))) << router.Log().toStdString();

    SpinFor(9000);
    EXPECT_EQ(router.CountInLog(gatewayStarted), 1) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(rulesHostStarted), 1) << router.Log().toStdString();
    EXPECT_FALSE(Accepts(router.smtpPort));

    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGCONT), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("[110] Service continued"))) << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(gatewayStarted) == 2; }, 30000)) << router.Log().toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 10000));
    EXPECT_EQ(router.Terminate(), 0);
}

TEST_F(RouterProgram, SplitAndMergedCommandsGetOneAnswerEach)
{
    RouterProcess::Setting(QStringLiteral("Services\\Arbiter"), QStringLiteral("AutoStart"), QStringLiteral("0"));
    StartAndWaitForGateway();
    // A ping and a query split across two writes. The answer may take a
    // loaded machine seconds; a second one would come right after it.
    ClientResult split = RunClient(router.managerPort, 30000,
                                   {QStringLiteral("CONTROL:Ping\\r\\nCONTROL:Query"), QStringLiteral("Service1\\r\\n")},
                                   {}, 1, 1500);
    EXPECT_EQ(split.data, QStringLiteral("RESPONSE:Service1Status:1\n")) << router.Log().toStdString();
    // Both in one write, with a service that does not run.
    ClientResult merged = RunClient(router.managerPort, 30000,
                                    {QStringLiteral("CONTROL:Ping\\r\\nCONTROL:QueryService3\\r\\n")}, {}, 1, 1500);
    EXPECT_EQ(merged.data, QStringLiteral("RESPONSE:Service3Status:0\n")) << router.Log().toStdString();

    // The database check from the Console: its result comes back as one log
    // line, among the others the Console is sent, in seconds on a loaded machine.
    ClientResult console = RunClient(router.consolePort, 6000, {QStringLiteral("CONTROL:Que"), QStringLiteral("ryDB\\r\\n")});
    EXPECT_EQ(console.data.count(QStringLiteral("Database connectivity diagnostics passed OK")), 1) << console.data.toStdString();
}

TEST_F(RouterProgram, ASecondManagerTakesTheSlotOver)
{
    StartAndWaitForGateway();
    // The start-up probe, which closed at once, has been dealt with.
    ASSERT_TRUE(SpinUntil(
        [&] {
            return router.CountInLog(QStringLiteral("Remote Manager connected"))
                       + router.CountInLog(QStringLiteral("to the Manager control port")) >= 1;
        },
        60000));
    const int connectedBefore = router.CountInLog(QStringLiteral("Remote Manager connected"));
    QProcess first;
    // The waits end with the event they wait for; they are long only for a
    // loaded machine.
    first.start(pythonProgram(), ClientArgs(router.managerPort, 180000, {QStringLiteral("CONTROL:Ping\\r\\n")}));
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(SpinUntil(
        [&] { return router.CountInLog(QStringLiteral("Remote Manager connected")) == connectedBefore + 1; }, 60000));
    const ClientResult second =
        RunClient(router.managerPort, 30000, {QStringLiteral("CONTROL:QueryService1\\r\\n")}, {}, 1);
    EXPECT_EQ(second.data, QStringLiteral("RESPONSE:Service1Status:1\n"));
    ASSERT_TRUE(SpinUntil([&] { return first.state() == QProcess::NotRunning; }, 150000)); // closed, not timed out
    const ClientResult old = ParseClient(first.readAllStandardOutput());
    EXPECT_EQ(old.data, QStringLiteral("CONTROL:Quit\n"));
    EXPECT_TRUE(old.closed);
    EXPECT_TRUE(router.IsRunning());
}

// A client that sends a command and goes at once (a Manager closed while it
// polls), on either port, and a second Manager that takes the slot over
// while the first one's command runs: the Router lives and answers the next
// client.
TEST_F(RouterProgram, ClientsThatGoDuringTheirCommandLeaveItServing)
{
    StartAndWaitForGateway();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    const auto sendAndGo = [](QTcpSocket& client, quint16 port, const QByteArray& command) {
        client.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write("CONTROL:" + command + "\r\n");
        ASSERT_TRUE(client.waitForBytesWritten(5000));
    };
    for (int round = 0; round < 4; ++round) {
        for (const QByteArray command : {"QUERYSERVICES", "QUERYSERVICE3", "STOPSERVICE2", "STARTSERVICE3"}) {
            for (const quint16 port : {router.managerPort, router.consolePort}) {
                QTcpSocket client;
                ASSERT_NO_FATAL_FAILURE(sendAndGo(client, port, command));
                client.abort();
            }
            QTcpSocket first;
            ASSERT_NO_FATAL_FAILURE(sendAndGo(first, router.managerPort, command));
            QTcpSocket second;
            ASSERT_NO_FATAL_FAILURE(sendAndGo(second, router.managerPort, "PING"));
            first.abort();
            second.abort();
            ASSERT_TRUE(router.IsRunning()) << command.toStdString() << "\n" << router.Log().toStdString();
        }
    }
    const ClientResult next = RunClient(router.managerPort, 30000, {QStringLiteral("CONTROL:QueryService1\\r\\n")}, {}, 1);
    EXPECT_EQ(next.data, QStringLiteral("RESPONSE:Service1Status:1\n")) << router.Log().toStdString();
    EXPECT_TRUE(router.IsRunning());
    EXPECT_EQ(router.Terminate(), 0);
}

TEST_F(RouterProgram, ListensOnLoopbackOnly)
{
    StartAndWaitForGateway();
    const ProcessResult ss = RunProcess(QStringLiteral("ss"), {QStringLiteral("-ltnH")});
    ASSERT_TRUE(ss.finished && ss.exitCode == 0);
    int found = 0;
    for (const QByteArray& line : ss.out.split('\n')) {
        for (quint16 port : {router.consolePort, router.managerPort}) {
            if (!line.contains(":" + QByteArray::number(port) + " "))
                continue;
            const QList<QByteArray> f = line.simplified().split(' ');
            ASSERT_GE(f.size(), 4);
            if (!f.at(3).endsWith(":" + QByteArray::number(port)))
                continue;
            ++found;
            EXPECT_TRUE(f.at(3).startsWith("127.0.0.1:")) << line.toStdString();
        }
    }
    EXPECT_EQ(found, 2) << ss.out.toStdString();
}

TEST_F(RouterProgram, AClientOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a client as another user";
    StartAndWaitForGateway();
    const ClientResult other = RunClient(
        router.consolePort, 2000,
        {QStringLiteral("CONTROL:LOG:2026-01-01 00:00:00|1|Intruder:|injected\\r\\nCONTROL:SHUTDOWN\\r\\n")},
        {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
         QStringLiteral("--clear-groups")});
    EXPECT_TRUE(other.closed);
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("has been refused: it runs as user 65534")));
    SpinFor(2500);
    EXPECT_TRUE(router.IsRunning());
    EXPECT_FALSE(router.Log().contains(QStringLiteral("injected")));
    EXPECT_FALSE(router.Log().contains(QStringLiteral("Attempting server shutdown")));
}

// How a client of another user leaves after its lines.
enum class Leave { CloseAtOnce, Reset, WaitForTheRouter };

constexpr uid_t kNobody = 65534;

// A child process that runs as user 65534, connects to PORT, writes BYTES and
// leaves as told. Only system calls after the fork. Exit 0 when it sent.
pid_t ForkForeignClient(quint16 port, const QByteArray& bytes, Leave leave)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(3);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ::_exit(4);
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        ::_exit(5);
    if (leave == Leave::Reset) {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    } else if (leave == Leave::WaitForTheRouter) {
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[256];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    ::close(fd);
    ::_exit(0);
}

// 0 when the child ended with 0; its status otherwise.
int WaitForChild(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool CanRunAsAnotherUser()
{
    if (::geteuid() != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? 0 : 1);
    return pid > 0 && WaitForChild(pid) == 0;
}

// A client of another user that writes and closes at once lingers in the
// kernel's table as root's: its lines must not run however it leaves, on
// either port, and the gateway's own user is still served.
TEST_F(RouterProgram, NoLineOfAnotherUsersClientRunsHoweverItLeaves)
{
    if (!CanRunAsAnotherUser())
        GTEST_SKIP() << "this test must run as root to run a client as user 65534";
    StartAndWaitForGateway();
    const QByteArray lines = "CONTROL:LOG:2026-01-01 00:00:00|1|Intruder:|injected\r\nCONTROL:SHUTDOWN\r\n";
    const int rounds = 25;
    int clients = 0;
    for (int round = 0; round < rounds; ++round) {
        // Every other round the Router is held until the clients have gone,
        // so that it accepts only sockets their owners have closed.
        const bool held = round % 2 == 0;
        if (held) {
            ASSERT_EQ(::kill(pid_t(router.Pid()), SIGSTOP), 0);
        }
        QList<pid_t> children;
        for (const quint16 port : {router.consolePort, router.managerPort})
            for (const Leave leave : {Leave::CloseAtOnce, Leave::Reset, Leave::WaitForTheRouter})
                if (!held || leave != Leave::WaitForTheRouter)
                    children.append(ForkForeignClient(port, lines, leave));
        for (const pid_t child : children) {
            ASSERT_GT(child, 0);
            const int status = WaitForChild(child);
            if (held && child == children.last())
                ::kill(pid_t(router.Pid()), SIGCONT);
            ASSERT_EQ(status, 0) << "round " << round << "\n" << router.Log().toStdString();
            ++clients;
        }
    }
    // Each one is refused and logged; none of their lines ran.
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(QStringLiteral("has been refused")) >= clients; }, 30000))
        << router.CountInLog(QStringLiteral("has been refused")) << " of " << clients << "\n"
        << router.Log().toStdString();
    EXPECT_TRUE(router.IsRunning());
    EXPECT_FALSE(router.Log().contains(QStringLiteral("injected"))) << router.Log().toStdString();
    EXPECT_FALSE(router.Log().contains(QStringLiteral("Attempting server shutdown")));

    const ClientResult own = RunClient(router.managerPort, 30000, {QStringLiteral("CONTROL:QueryService1\\r\\n")}, {}, 1);
    EXPECT_EQ(own.data, QStringLiteral("RESPONSE:Service1Status:1\n")) << router.Log().toStdString();
    const HeldClient logger(router.consolePort, {QStringLiteral("CONTROL:LOG:2026-01-01 00:00:00|1|Own:|served\\r\\n")});
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("served"))) << router.Log().toStdString();
}

TEST_F(RouterProgram, AFailedStartLeavesNoStartingFlagBehind)
{
    StartAndWaitForGateway();
    {
        const HeldClient stop(router.managerPort, {QStringLiteral("CONTROL:StopService1\\r\\n")});
        ASSERT_TRUE(SpinUntil([&] { return !Accepts(router.smtpPort); }, 10000));
    }
    // Someone else takes the gateway's port: every start fails and says so;
    // a starting flag left set would make the second one silent.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, router.smtpPort));
    {
        const HeldClient starts(router.managerPort, {QStringLiteral("CONTROL:StartService1\\r\\n"),
                                                     QStringLiteral("CONTROL:StartService1\\r\\n")});
        EXPECT_TRUE(SpinUntil(
            [&] { return router.CountInLog(QStringLiteral("Failed to start the Portway service")) == 2; }, 10000))
            << router.Log().toStdString();
    }
    // The hint is a line of its own and may be written a moment after the failure.
    EXPECT_TRUE(SpinUntil(
        [&] {
            return router.CountInLog(QStringLiteral("The Portway service is tried again on the Router's periodic check"))
                   == 2;
        },
        10000))
        << router.Log().toStdString();
    squatter.close();
    // A slow machine may take seconds to start the gateway: wait for the one answer line.
    const ClientResult r = RunClient(router.managerPort, 30000,
                                     {QStringLiteral("CONTROL:StartService1\\r\\nCONTROL:QueryService1\\r\\n")}, {}, 1);
    EXPECT_EQ(r.data, QStringLiteral("RESPONSE:Service1Status:1\n"));
    EXPECT_TRUE(Accepts(router.smtpPort));
}

TEST_F(RouterProgram, AKilledRouterLeavesNoServiceAndANewOneStarts)
{
    StartAndWaitForGateway();
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    ASSERT_GT(gateway, 0);
    ASSERT_EQ(::kill(pid_t(router.Pid()), SIGKILL), 0);
    EXPECT_TRUE(SpinUntil([&] { return ::kill(pid_t(gateway), 0) != 0; }, 15000)) << "tessel-portway outlived its Router";
    ASSERT_TRUE(SpinUntil([&] { return !router.IsRunning(); }, 5000));
    // The lock went with the process: a new Router starts.
    QProcess next;
    next.setProcessEnvironment(router.Environment());
    next.start(binDir() + QStringLiteral("/tessel-router"), {});
    ASSERT_TRUE(next.waitForStarted());
    QByteArray log;
    EXPECT_TRUE(SpinUntil([&] {
        log += next.readAllStandardError();
        return log.contains("Mail gateway service started");
    }, 20000)) << log.toStdString();
    next.terminate();
    EXPECT_TRUE(next.waitForFinished(15000));
}

// A Router started the moment the one before was killed meets that one's
// services still ending, in whatever state: its start-up waits for them and
// starts every service, with no failure.
TEST_F(RouterProgram, ARouterStartedRightAfterAKillStartsEveryServiceItsFirstTime)
{
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    const QString rulesHostStarted = QStringLiteral("Rules host service started");
    const QString startLine = QStringLiteral("APPL: VERSION=");
    const auto allStarted = [&](int gatewayBefore, int rulesHostBefore) {
        return SpinUntil(
            [&] {
                return router.CountInLog(gatewayStarted) > gatewayBefore
                       && router.CountInLog(rulesHostStarted) > rulesHostBefore;
            },
            120000);
    };
    router.Start();
    ASSERT_TRUE(allStarted(0, 0)) << router.Log().toStdString();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // The mail gateway is held for a while, as one slow to end (busy
        // storing mail) would be: the next Router meets it at each step of
        // its start.
        const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
        ASSERT_GT(gateway, 0);
        ASSERT_EQ(::kill(pid_t(gateway), SIGSTOP), 0);
        ASSERT_EQ(::kill(pid_t(router.Pid()), SIGKILL), 0);
        ASSERT_TRUE(SpinUntil([&] { return !router.IsRunning(); }, 5000));
        const int gatewayBefore = router.CountInLog(gatewayStarted);
        const int rulesHostBefore = router.CountInLog(rulesHostStarted);
        const int startsBefore = router.CountInLog(startLine);
        router.Start();
        SpinUntil([&] { return router.CountInLog(startLine) > startsBefore; }, 20000);
        SpinFor(400 * (round % 4));
        ::kill(pid_t(gateway), SIGCONT);
        ASSERT_TRUE(allStarted(gatewayBefore, rulesHostBefore)) << router.Log().toStdString();
    }
    const QString log = router.Log();
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to start the"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("One or more services failed to start"))) << log.toStdString();
}

TEST_F(RouterProgram, ShutdownCommandEndsEverything)
{
    StartAndWaitForGateway();
    const qint64 gateway = ServerPid(QStringLiteral("tessel-portway"));
    const HeldClient console(router.consolePort, {QStringLiteral("CONTROL:SHUTDOWN:now\\r\\n")});
    EXPECT_TRUE(SpinUntil([&] { return !router.IsRunning(); }, 15000));
    EXPECT_TRUE(router.Log().contains(QStringLiteral("Application terminated")));
    EXPECT_TRUE(SpinUntil([&] { return ::kill(pid_t(gateway), 0) != 0; }, 5000));
}

} // namespace
