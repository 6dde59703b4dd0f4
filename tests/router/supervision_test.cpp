// The Router and an earlier instance of a service that still holds its lock
// (a service slow to end, or one run by hand): the start-up waits and tries
// again, and starts the service once the earlier one lets go. A start that
// fails for another reason stays failed and says how to start it again.
#include "drawbox/serverhandler/loopclient.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "routerprocess.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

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

struct EarlierInstance {
    const char* service;      // display name in the Router's log
    const char* program;      // what holds the lock
    QStringList arguments;    // empty: a holder of PROGRAM's pid file
    const char* holding;      // in the log file once the holder has its lock
    const char* startedAgain; // in the Router's log once the service runs
};

void PrintTo(const EarlierInstance& earlier, std::ostream* out)
{
    *out << earlier.service;
}

class RouterAndEarlierInstance : public ::testing::TestWithParam<EarlierInstance> {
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

// One that never lets go: seven attempts meet it, the seventh is taken as a
// failure for good, and the log says how to try again.
class RouterAndLastingInstance : public RouterAndEarlierInstance {};

TEST_P(RouterAndLastingInstance, GivesUpAfterSevenAttemptsAndSaysHowToTryAgain)
{
    const EarlierInstance& earlier = GetParam();
    PrepareInstallation();
    StartHolder(earlier);
    router.Start();
    // Each attempt starts the three service programs again: on a loaded
    // machine one took 18 s.
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("One or more services failed to start"), 300000))
        << router.Log().toStdString();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("restart the Router from the Console (Tools, Restart Router; "
                                                 "CONTROL:Restart)")))
        << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(QStringLiteral("A previous instance of the %1 has been detected. Please wait...")
                                    .arg(QLatin1String(earlier.service))),
              7)
        << router.Log().toStdString();
    EXPECT_TRUE(router.IsRunning());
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
        // Linkwell is not started here (no modem); the start-up goes on to the
        // rules host once the earlier transport service has ended.
        EarlierInstance{"Linkwell", "tessel-linkwell", {}, "held", "Rules host service started"}),
    [](const ::testing::TestParamInfo<EarlierInstance>& info) { return std::string(info.param.service); });

TEST(RouterStart, AServiceThatFailsForAnotherReasonIsNotRetriedAndTheLogSaysHowToStartIt)
{
    RouterProcess router;
    // Not an earlier gateway: a stranger on its port.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, router.smtpPort));
    router.Start();
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"))) << router.Log().toStdString();
    const QString log = router.Log();
    EXPECT_EQ(router.CountInLog(QStringLiteral("Failed to start the Portway service")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("start it with Start in the Manager's Services view (CONTROL:StartService1)")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("A previous instance of the Portway"))) << log.toStdString();
    EXPECT_EQ(router.Terminate(), 0);
}

} // namespace
