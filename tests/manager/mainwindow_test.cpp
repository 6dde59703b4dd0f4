/*
 * Drives a whole Manager main window against a fake Router and checks what the window shows, what
 * reaches the Router and what lands in the settings. Tests open the window through the fixture,
 * act through its methods or through key and mouse events, and then wait with waitUntil, because
 * socket traffic needs the event loop to turn. What the window sends is read back from the fake
 * Router; message boxes, launches and registered dialogs are read from the fixture's recorders.
 */
#include "manager/navigator.h"
#include "manager/servicespanel.h"
#include "managerfixture.h"
#include "router/controlprotocol.h"
#include "ui/contextmenu.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace tessel;
using test::waitUntil;

namespace {

using MainWindowTest = test::ManagerTest;

// The cast gives null when the current view is of another class. The panel is looked up afresh on
// each call, so the helper follows the window when it changes views.
manager::ServicesPanel* servicesPanel(manager::MainWindow& window)
{
    return qobject_cast<manager::ServicesPanel*>(window.currentView());
}

TEST_F(MainWindowTest, LocalModeConnectsAndShowsTheRouterReachable)
{
    manager::MainWindow& w = open(false);
    ASSERT_TRUE(waitUntil([&] { return w.navigator()->rootImage() == manager::kRootImageReachable; }));
    EXPECT_TRUE(w.action(QStringLiteral("mnuFileShutdown"))->isEnabled());
    EXPECT_TRUE(w.action(QStringLiteral("mnuToolsRestart"))->isEnabled());
    // The ping may still be on its way when the root image turns, so it gets a wait of its own.
    // Two pings arriving together would step over the value 1 and fail the wait.
    ASSERT_TRUE(waitUntil([&] { return router.count(QStringLiteral("CONTROL:Ping")) == 1; }));
    EXPECT_EQ(w.statusText(), QStringLiteral("Tessel:Server (Local)/"));
    // The full local tree; remote mode builds only 19 of these nodes.
    EXPECT_EQ(w.navigator()->nodeCount(), 31);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tessel:Server Manager"));
}

TEST_F(MainWindowTest, HeartbeatShowsTheRouterGoneAndBack)
{
    manager::MainWindow& w = open(false);
    // Both ends must agree before the Router is stopped: isConnected speaks for the window and
    // hasClient for the Router's side.
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    w.link()->setConnectTimeout(300);
    // Kept because the Router has to come back on the same port: open() wrote this number to the
    // settings before the window was built.
    const quint16 port = router.port();
    router.stop();
    ASSERT_TRUE(waitUntil([&] { return !w.isConnected(); }));
    EXPECT_FALSE(w.action(QStringLiteral("mnuFileShutdown"))->isEnabled());
    // Called by hand so that the new attempt happens now. Losing the connection has already
    // disabled Shutdown, but the image is only expected to turn unreachable after this attempt has
    // failed.
    w.heartbeat();
    ASSERT_TRUE(waitUntil([&] { return w.navigator()->rootImage() == manager::kRootImageUnreachable; }, 10000));
    EXPECT_TRUE(boxes.shown.isEmpty()); // the heartbeat never shows a box

    ASSERT_TRUE(router.listen(port));
    // The second heartbeat is the attempt that finds the Router again.
    w.heartbeat();
    ASSERT_TRUE(waitUntil([&] { return w.navigator()->rootImage() == manager::kRootImageReachable; }, 10000));
    EXPECT_TRUE(w.action(QStringLiteral("mnuToolsRestart"))->isEnabled());
}

TEST_F(MainWindowTest, ServicesPanelShowsStatesStartsAndStops)
{
    router.setStatus(1, true);
    // Service 2 differs from its neighbours, so a reply filed one row off would show.
    router.setStatus(2, false);
    router.setStatus(3, true);
    manager::MainWindow& w = open(false);
    // Selecting moves the mark in the tree; evalNodeClick is the call that opens the view, and
    // other tests use it alone.
    w.navigator()->selectNode(QStringLiteral("N27"));
    w.evalNodeClick(QStringLiteral("N27"));
    manager::ServicesPanel* panel = servicesPanel(w);
    ASSERT_NE(panel, nullptr);
    // No status reply has been handled yet, so the row still has its starting text.
    EXPECT_EQ(panel->status(1), QStringLiteral("Unknown"));
    // Three rows need at least three replies, so the interval is cut down to keep the wait short.
    panel->setRequeryInterval(20);
    ASSERT_TRUE(waitUntil([&] {
        return panel->status(1) == QStringLiteral("Running") && panel->status(2) == QStringLiteral("Stopped")
            && panel->status(3) == QStringLiteral("Running");
    }));
    test::saveSnapshot(&w, QStringLiteral("manager_services"));

    w.navigator()->selectNode(QStringLiteral("N29"));
    w.evalNodeClick(QStringLiteral("N29"));
    EXPECT_EQ(servicesPanel(w), panel); // the panel is not loaded again
    // N28, N29 and N30 stand for rows 1, 2 and 3. With the panel already open, N29 only moves the
    // selection to row 2.
    EXPECT_EQ(panel->selectedRow(), 2);
    // Row 2 is stopped, so it can be started (6) but not stopped (8), and its properties (4) are
    // off because only row 3 has any.
    EXPECT_TRUE(panel->button(6)->isEnabled());
    EXPECT_FALSE(panel->button(8)->isEnabled());
    EXPECT_FALSE(panel->button(4)->isEnabled());
    panel->buttonClicked(6);
    // The buttons act on the selected row, so the selection moves to service 1, which is running,
    // before the stop.
    panel->selectServiceRow(1);
    panel->buttonClicked(8);
    // The stop is sent last on the same connection, so once it has arrived the start must be there
    // too and can be counted without a wait.
    ASSERT_TRUE(waitUntil([&] { return router.count(QStringLiteral("CONTROL:StopService1")) == 1; }));
    EXPECT_EQ(router.count(QStringLiteral("CONTROL:StartService2")), 1);
    // The path still names the node opened last, N29. Choosing row 1 in the list did not change
    // the status text.
    EXPECT_EQ(w.statusText(), QStringLiteral("Tessel:Server (Local)/Services/Linkwell/"));
}

TEST_F(MainWindowTest, StartModeIsReadAndToggledInTheSettings)
{
    // Rows 1 to 3 are Portway, Linkwell and Arbiter. They cover three cases: a stored 0, no value
    // at all, and a value that is present but empty.
    test::setRootValue(QStringLiteral("AutoStart"), QStringLiteral("0"), QStringLiteral("Services\\Portway"));
    test::setRootValue(QStringLiteral("AutoStart"), QString(), QStringLiteral("Services\\Arbiter"));
    manager::MainWindow& w = open(false);
    w.evalNodeClick(QStringLiteral("N27"));
    manager::ServicesPanel* panel = servicesPanel(w);
    EXPECT_EQ(panel->startMode(1), QStringLiteral("Manual"));
    EXPECT_EQ(panel->startMode(2), QStringLiteral("Automatic")); // no value: started by default
    // An empty value does not get the default of a missing one: it is no number, so it reads as
    // Manual.
    EXPECT_EQ(panel->startMode(3), QStringLiteral("Manual"));
    panel->selectServiceRow(2);
    // Button 10 flips the selected row's mode and writes it to the settings at once: Automatic
    // becomes a stored 0, and a second press turns it back.
    panel->buttonClicked(10);
    EXPECT_EQ(panel->startMode(2), QStringLiteral("Manual"));
    EXPECT_EQ(ui::readRootText(QStringLiteral("AutoStart"), QString(), QStringLiteral("Services\\Linkwell")),
              QStringLiteral("0"));
    panel->buttonClicked(10);
    EXPECT_EQ(panel->startMode(2), QStringLiteral("Automatic"));
}

TEST_F(MainWindowTest, PanelPropertiesOnlyForTheRulesHost)
{
    manager::MainWindow& w = open(false);
    w.evalNodeClick(QStringLiteral("N28"));
    manager::ServicesPanel* panel = servicesPanel(w);
    // N28 selects row 1, which has no properties. The direct call does not depend on the button
    // being enabled, so the panel itself must turn the request down, as it must for Return.
    panel->buttonClicked(4);
    QTest::keyClick(panel->list(), Qt::Key_Return);
    EXPECT_TRUE(dialogs.isEmpty());
    panel->selectServiceRow(3);
    QTest::keyClick(panel->list(), Qt::Key_Return);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].first, QStringLiteral("frmConfArbiter"));
    // Choosing row 3 in the list took the navigator along to that service's node.
    EXPECT_EQ(w.navigator()->selectedKey(), QStringLiteral("N30"));
}

TEST_F(MainWindowTest, PanelPopupHasNoBackOrProperties)
{
    manager::MainWindow& w = open(false);
    w.evalNodeClick(QStringLiteral("N27"));
    servicesPanel(w)->showContextMenu(true, false);
    // One menu object serves the whole process, so the items are read from the shared instance
    // after the panel has filled it, and the menu is hidden at the end rather than left open for
    // the next test.
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    EXPECT_FALSE(menu.item(2)->isVisible());
    EXPECT_FALSE(menu.item(4)->isVisible());
    EXPECT_TRUE(menu.item(6)->isVisible());
    EXPECT_EQ(menu.item(10)->text(), QStringLiteral("Start Mode"));
    EXPECT_FALSE(menu.item(11)->isVisible());
    menu.menu()->hide();
}

TEST_F(MainWindowTest, ServiceCommandWithoutRouterSaysItIsNotRunning)
{
    manager::MainWindow& w = open(false);
    ASSERT_TRUE(waitUntil([&] { return w.isConnected(); }));
    w.link()->setConnectTimeout(200);
    w.evalNodeClick(QStringLiteral("N28"));
    router.stop();
    // The command must be given when the window already knows the connection is gone, not written
    // to one that is just closing.
    ASSERT_TRUE(waitUntil([&] { return !w.isConnected(); }));
    servicesPanel(w)->buttonClicked(6);
    // The box appears only once the command has failed, which takes turns of the event loop.
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }, 10000));
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Tessel:Server Manager: Unable to issue command"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The Tessel:Server service does not appear to be running."));
    // Failed queries mark their rows unknown.
    servicesPanel(w)->setRequeryInterval(20);
    ASSERT_TRUE(waitUntil([&] { return servicesPanel(w)->status(1) == QStringLiteral("Unknown"); }, 10000));
}

TEST_F(MainWindowTest, RouterQuitClosesTheManagerAndSavesItsPosition)
{
    manager::MainWindow& w = open(false);
    ASSERT_TRUE(waitUntil([&] { return router.hasClient(); }));
    // A place away from the origin, so that a saved top cannot be mistaken for the default of 0
    // that the reads below pass in.
    w.move(300, 200);
    router.sendQuit();
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); }));
    const ui::PlacementStore store(QStringLiteral("Tessel\\Manager"));
    // Compared with the window's own x and not with 300, since the window system may place it
    // elsewhere. Positions are stored in twips, 15 to a pixel here.
    EXPECT_EQ(store.read(QStringLiteral("WindowLeft"), 0, nullptr), ui::toTwips(w.x()));
    EXPECT_NE(store.read(QStringLiteral("WindowTop"), 0, nullptr), 0);
}

// A size the operator gave the window is the size it opens at next time,
// maximised too; within the screen.
TEST_F(MainWindowTest, TheWindowComesBackAtTheSizeItWasLeftAt)
{
    {
        // The second argument keeps the fixture from resizing the window to 900 by 560, so the
        // size set below is the only one given from outside.
        manager::MainWindow& w = open(false, true);
        w.resize(1000, 700);
        w.close();
    }
    const ui::PlacementStore store(QStringLiteral("Tessel\\Manager"));
    EXPECT_EQ(store.read(QStringLiteral("WindowWidth"), 0, nullptr), ui::toTwips(1000));
    {
        // Built directly, because open() would impose its own size and replace the fixture's
        // window. The order matters: restorePosition comes before show.
        manager::MainWindow again(false, manager::ManagerServices{boxes, launcher, directory});
        again.restorePosition();
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        // Cut to the screen first, then raised to the smallest size the window can have. With 800
        // by 600 available, 1000 by 700 becomes 800 by 600, unless the minimum is larger.
        EXPECT_EQ(again.size(), QSize(1000, 700).boundedTo(room).expandedTo(again.minimumSizeHint()));
        EXPECT_FALSE(again.windowState() & Qt::WindowMaximized);
        again.show();
        again.showMaximized();
        again.close();
    }
    // The state stored by closing while maximised; the next window must read it back before it is
    // ever shown.
    EXPECT_EQ(store.read(QStringLiteral("WindowState"), 0, nullptr), 2);
    manager::MainWindow last(false, manager::ManagerServices{boxes, launcher, directory});
    last.restorePosition();
    EXPECT_TRUE(last.windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowTest, SavedPositionNeedsBothValues)
{
    const ui::PlacementStore store(QStringLiteral("Tessel\\Manager"));
    // A left of 0 counts as not saved, so the top value alone must not move the window.
    store.write(QStringLiteral("WindowLeft"), 0);
    store.write(QStringLiteral("WindowTop"), 1500);
    manager::MainWindow& w = open(false);
    const QPoint before = w.pos();
    w.restorePosition();
    EXPECT_EQ(w.pos(), before);
    store.write(QStringLiteral("WindowLeft"), 1500);
    w.restorePosition();
    // 1500 twips divided by 15 is 100 pixels, in both directions.
    EXPECT_EQ(w.pos(), QPoint(100, 100));
}

TEST_F(MainWindowTest, RestartAskedAndSentOnlyOnOk)
{
    manager::MainWindow& w = open(false);
    ASSERT_TRUE(waitUntil([&] { return w.isConnected(); }));
    // The recorder answers at once, so the answer has to be set before the command that asks.
    boxes.answerYes = false;
    w.toolsRestart();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Are you sure you want to restart the Router?"));
    boxes.answerYes = true;
    w.toolsRestart();
    ASSERT_TRUE(waitUntil([&] { return router.count(QStringLiteral("CONTROL:Restart")) == 1; }));
    // Covers both calls: a restart sent in spite of the first No would make this two.
    EXPECT_EQ(router.count(QStringLiteral("CONTROL:Restart")), 1);
}

TEST_F(MainWindowTest, ShutdownThroughTheDialog)
{
    manager::MainWindow& w = open(false);
    ASSERT_TRUE(waitUntil([&] { return w.isConnected(); }));
    // fileShutdown waits inside a modal dialog, so the click is queued beforehand and runs in the
    // dialog's own event loop. Queued afterwards it would come too late to close the dialog.
    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        test::saveSnapshot(dialog, QStringLiteral("manager_shutdown"));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&OK"))
                button->click();
    });
    w.fileShutdown();
    ASSERT_TRUE(waitUntil([&] { return router.count(QStringLiteral("CONTROL:SHUTDOWN")) == 1; }));
    EXPECT_FALSE(w.action(QStringLiteral("mnuFileShutdown"))->isEnabled());
}

TEST_F(MainWindowTest, RemoteModeNeverOpensASocket)
{
    manager::MainWindow& w = open(true);
    // Remote mode has no link object at all, so the calls below must each cope with a null link.
    EXPECT_EQ(w.link(), nullptr);
    w.heartbeat();
    w.SendLogEntry(QStringLiteral("2026-01-01 10:00:00"), 6, QStringLiteral("Manager"), QStringLiteral("x"));
    w.evalNodeClick(QStringLiteral("N0"));
    // A connection that must not happen gives nothing to wait for, so a fixed time is allowed for
    // one to turn up.
    QTest::qWait(100);
    EXPECT_EQ(router.connections(), 0);
    EXPECT_EQ(w.navigator()->nodeCount(), 19);
    EXPECT_EQ(w.navigator()->rootImage(), manager::kRootImageRemote);
    EXPECT_FALSE(w.action(QStringLiteral("mnuFileShutdown"))->isVisible());
    EXPECT_FALSE(w.action(QStringLiteral("mnuHelpIUC"))->isVisible());
    EXPECT_FALSE(w.action(QStringLiteral("mnuHelpAbout"))->isVisible());
    EXPECT_TRUE(w.action(QStringLiteral("mnuHelpSeperator2"))->isVisible());
    w.diagnosticsSendMessage();
    ASSERT_EQ(dialogs.size(), 1);
    // The dialog learns the mode from its arguments, not from the window.
    EXPECT_EQ(dialogs[0].second.value(QStringLiteral("bIsRemote")).toBool(), true);
    test::saveSnapshot(&w, QStringLiteral("manager_remote"));
}

TEST_F(MainWindowTest, LogEntryGoesOutOnOneLineOnlyWhileConnected)
{
    manager::MainWindow& w = open(false);
    ASSERT_TRUE(waitUntil([&] { return w.isConnected(); }));
    w.SendLogEntry(QStringLiteral("2026-01-01 10:00:00"), 6, QStringLiteral("Users"),
                   QStringLiteral("deleted\r\nCONTROL:SHUTDOWN"));
    // The ping sent on connecting is the first line, so the log entry is the second.
    ASSERT_TRUE(waitUntil([&] { return router.lines().size() >= 2; }));
    // The carriage return and the line feed each become a space. Left in, they would end the log
    // line, and the Router would read the rest as a command of its own.
    EXPECT_EQ(router.lines().last(),
              QStringLiteral("CONTROL:LOG:2026-01-01 10:00:00|6|Users:|deleted  CONTROL:SHUTDOWN"));
    EXPECT_EQ(router.count(QStringLiteral("CONTROL:SHUTDOWN")), 0);

    // A "|" in a field would shift the fields after it in the Router's log.
    w.SendLogEntry(QStringLiteral("2026-01-01 10:00:01"), 5, QStringLiteral("Man|ager"),
                   QStringLiteral("queue a|b removed"));
    ASSERT_TRUE(waitUntil([&] { return router.lines().size() >= 3; }));
    QString error;
    // Read with the Router's own parser, so the test holds both ends to one format. Each "|"
    // inside a field arrives as "/", and the source gains a colon.
    const std::optional<tessel::router::Command> parsed = tessel::router::ParseCommand(router.lines().last(), &error);
    ASSERT_TRUE(parsed.has_value()) << error.toStdString();
    EXPECT_EQ(parsed->level, 5);
    EXPECT_EQ(parsed->source, QStringLiteral("Man/ager:"));
    EXPECT_EQ(parsed->message, QStringLiteral("queue a/b removed"));
}

TEST_F(MainWindowTest, NavigationOpensViewsAndGoesBack)
{
    manager::MainWindow& w = open(false);
    w.navigator()->selectNode(QStringLiteral("N10"));
    w.evalNodeClick(QStringLiteral("N10"));
    ASSERT_EQ(w.currentViewId(), QStringLiteral("frmQueues"));
    EXPECT_EQ(w.currentView()->kind(), 3);
    EXPECT_EQ(w.statusText(), QStringLiteral("Tessel:Server (Local)/System Tools/Queue Manager/SMS Queue/Inbound/"));
    test::saveSnapshot(&w, QStringLiteral("manager_placeholder_view"));
    // N9 is the parent of N10; going back means going up the tree, not back through the views
    // opened before.
    w.navPrevNode();
    EXPECT_EQ(w.navigator()->selectedKey(), QStringLiteral("N9"));
    EXPECT_EQ(w.currentViewId(), QStringLiteral("frmGenericHandler"));
    EXPECT_EQ(w.currentView()->kind(), 5);
    w.navigator()->selectNode(QStringLiteral("N0"));
    w.navPrevNode(); // the root has no parent
    EXPECT_EQ(w.navigator()->selectedKey(), QStringLiteral("N0"));

    // A QPointer turns null when its object is deleted, so the comparison also fails if the view
    // was rebuilt at the same address. An unknown key must leave the view alone.
    QPointer<manager::ShellView> view = w.currentView();
    w.evalNodeClick(QStringLiteral("N99"));
    EXPECT_EQ(w.currentView(), view.data());
}

TEST_F(MainWindowTest, ClickingTheTreeOpensTheNode)
{
    manager::MainWindow& w = open(false);
    QTreeWidget* tree = w.navigator()->tree();
    QTreeWidgetItem* events = w.navigator()->item(QStringLiteral("N3"));
    const QRect rect = tree->visualItemRect(events);
    // The click goes to the viewport, the widget that gets mouse events in a Qt item view and
    // whose coordinates visualItemRect uses.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(w.currentViewId(), QStringLiteral("frmLogs"));
    EXPECT_EQ(w.currentView()->kind(), 1);
    QTest::keyClick(tree, Qt::Key_Down); // "Transactions"
    // Moving with the keyboard opens the node just as a click does.
    EXPECT_EQ(w.currentView()->kind(), 2);
}

TEST_F(MainWindowTest, NavigatorHidesAndComesBack)
{
    manager::MainWindow& w = open(false);
    QAction* item = w.action(QStringLiteral("mnuViewNavigator"));
    EXPECT_TRUE(item->isChecked());
    w.toggleNavigator();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(w.navigator()->isVisible());
    // The menu item and toggleNavigator must keep the tick and the pane in step, whichever of them
    // is used.
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(w.navigator()->isVisible());
}

TEST_F(MainWindowTest, ConsoleMissingIsReported)
{
    manager::MainWindow& w = open(false);
    // Set before the command, since the launcher answers at once. It records the command line even
    // when the answer is NotFound.
    launcher.result = ui::LaunchResult::NotFound;
    w.toolsConsole();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Cannot start application: Console.exe"));
    EXPECT_EQ(launcher.started, QStringList{QStringLiteral("tessel-console --show")});
}

} // namespace
