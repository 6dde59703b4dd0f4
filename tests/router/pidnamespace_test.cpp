// The Router in a PID namespace of its own, beside programs an earlier
// Router left outside it: a process is ended only when the lock of its pid
// file shows it to be the program, in the Router's sight; never by the
// number written in the file, which there names another process.
#include "drawbox/serverhandler/loopclient.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "routerprocess.h"

#include <QDir>
#include <QFile>
#include <csignal>

#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::test;

namespace {

// Runs the command in a new PID namespace with its own /proc.
const QStringList kNewPidNamespace = {QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                                      QStringLiteral("--mount-proc"), QStringLiteral("--kill-child")};

bool NewPidNamespacesWork()
{
    const ProcessResult run = RunProcess(kNewPidNamespace.first(), kNewPidNamespace.mid(1) << QStringLiteral("true"));
    return run.finished && run.exitCode == 0;
}

// The /proc/PID/stat fields after the command name: state, parent, ...
QList<QByteArray> StatFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

bool Alive(qint64 pid)
{
    const QList<QByteArray> fields = StatFields(pid);
    return !fields.isEmpty() && fields.first() != "Z" && fields.first() != "X";
}

// A child of PARENT that runs PROGRAM; 0 when none does.
qint64 ChildRunning(qint64 parent, const QString& program)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = StatFields(pid);
        if (fields.size() < 2 || fields.at(1).toLongLong() != parent)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (program.isEmpty() || (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == program.toUtf8()))
            return pid;
    }
    return 0;
}

// A Router killed, and a new one started in a PID namespace of its own in
// which the shell is process 1, the sleep process 2 and the Router 3.
class RouterInItsOwnPidNamespace : public ::testing::Test {
protected:
    RouterProcess router;
    qint64 unrelated = 0; // the sleep process, as this test sees it
    qint64 inner = 0;     // the new Router

    void SetUp() override
    {
        if (!NewPidNamespacesWork())
            GTEST_SKIP() << "no new PID namespace here (unshare needs CAP_SYS_ADMIN)";
    }

    void TearDown() override
    {
        for (const qint64 pid : std::as_const(stopped_)) {
            ::kill(pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGCONT);
        }
    }

    // Stops PID as a hang would; it is killed at the end.
    void Hang(qint64 pid)
    {
        stopped_.append(pid);
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    }

    // The number written in PROGRAM's pid file becomes 2, as the number of a
    // process of another namespace may be in the new one.
    static void NameTheSleepProcessIn(const QString& program)
    {
        QFile pidFile(rpc::serverPidPath(program));
        ASSERT_TRUE(pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(pidFile.write("2\n"), 2);
    }

    void StartInANewNamespace(const QStringList& extraEnvironment)
    {
        const QString shell = QStringLiteral("sleep 600 & \"$0\"; echo \"Router ended: $?\" >&2; wait");
        router.Start(extraEnvironment, kNewPidNamespace + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), shell});
        ASSERT_TRUE(SpinUntil(
            [&] {
                const qint64 init = ChildRunning(router.Pid(), QString());
                unrelated = ChildRunning(init, QStringLiteral("sleep"));
                inner = ChildRunning(init, QStringLiteral("tessel-router"));
                return unrelated > 0 && inner > 0;
            },
            20000));
    }

    static QString Unseen(const QString& program)
    {
        return QStringLiteral("The process that holds %1 runs in another PID namespace").arg(rpc::serverPidPath(program));
    }

private:
    QList<qint64> stopped_;
};

TEST_F(RouterInItsOwnPidNamespace, EndsNeitherAHungProgramOutOfItsSightNorTheProcessItsPidFileNames)
{
    router.Start();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    // The rules host hangs and its Router is killed: the rules host keeps
    // its pid file's lock. The mail gateway is ended, unless it ended by
    // itself with its Router: the new Router starts its own.
    const QString arbiter = QStringLiteral("tessel-arbiter");
    const qint64 rulesHost = ServerPid(arbiter);
    ASSERT_GT(rulesHost, 0);
    Hang(rulesHost);
    router.Kill();
    const rpc::EndResult gateway = rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-portway")), 5000);
    ASSERT_TRUE(gateway == rpc::EndResult::Ended || gateway == rpc::EndResult::NotRunning) << int(gateway);
    NameTheSleepProcessIn(arbiter);
    StartInANewNamespace({QStringLiteral("TESSEL_ROUTER_SERVICE_STOPS_MS=5000")});

    // Its start of the rules host meets the hung one, which makes no object.
    const QString notAnswered =
        QStringLiteral("(2) Router: (Controller) The Arbiter service's program did not answer its start in time");
    ASSERT_TRUE(SpinUntil([&] { return router.Log().contains(notAnswered) || !Alive(unrelated); }, 120000))
        << router.Log().toStdString();
    EXPECT_TRUE(Alive(unrelated)) << router.Log().toStdString();
    EXPECT_TRUE(router.Log().contains(notAnswered + QStringLiteral(" (Cannot create the object: tessel-arbiter did "
                                                                   "not make the object in time). ")
                                      + Unseen(arbiter)))
        << router.Log().toStdString();
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("Mail gateway service started"))) << router.Log().toStdString();
    EXPECT_TRUE(Alive(rulesHost));
    EXPECT_EQ(ServerPid(arbiter), rulesHost);

    // Its orderly stop, which ends what is left of its programs, leaves them too.
    const int unseenBefore = router.CountInLog(Unseen(arbiter));
    ASSERT_EQ(::kill(pid_t(inner), SIGTERM), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Router ended: 0"), 120000)) << router.Log().toStdString();
    EXPECT_TRUE(router.Log().contains(QStringLiteral("(2) Router: The Arbiter service is still there after the shutdown")))
        << router.Log().toStdString();
    EXPECT_GT(router.CountInLog(Unseen(arbiter)), unseenBefore);
    EXPECT_TRUE(Alive(unrelated)) << router.Log().toStdString();
    EXPECT_TRUE(Alive(rulesHost));
    ::kill(pid_t(unrelated), SIGKILL);
    EXPECT_EQ(router.WaitForExit(20000), 0);
}

} // namespace
