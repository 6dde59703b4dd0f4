// The system service switches: -SERVICE writes and enables a unit that
// systemd accepts, -NOSERVICE removes everything again.
#include "drawbox/serverhandler/loopclient.h"
#include "router/stopbound.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessel::test;

namespace {

struct SwitchRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// RUNDIR: the folder whose presence says that systemd runs the host; by
// default one that is there.
SwitchRun Router(const QString& unitDir, const QStringList& args, const QString& runDir = QDir::tempPath())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_SYSTEMD_DIR"), unitDir);
    env.insert(QStringLiteral("TESSEL_SYSTEMD_RUN_DIR"), runDir);
    p.setProcessEnvironment(env);
    p.start(binDir() + QStringLiteral("/tessel-router"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(SystemdUnit, InstallVerifyAndRemoveLeaveNothingBehind)
{
    TempHome home;
    QTemporaryDir dir;
    const QString unitDir = dir.filePath(QStringLiteral("system"));
    const SwitchRun install = Router(unitDir, {QStringLiteral("-service")});
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_EQ(install.out, QStringLiteral("TesselServer service installed successfully\n"));
    const QString unit = unitDir + QStringLiteral("/tesselserver.service");
    ASSERT_TRUE(QFile::exists(unit));
    EXPECT_EQ(QFile::symLinkTarget(unitDir + QStringLiteral("/multi-user.target.wants/tesselserver.service")), unit);
    QFile text(unit);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray body = text.readAll();
    EXPECT_TRUE(body.contains("ExecStart=\"" + QFile::encodeName(binDir()) + "/tessel-router\""));
    EXPECT_TRUE(body.contains("WantedBy=multi-user.target"));

    const ProcessResult verify = RunProcess(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), unit});
    EXPECT_TRUE(verify.finished);
    EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString();

    const SwitchRun remove = Router(unitDir, {QStringLiteral("/NoService"), QStringLiteral("/s")});
    EXPECT_EQ(remove.exitCode, 0);
    EXPECT_TRUE(remove.out.isEmpty()); // silent
    EXPECT_TRUE(QDir(unitDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());

    const SwitchRun again = Router(unitDir, {QStringLiteral("-NOSERVICE")});
    EXPECT_EQ(again.out, QStringLiteral("TesselServer service failed to uninstall\n"));
}

// What systemd does at a stop and at the Router's death: it signals the
// Router alone, so that the transport and its modem driver outlive a Router
// that died (the next one waits for the send they end), and the Router's own
// stop, which ends the services after their stops, is never cut short.
TEST(SystemdUnit, StopsTheRouterAloneAndWaitsLongerThanItsLongestStop)
{
    TempHome home;
    QTemporaryDir dir;
    const QString unitDir = dir.filePath(QStringLiteral("system"));
    ASSERT_EQ(Router(unitDir, {QStringLiteral("-SERVICE")}).exitCode, 0);
    QFile file(unitDir + QStringLiteral("/tesselserver.service"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QStringList> settings;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1Char('#')) && line.contains(QLatin1Char('=')))
            settings[line.section(QLatin1Char('='), 0, 0)] << line.section(QLatin1Char('='), 1);
    }
    EXPECT_EQ(settings.value(QStringLiteral("KillMode")), QStringList{QStringLiteral("process")});
    const QStringList timeout = settings.value(QStringLiteral("TimeoutStopSec"));
    ASSERT_EQ(timeout.size(), 1);
    bool number = false;
    const int seconds = timeout.first().toInt(&number);
    ASSERT_TRUE(number) << timeout.first().toStdString();
    EXPECT_GT(qint64(seconds) * 1000, tessel::router::stopbound::kLongestStopMs);
    // A Router whose stop hangs is still killed within a minute of its longest stop.
    EXPECT_LE(qint64(seconds) * 1000, tessel::router::stopbound::kLongestStopMs + 60000) << seconds;
}

TEST(SystemdUnit, OtherSwitchesAreRefusedAtOnceWithoutTouchingAnything)
{
    TempHome home;
    QTemporaryDir dir;
    const QString unitDir = dir.filePath(QStringLiteral("system"));
    for (const QStringList& args : {QStringList{QStringLiteral("-bogus")}, QStringList{QStringLiteral("hello"), QStringLiteral("-SERVICE")}}) {
        const SwitchRun run = Router(unitDir, args);
        EXPECT_EQ(run.exitCode, 2); // refused, with the usage on standard error
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(QDir(unitDir).exists());
        EXPECT_FALSE(QDir(home.filePath(QStringLiteral("run"))).exists()); // never got to start
    }
}

// On a host that systemd does not run, a unit would never start the Router:
// the install says so and writes nothing.
TEST(SystemdUnit, AHostWithoutSystemdGetsNoUnitAndIsToldWhy)
{
    TempHome home;
    QTemporaryDir dir;
    const QString unitDir = dir.filePath(QStringLiteral("system"));
    const QString missing = dir.filePath(QStringLiteral("no-systemd-here"));
    const SwitchRun install = Router(unitDir, {QStringLiteral("-SERVICE")}, missing);
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_EQ(install.out, QStringLiteral("TesselServer service failed to install\n"));
    EXPECT_TRUE(install.err.contains(QStringLiteral("systemd is not running on this host"))) << install.err.toStdString();
    EXPECT_FALSE(QDir(unitDir).exists());
}

} // namespace
