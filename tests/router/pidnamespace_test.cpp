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
#include <QScopeGuard>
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

TEST(RouterInItsOwnPidNamespace, EndsNeitherAHungProgramOutOfItsSightNorTheProcessItsPidFileNames)
{
    if (!NewPidNamespacesWork())
        GTEST_SKIP() << "no new PID namespace here (unshare needs CAP_SYS_ADMIN)";
    RouterProcess router;
    router.Start();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    // The rules host hangs and its Router is killed: the rules host keeps
    // its pid file's lock. The mail gateway is ended: the new Router starts its own.
    const QString rulesHostPidFile = rpc::serverPidPath(QStringLiteral("tessel-arbiter"));
    const qint64 rulesHost = ServerPid(QStringLiteral("tessel-arbiter"));
    ASSERT_GT(rulesHost, 0);
    const auto endRulesHost = qScopeGuard([rulesHost] {
        ::kill(pid_t(rulesHost), SIGKILL);
        ::kill(pid_t(rulesHost), SIGCONT);
    });
    ASSERT_EQ(::kill(pid_t(rulesHost), SIGSTOP), 0);
    router.Kill();
    ASSERT_EQ(rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-portway")), 5000), rpc::EndResult::Ended);

    // In the new namespace the shell is process 1, the sleep process 2 and
    // the Router 3; the rules host's pid file says 2, as the number of a
    // process of another namespace may.
    {
        QFile pidFile(rulesHostPidFile);
        ASSERT_TRUE(pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(pidFile.write("2\n"), 2);
    }
    const QString shell = QStringLiteral("sleep 600 & \"$0\"; echo \"Router ended: $?\" >&2; wait");
    router.Start({QStringLiteral("TESSEL_ROUTER_SERVICE_STOPS_MS=5000")},
                 kNewPidNamespace + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), shell});
    qint64 unrelated = 0;
    qint64 inner = 0;
    ASSERT_TRUE(SpinUntil(
        [&] {
            const qint64 init = ChildRunning(router.Pid(), QString());
            unrelated = ChildRunning(init, QStringLiteral("sleep"));
            inner = ChildRunning(init, QStringLiteral("tessel-router"));
            return unrelated > 0 && inner > 0;
        },
        20000));

    // Its start of the rules host meets the hung one, which makes no object.
    const QString unseen = QStringLiteral("The process that holds %1 runs in another PID namespace").arg(rulesHostPidFile);
    const QString notAnswered =
        QStringLiteral("(2) Router: (Controller) The Arbiter service's program did not answer its start in time");
    ASSERT_TRUE(SpinUntil([&] { return router.Log().contains(notAnswered) || !Alive(unrelated); }, 120000))
        << router.Log().toStdString();
    EXPECT_TRUE(Alive(unrelated)) << router.Log().toStdString();
    EXPECT_TRUE(router.Log().contains(notAnswered + QStringLiteral(" (Cannot create the object: tessel-arbiter did "
                                                                   "not make the object in time). ")
                                      + unseen))
        << router.Log().toStdString();
    EXPECT_TRUE(router.WaitForLog(QStringLiteral("Mail gateway service started"))) << router.Log().toStdString();
    EXPECT_TRUE(Alive(rulesHost));
    EXPECT_EQ(rpc::pidFileHolder(rulesHostPidFile), pid_t(rulesHost));

    // Its orderly stop, which ends what is left of its programs, leaves them too.
    const int unseenBefore = router.CountInLog(unseen);
    ASSERT_EQ(::kill(pid_t(inner), SIGTERM), 0);
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Router ended: 0"), 120000)) << router.Log().toStdString();
    EXPECT_TRUE(router.Log().contains(QStringLiteral("(2) Router: The Arbiter service is still there after the shutdown")))
        << router.Log().toStdString();
    EXPECT_GT(router.CountInLog(unseen), unseenBefore);
    EXPECT_TRUE(Alive(unrelated)) << router.Log().toStdString();
    EXPECT_TRUE(Alive(rulesHost));
    ::kill(pid_t(unrelated), SIGKILL);
    EXPECT_EQ(router.WaitForExit(20000), 0);
}

} // namespace
