// The Router stopped (SIGTERM) at moments of its start-up, with the transport
// service and its modem driver on a simulated modem: every program of the
// gateway ends by itself, none by a signal.
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "routerprocess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::test;

namespace {

// The gateway's programs start detached from their parents; with this test
// as their subreaper they become its children once those parents are gone,
// and how each of them ended can be read.
class Orphans {
public:
    Orphans() { isReaper_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~Orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool IsReaper() const { return isReaper_; }

    // Reaps every child that has ended, KEEP aside (a QProcess's own); those
    // that a signal ended go to signalled. The number of children left.
    int Reap(pid_t keep)
    {
        int left = 0;
        for (const pid_t pid : Children()) {
            if (pid == keep)
                continue;
            const QString name = Name(pid);
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid) {
                ++left;
                continue;
            }
            if (WIFSIGNALED(status))
                signalled << QStringLiteral("%1 (pid %2) by signal %3").arg(name).arg(pid).arg(WTERMSIG(status));
        }
        return left;
    }

    QStringList signalled;

private:
    static QList<pid_t> Children()
    {
        QList<pid_t> pids;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks.filePath(task + QStringLiteral("/children")));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& word : file.readAll().simplified().split(' ')) {
                if (!word.isEmpty())
                    pids << pid_t(word.toInt());
            }
        }
        return pids;
    }

    static QString Name(pid_t pid)
    {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QStringLiteral("?");
    }

    bool isReaper_ = false;
};

class RouterStoppedWhileStarting : public ::testing::Test {
protected:
    Orphans orphans;
    RouterProcess router;
    modemsim::ModemSim sim;

    void SetUp() override
    {
        ASSERT_TRUE(orphans.IsReaper());
        ASSERT_TRUE(sim.start());
        modemix::test::MapPort(1, sim.portName());
        modemix::test::WriteGlobal(QStringLiteral("CommsMode"), QStringLiteral("1"));
        modemix::test::WriteDevice(1, {{QStringLiteral("DeviceName"), QStringLiteral("Remote")}});
        RouterProcess::Setting(QStringLiteral("Services\\Linkwell"), QStringLiteral("AutoStart"), QStringLiteral("1"));
    }

    void TearDown() override { sim.stop(); }
};

// A moment of the start-up: what has happened by then, from the run's log.
struct Moment {
    const char* name;
    std::function<bool(const QString& log)> reached;
};

bool Running(const char* program)
{
    return ServerPid(QString::fromLatin1(program)) > 0;
}

TEST_F(RouterStoppedWhileStarting, NoProgramEndsByASignal)
{
    const QList<Moment> moments{
        {"once it has started", [](const QString& log) { return log.contains(QLatin1String("Application started")); }},
        {"while the mail gateway starts", [](const QString&) { return Running("tessel-portway"); }},
        {"while the transport starts", [](const QString&) { return Running("tessel-linkwell"); }},
        {"while the modem driver starts", [](const QString&) { return Running("tessel-modemix"); }},
        {"while the modem is set up",
         [](const QString& log) { return log.contains(QLatin1String("COM port 1 found")); }},
        {"while the rules host starts", [](const QString&) { return Running("tessel-arbiter"); }},
        {"once all have started",
         [](const QString& log) { return log.contains(QLatin1String("Rules host service started")); }},
    };
    const QStringList programs{QStringLiteral("tessel-portway"), QStringLiteral("tessel-linkwell"),
                               QStringLiteral("tessel-modemix"), QStringLiteral("tessel-arbiter")};
    for (int round = 0; round < 2; ++round) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(moment.name);
            const qsizetype before = router.Log().size();
            router.Start();
            const pid_t pid = pid_t(router.Pid());
            ASSERT_TRUE(SpinUntil([&] { return moment.reached(router.Log().mid(before)); }, 60000))
                << router.Log().toStdString();
            EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
            // No service start begins once the stop has come.
            const QString run = router.Log().mid(before);
            const qsizetype stop = run.indexOf(QLatin1String("Attempting server shutdown..."));
            EXPECT_GE(stop, 0) << run.toStdString();
            EXPECT_FALSE(run.mid(stop).contains(QLatin1String("Rules host service started"))) << run.toStdString();
            const auto allGone = [&] {
                for (const QString& program : programs) {
                    if (ServerPid(program) > 0)
                        return false;
                }
                return orphans.Reap(pid) == 0;
            };
            EXPECT_TRUE(SpinUntil(allGone, 30000)) << router.Log().toStdString();
            EXPECT_TRUE(orphans.signalled.isEmpty())
                << orphans.signalled.join(QLatin1Char('\n')).toStdString() << "\n" << router.Log().toStdString();
            orphans.signalled.clear();
        }
    }
}

} // namespace
