/*
 * Runs the Manager and the console against a real Router process, to show that both ends agree on
 * what passes between them. The Router is started in SetUp, and the tests wait up to 20 seconds
 * for its effects, since a separate process answers in its own time. Its log is added to several
 * failure messages, because the cause may lie on that side. The Manager test ends by shutting the
 * Router down, so nothing after that point may need it.
 */
#include "console/consolewindow.h"
#include "manager/fakedirectory.h"
#include "manager/mainwindow.h"
#include "manager/navigator.h"
#include "manager/servicespanel.h"
#include "router/routerprocess.h"
#include "ui/dialogregistry.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tessel;
using test::waitUntil;

namespace {

// The real Router in a home of its own; window placements in a folder of their own.
class RealRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a test builds its window, so that placements are read and written in the
        // temporary folder.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        ui::DialogRegistry::instance().setInterceptor([](const QString&, const QVariantMap&) {});
        router.Start();
    }
    void TearDown() override { ui::DialogRegistry::instance().setInterceptor({}); }

    QTemporaryDir config;
    test::RouterProcess router;
    test::RecordingBoxes boxes;
    test::RecordingLauncher launcher;
    test::FakeDirectory directory;
};

// Leaves out "Unknown", so waiting on this means waiting for a real reply about the service.
bool isKnown(const QString& status)
{
    return status == QStringLiteral("Running") || status == QStringLiteral("Stopped");
}

TEST_F(RealRouterTest, ManagerShowsTheServicesStopsOneAndShutsTheRouterDown)
{
    manager::MainWindow window(false, {boxes, launcher, directory});
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.navigator()->rootImage() == manager::kRootImageReachable; }, 20000))
        << router.Log().toStdString();
    EXPECT_TRUE(window.action(QStringLiteral("mnuFileShutdown"))->isEnabled());

    window.navigator()->selectNode(QStringLiteral("N27"));
    window.evalNodeClick(QStringLiteral("N27"));
    auto* panel = qobject_cast<manager::ServicesPanel*>(window.currentView());
    ASSERT_NE(panel, nullptr);
    panel->setRequeryInterval(50);
    // Each row must have had an answer before a single one is judged.
    ASSERT_TRUE(waitUntil([&] { return isKnown(panel->status(1)) && isKnown(panel->status(2)) && isKnown(panel->status(3)); },
                          20000));
    // The mail gateway is built here, so the Router starts it.
    ASSERT_TRUE(waitUntil([&] { return panel->status(1) == QStringLiteral("Running"); }, 20000)) << router.Log().toStdString();
    test::saveSnapshot(&window, QStringLiteral("manager_real_router"));

    panel->selectServiceRow(1);
    panel->buttonClicked(8); // Stop
    // The text changes when the Router reports the new state, so this proves the service stopped
    // and not merely that the command was sent.
    ASSERT_TRUE(waitUntil([&] { return panel->status(1) == QStringLiteral("Stopped"); }, 20000));

    // Queued before fileShutdown, which waits in a modal dialog; the timer fires inside that
    // dialog's event loop.
    QTimer::singleShot(100, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&OK"))
                button->click();
    });
    window.fileShutdown();
    ASSERT_TRUE(waitUntil([&] { return !router.IsRunning(); }, 20000)) << router.Log().toStdString();
    EXPECT_TRUE(boxes.shown.isEmpty());
    // The process ending and the window noticing it are separate events, so each has its own wait.
    ASSERT_TRUE(waitUntil([&] { return !window.isConnected(); }));
    EXPECT_FALSE(window.action(QStringLiteral("mnuFileShutdown"))->isEnabled());
}

TEST_F(RealRouterTest, ConsoleShowsTheRouterLogAndANewerConsoleTakesOver)
{
    console::ConsoleWindow console(boxes, launcher);
    int exits = 0;
    QObject::connect(&console, &console::ConsoleWindow::exitRequested, [&] { ++exits; });
    console.start(false);
    ASSERT_TRUE(waitUntil([&] { return console.isConnected(); }, 20000)) << router.Log().toStdString();
    // Taken before the query, as the log may already hold lines from connecting.
    const int before = console.logList()->count();
    console.queryServices(); // answered through the Router's log
    // At least two new lines, so that one stray entry is not taken for the answer.
    ASSERT_TRUE(waitUntil([&] { return console.logList()->count() > before + 1; }, 20000));
    for (int i = 0; i < console.logList()->count(); ++i)
        EXPECT_FALSE(console.logList()->item(i)->text().contains(QLatin1Char('\r')));
    test::saveSnapshot(&console, QStringLiteral("console_real_router"));

    // The port is asked for through a function. A second client on the console port makes the
    // Router send the first one away, which the window reports by exitRequested exactly once.
    ui::ControlLinkClient newer([&] { return router.consolePort; });
    newer.connectToRouter();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 20000));
}

} // namespace
