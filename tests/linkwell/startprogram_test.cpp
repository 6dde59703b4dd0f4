// tessel-linkwell-start prints the service's log lines that its LOGGINGMODE
// lets through, as its --help says: 1 stops the detail lines (type 7), 2
// shows them. The service runs one carrier whose server is never reached:
// at start it polls its queue once, which logs detail lines.
#include "support/testenv.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

void SetItem(const QString& name, const QString& value)
{
    QProcess setting;
    setting.start(binDir() + QStringLiteral("/tessel-setting"),
                  {QStringLiteral("item"), QStringLiteral("set"), QStringLiteral("Linkwell"), name, value});
    ASSERT_TRUE(setting.waitForFinished(60000));
    ASSERT_EQ(setting.exitCode(), 0) << setting.readAllStandardError().toStdString();
}

// Runs the program in MODE until a line holds AWAITED, then stops it with
// SIGTERM; returns all it printed.
QString RunUntil(const QString& mode, const QString& awaited)
{
    QProcess start;
    start.start(binDir() + QStringLiteral("/tessel-linkwell-start"), {mode});
    EXPECT_TRUE(start.waitForStarted(60000));
    QString out;
    while (!out.contains(awaited) && start.state() == QProcess::Running)
        if (start.waitForReadyRead(60000))
            out += QString::fromLocal8Bit(start.readAllStandardOutput());
        else
            break;
    EXPECT_TRUE(out.contains(awaited)) << out.toStdString() << start.readAllStandardError().toStdString();
    // A program that never started has no id: kill(0) would end this
    // test's whole process group.
    if (start.processId() > 0)
        ::kill(pid_t(start.processId()), SIGTERM);
    EXPECT_TRUE(start.waitForFinished(60000));
    out += QString::fromLocal8Bit(start.readAllStandardOutput());
    EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
    return out;
}

void ConfigureOneCarrier()
{
    SetItem(QStringLiteral("Modx_Enabled"), QStringLiteral("0"));
    SetItem(QStringLiteral("TC1_Enabled"), QStringLiteral("1"));
    SetItem(QStringLiteral("TC1_XMLSrv"), QStringLiteral("http://127.0.0.1:9/post"));
    SetItem(QStringLiteral("TC1_Configured"), QStringLiteral("1"));
}

TEST(LinkwellStart, PrintsOnlyTheLinesItsLoggingModeLetsThrough)
{
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(ConfigureOneCarrier());

    // Everything: the first poll's detail lines are what it waits for.
    const QString all = RunUntil(QStringLiteral("2"), QStringLiteral("outbound message(s) found"));
    EXPECT_TRUE(all.contains(QLatin1String(" [7] "))) << all.toStdString();

    // Information without detail: the start and stop lines, no type 7.
    const QString information = RunUntil(QStringLiteral("1"), QStringLiteral("(Inbound Service) Service started"));
    EXPECT_TRUE(information.contains(QLatin1String("Service stopped"))) << information.toStdString();
    EXPECT_FALSE(information.contains(QLatin1String(" [7] "))) << information.toStdString();
}

// Killed, the service's process takes the program that runs it along.
TEST(LinkwellStart, EndsWhenTheServicesProcessIsKilled)
{
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(ConfigureOneCarrier());
    QProcess start;
    start.start(binDir() + QStringLiteral("/tessel-linkwell-start"), {QStringLiteral("1")});
    ASSERT_TRUE(start.waitForStarted(60000));
    QString out;
    while (!out.contains(QLatin1String("Service started")) && start.waitForReadyRead(60000))
        out += QString::fromLocal8Bit(start.readAllStandardOutput());
    ASSERT_TRUE(out.contains(QLatin1String("Service started"))) << out.toStdString();
    QFile pidFile(home.filePath(QStringLiteral("run/tessel-linkwell.pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t service = pid_t(pidFile.readAll().trimmed().toLongLong());
    ASSERT_GT(service, 0);
    ASSERT_EQ(::kill(service, SIGKILL), 0);
    const bool ended = start.waitForFinished(30000);
    if (!ended)
        ::kill(pid_t(start.processId()), SIGKILL);
    ASSERT_TRUE(ended) << "still running after its service was killed";
    EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(start.exitCode(), 1);
    EXPECT_TRUE(start.readAllStandardError().contains("process has ended"));
}

} // namespace
} // namespace tessel::test
