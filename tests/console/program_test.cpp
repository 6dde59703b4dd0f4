#include "ui/support/fakerouter.h"
#include "ui/support/guienv.h"
#include "support/testenv.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tessel;
using test::waitUntil;

namespace {

QString program(const QString& name) { return test::binDir() + QLatin1Char('/') + name; }

// The programs themselves: one copy per user, the second raises the first
// and ends; the Console ends when the Router tells it to quit.
TEST(ConsoleProgram, SecondCopyEndsAndTheRouterCanEndTheFirst)
{
    test::GuiHome home;
    test::FakeRouter router;
    test::setRootValue(QStringLiteral("ConsolePort"), QString::number(router.port()));
    QProcess first;
    first.start(program(QStringLiteral("tessel-console")), {});
    ASSERT_TRUE(first.waitForStarted());
    // Its first start prepares the installation (a new database): slow on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return router.hasClient(); }, 60000));

    QProcess second;
    second.start(program(QStringLiteral("tessel-console")), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(router.connections(), 1); // the second copy never connected

    router.sendQuit();
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(ManagerProgram, SecondCopyEnds)
{
    test::GuiHome home;
    QProcess first;
    first.start(program(QStringLiteral("tessel-manager")), {});
    ASSERT_TRUE(first.waitForStarted());
    // The first copy has claimed its place once its raise socket exists.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.path() + QStringLiteral("/run/tessel-manager.sock")); }, 60000));
    QProcess second;
    second.start(program(QStringLiteral("tessel-manager")), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(5000);
}

} // namespace
