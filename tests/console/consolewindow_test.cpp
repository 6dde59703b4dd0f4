#include "console/consolewindow.h"
#include "console/trayicon.h"
#include "ui/dialogregistry.h"
#include "ui/settingsread.h"
#include "ui/support/doubles.h"
#include "ui/support/fakerouter.h"
#include "ui/support/guienv.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QGuiApplication>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <memory>

using namespace tessel;
using test::waitUntil;

namespace {

// Owns everything a console needs. The window is created by start() or by the test itself, because
// some tests must change stored values or stop the router first.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::DialogRegistry::instance().setInterceptor(
            [this](const QString& id, const QVariantMap&) { dialogs.append(id); });
    }
    void TearDown() override
    {
        // The window goes first, while the router, boxes and launcher it works with still exist.
        // The interceptor sits in a shared registry and captures this fixture, so it must not
        // outlive it.
        window.reset();
        ui::DialogRegistry::instance().setInterceptor({});
    }
    console::ConsoleWindow& start()
    {
        // The stored port is how the window finds the router, so it has to be written before the
        // window starts.
        test::setRootValue(QStringLiteral("ConsolePort"), QString::number(router.port()));
        window = std::make_unique<console::ConsoleWindow>(boxes, launcher);
        // The signal is only counted; the test process runs on and can check that the end was
        // asked for exactly once.
        QObject::connect(window.get(), &console::ConsoleWindow::exitRequested, [this] { ++exits; });
        window->link().setConnectTimeout(300);
        window->start(true);
        return *window;
    }
    QStringList lines() const
    {
        QStringList texts;
        // ConsoleLog gives the line as it was logged, with its level as a number, while the item
        // in the list shows the level by name.
        for (int i = 0; i < window->logList()->count(); ++i)
            texts.append(window->log().line(i));
        return texts;
    }
    // Log lines begin with the time they were written, so only their ends can be compared.
    bool hasLineEnding(const QString& end) const
    {
        for (const QString& line : lines())
            if (line.endsWith(end))
                return true;
        return false;
    }

    test::GuiHome home;
    test::FakeRouter router;
    test::RecordingBoxes boxes;
    test::RecordingLauncher launcher;
    QStringList dialogs;
    std::unique_ptr<console::ConsoleWindow> window;
    int exits = 0;
};

TEST_F(ConsoleTest, StartsConnectsAndShowsTheRouterLog)
{
    console::ConsoleWindow& w = start();
    // Offscreen there is no notification area: the window shows itself and says so once.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.tray(), nullptr);
    // Both ends are waited for: the window may see the connection before the router has accepted
    // its client, and a line sent too early would have no receiver.
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    EXPECT_TRUE(w.action(QStringLiteral("mnuDiagnosticsQueryServices"))->isEnabled());
    const QStringList start = lines();
    ASSERT_EQ(start.size(), 4);
    EXPECT_TRUE(start[0].endsWith(QStringLiteral(" (5) Tessel:Server Console: Application started")));
    EXPECT_TRUE(start[1].contains(QStringLiteral("No notification area")));
    EXPECT_TRUE(start[2].endsWith(QStringLiteral(" (5) Tessel:Server Console: Connecting to Tessel:Server")));
    EXPECT_TRUE(start[3].endsWith(QStringLiteral("Connection to Tessel:Server established ")));

    // The line is cut inside "Service" and events are processed in between, so the window must
    // keep an unfinished piece until its line end arrives. The control lines and the empty line
    // are not shown, which makes 4 + 2 = 6 lines.
    router.send("2026-12-14 15:00:00 (6) Router: Ser");
    QCoreApplication::processEvents();
    router.send("vice started\n2026-12-14 15:00:01 (5) Router: second\ncontrol:ping\n\nCONTROL:Other:x\n");
    ASSERT_TRUE(waitUntil([&] { return lines().size() == 6; }));
    // The control and empty lines follow the second log line, so an unwanted row could still
    // appear after the count has reached six.
    QTest::qWait(50);
    EXPECT_EQ(lines().mid(4), (QStringList{"2026-12-14 15:00:00 (6) Router: Service started",
                                           "2026-12-14 15:00:01 (5) Router: second"}));
    EXPECT_EQ(w.logList()->currentRow(), 5);
    test::saveSnapshot(&w, QStringLiteral("console_log"));
}

TEST_F(ConsoleTest, QuitFromTheRouterEndsTheConsole)
{
    console::ConsoleWindow& w = start();
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    // The mixed case is deliberate: control words are recognised however they are written.
    router.send("Control:QUIT\n");
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
}

TEST_F(ConsoleTest, ANewerConsoleTakesTheLinkAndTheOldOneEnds)
{
    console::ConsoleWindow& w = start();
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    // A bare link without a window is enough to play the second console.
    ui::ControlLinkClient newer([&] { return router.port(); });
    newer.connectToRouter();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    // A third connection would mean that the old console had tried to take the link back instead
    // of ending.
    EXPECT_EQ(router.connections(), 2);
}

TEST_F(ConsoleTest, ReconnectsWithinSixSecondsWhenTheRouterComesBack)
{
    console::ConsoleWindow& w = start();
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    // Kept before the stop so that the router can return on the port the window has stored.
    const quint16 port = router.port();
    router.stop();
    ASSERT_TRUE(waitUntil([&] { return hasLineEnding(QStringLiteral("has been closed by the remotehost")); }));
    EXPECT_FALSE(w.action(QStringLiteral("mnuToolsRestart"))->isEnabled());
    ASSERT_TRUE(router.listen(port));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return w.isConnected(); }, 6000));
    EXPECT_LT(clock.elapsed(), 6000);
    // Waited for separately, because the link may count as connected before its log line is
    // written.
    ASSERT_TRUE(waitUntil([&] { return lines().last().endsWith(QStringLiteral("established ")); }));
}

TEST_F(ConsoleTest, StartWithoutRouterLogsItOnceAndCommandsSayItIsNotRunning)
{
    quint16 port;
    {
        // Lives only in this block: it supplies a port that was free a moment ago and on which
        // nobody listens once it is gone.
        test::FakeRouter gone;
        port = gone.port();
    }
    router.stop();
    test::setRootValue(QStringLiteral("ConsolePort"), QString::number(port));
    // Built here rather than by start(), which would store the port of the fixture's router and
    // start the window before the reconnect interval could be shortened.
    window = std::make_unique<console::ConsoleWindow>(boxes, launcher);
    window->link().setConnectTimeout(200);
    // With 100 ms between attempts, the wait of 600 ms below leaves room for repeated failures,
    // which must not add further lines.
    window->reconnectTimer().setInterval(100);
    test::setRootValue(QStringLiteral("ConsolePort"), QString::number(port));
    window->start(false);
    ASSERT_TRUE(waitUntil([&] { return hasLineEnding(QStringLiteral(" (3) Tessel:Server Console: Unable to connect to Tessel:Server")); }, 10000));
    QTest::qWait(600); // reconnect attempts meanwhile stay silent
    int unable = 0;
    for (const QString& line : lines())
        unable += line.contains(QStringLiteral("Unable to connect")) ? 1 : 0;
    EXPECT_EQ(unable, 1);

    window->queryServices();
    // The box appears only after the failed command has been noticed, so it is waited for before
    // its texts are read.
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }, 10000));
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Tessel:Server Console: Unable to issue command"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The Tessel:Server Service does not appear to be running."));
}

TEST_F(ConsoleTest, CommandsGoOutAsControlLines)
{
    console::ConsoleWindow& w = start();
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    w.checkDbConnection();
    w.queryServices();
    // A "no" to the question sends nothing. That is why two calls of restartRouter give a single
    // "CONTROL:Restart" and six calls give five lines.
    boxes.answerYes = false;
    w.restartRouter();
    boxes.answerYes = true;
    w.restartRouter();
    // A line end inside the message would let its second half pass as a command of its own. CR and
    // LF each become a blank, so two blanks stand before "CONTROL:SHUTDOWN" in the line that is
    // sent.
    w.SendLogEntry(QStringLiteral("2026-12-14 15:00:00"), 6, QStringLiteral("Console"), QStringLiteral("sent\r\nCONTROL:SHUTDOWN"));
    // A "|" in a field would shift the fields after it in the Router's log.
    w.SendLogEntry(QStringLiteral("2026-12-14 15:00:01"), 5, QStringLiteral("Con|sole"), QStringLiteral("a|b"));
    ASSERT_TRUE(waitUntil([&] { return router.lines().size() == 5; }));
    EXPECT_EQ(router.lines(), (QStringList{"CONTROL:QueryDB", "CONTROL:QueryServices", "CONTROL:Restart",
                                           "CONTROL:LOG:2026-12-14 15:00:00|6|Console:|sent  CONTROL:SHUTDOWN",
                                           "CONTROL:LOG:2026-12-14 15:00:01|5|Con/sole:|a/b"}));
}

TEST_F(ConsoleTest, LockPreviewCopyAndClear)
{
    console::ConsoleWindow& w = start();
    QListWidget* list = w.logList();
    w.LogItemLocal(QStringLiteral("first line"));
    w.LogItemLocal(QStringLiteral("second line"));
    // The two lines just added are the last ones, so the row before the last is "first line".
    list->setCurrentRow(list->count() - 2);
    // visualItemRect gives viewport coordinates, so the clicks must go to the viewport and not to
    // the list itself.
    const QPoint row = list->visualItemRect(list->currentItem()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    // The double click both locks the log and opens the preview of the clicked line.
    EXPECT_TRUE(w.action(QStringLiteral("mnuEditLockLogItem"))->isChecked());
    EXPECT_TRUE(w.preview()->isVisible());
    EXPECT_EQ(w.preview()->toPlainText(), QStringLiteral("first line"));
    w.LogItemLocal(QStringLiteral("third line")); // locked: the selection stays
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("first line"));
    test::saveSnapshot(&w, QStringLiteral("console_preview"));

    // Typing must leave the text alone: the preview is for reading and copying only.
    QTest::keyClicks(w.preview(), QStringLiteral("typed"));
    EXPECT_EQ(w.preview()->toPlainText(), QStringLiteral("first line"));

    w.copySelected();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line"));
    w.clearLog();
    EXPECT_FALSE(w.action(QStringLiteral("mnuEditLockLogItem"))->isChecked());
    ASSERT_EQ(list->count(), 1);
    list->clearSelection();
    // With no current row, copying empties the clipboard. The "first line" copied earlier would
    // still be there if the call did nothing.
    list->setCurrentRow(-1);
    w.copySelected();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());

    // Clearing has lifted the lock, so Insert switches it on here.
    QTest::keyClick(list, Qt::Key_Insert);
    EXPECT_TRUE(w.action(QStringLiteral("mnuEditLockLogItem"))->isChecked());
}

TEST_F(ConsoleTest, MaximisedPlacementIsStoredAsTheDefaults)
{
    console::ConsoleWindow& w = start();
    w.showMaximized();
    // Leaves time for the maximised state to take effect before the exit stores the placement.
    QTest::qWait(50);
    w.exitConsole();
    EXPECT_EQ(exits, 1);
    const ui::PlacementStore store(QStringLiteral("TesselServer\\Console"));
    bool ok = false;
    // The fallback -1 differs from each expected value, so a missing entry cannot pass for a
    // stored one, not even for WindowLeft with its 0. Width and height are fixed defaults, not the
    // size of the maximised window.
    EXPECT_EQ(store.read(QStringLiteral("WindowState"), -1, &ok), 2);
    EXPECT_EQ(store.read(QStringLiteral("WindowWidth"), -1, &ok), 9930);
    EXPECT_EQ(store.read(QStringLiteral("WindowHeight"), -1, &ok), 7065);
    EXPECT_EQ(store.read(QStringLiteral("WindowLeft"), -1, &ok), 0);
}

TEST_F(ConsoleTest, ClosingWithoutANotificationAreaEndsTheConsole)
{
    console::ConsoleWindow& w = start();
    // With no tray icon there would be nothing to bring a hidden window back, so closing asks for
    // the end instead of hiding.
    w.close();
    EXPECT_EQ(exits, 1);
}

TEST_F(ConsoleTest, MissingManagerIsReported)
{
    console::ConsoleWindow& w = start();
    // Makes the launcher answer as if the program were absent, so the outcome does not depend on
    // what is installed.
    launcher.result = ui::LaunchResult::NotFound;
    w.openManager();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Cannot start application: Manager.exe"));
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("The system cannot find the file specified. Please re-install Tessel:Server Manager"));
    w.sendMessage();
    // The manager's failure is a message box and not a dialog, so the only id noted is the one
    // from sendMessage.
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("frmSendMessageU")});
}

TEST_F(ConsoleTest, TrayIconTogglesTheWindowAndShowsItForAnswers)
{
    console::ConsoleWindow& w = start();
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    // The window has no tray icon of its own offscreen, so the test builds one and connects it to
    // the window.
    console::TrayIcon tray(w);
    tray.setServerCommandsEnabled(true);
    w.showConsole(false); // a double click on a shown window hides it
    EXPECT_FALSE(w.isVisible());
    w.showConsole(false);
    EXPECT_TRUE(w.isVisible());
    w.showMinimized();
    w.showConsole(false); // minimised: restored, not hidden
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());

    // A command chosen from the tray brings the hidden window back, so that the answers in its log
    // can be seen.
    w.hide();
    tray.action(QStringLiteral("mnuDiagnosticsQueryServices"))->trigger();
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(waitUntil([&] { return router.count(QStringLiteral("CONTROL:QueryServices")) == 1; }));

    tray.setConnected(true);
    EXPECT_TRUE(tray.isConnectedIcon());
    // Switching the server commands off disables Shutdown but leaves sending a message available.
    tray.setServerCommandsEnabled(false);
    EXPECT_FALSE(tray.action(QStringLiteral("mnuShutdown"))->isEnabled());
    EXPECT_TRUE(tray.action(QStringLiteral("mnuDiagnosticsSendMessage"))->isEnabled());
}

// What the platform reports of a click on the icon.
void click(console::TrayIcon& tray, QSystemTrayIcon::ActivationReason reason)
{
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    // ASSERT_NE returns from the function it stands in, which is why this helper returns void; the
    // signal is never emitted on a null icon.
    ASSERT_NE(icon, nullptr);
    emit icon->activated(reason);
}

// Where the platform sends double clicks, only a double click toggles the
// window: the single click that comes first does nothing. Where it sends
// single clicks alone, a single click toggles it.
TEST_F(ConsoleTest, TrayIconTogglesOnlyOnADoubleClickWhereThereIsOne)
{
    console::ConsoleWindow& w = start();
    ASSERT_TRUE(waitUntil([&] { return w.isConnected() && router.hasClient(); }));
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // Twice the double click interval is enough for a postponed single click to have acted, so a
    // window still unchanged afterwards means that none was pending.
    const auto settled = [interval] { QTest::qWait(interval * 2); };
    {
        // This icon has not seen a double click, so it must act on a single one. It is destroyed
        // at the end of the block, and the next icon starts afresh.
        console::TrayIcon tray(w);
        w.show();
        click(tray, QSystemTrayIcon::Trigger);
        EXPECT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "no double clicks seen yet: a click toggles";
    }
    console::TrayIcon tray(w);
    w.show();
    // One double click arrives as Trigger and then DoubleClick. If both were acted on, the window
    // would be hidden and shown again, and so be visible at the check.
    click(tray, QSystemTrayIcon::Trigger);
    click(tray, QSystemTrayIcon::DoubleClick);
    settled();
    EXPECT_FALSE(w.isVisible()) << "the double click toggled the window once";

    click(tray, QSystemTrayIcon::Trigger);
    settled();
    EXPECT_FALSE(w.isVisible()) << "a single click no longer toggles";
    click(tray, QSystemTrayIcon::Trigger);
    click(tray, QSystemTrayIcon::DoubleClick);
    // A Trigger may also follow the double click. All three signals together count as one toggle,
    // from hidden to shown.
    click(tray, QSystemTrayIcon::Trigger);
    settled();
    EXPECT_TRUE(w.isVisible());
}

} // namespace

namespace {

TEST_F(ConsoleTest, StatusBarSaysTheRouterLinkInWords)
{
    const quint16 port = router.port();
    router.stop();
    console::ConsoleWindow& w = start();
    ASSERT_TRUE(waitUntil([&] { return w.linkStatusText() == QStringLiteral("Router not running"); }))
        << w.linkStatusText().toStdString();
    test::saveSnapshot(&w, QStringLiteral("console_router_not_running"));

    ASSERT_TRUE(router.listen(port));
    // Connects at once instead of waiting for the next automatic attempt.
    w.link().connectToRouter();
    ASSERT_TRUE(waitUntil([&] { return w.linkStatusText() == QStringLiteral("Router connected"); }))
        << w.linkStatusText().toStdString();

    router.dropClient();
    // A link that was up and then closed has its own text, different from the one shown when no
    // router answers.
    ASSERT_TRUE(waitUntil([&] { return w.linkStatusText() == QStringLiteral("Router closed the connection"); }))
        << w.linkStatusText().toStdString();
}

TEST_F(ConsoleTest, OpensNoNarrowerThanItsMenuBar)
{
    // A width stored from a smaller screen or font leaves no menu cut.
    ui::PlacementStore(QStringLiteral("TesselServer\\Console")).write(QStringLiteral("WindowWidth"), 1500);
    // Starts only after the narrow width has been stored, since the placement is used when the
    // window opens.
    console::ConsoleWindow& w = start();
    QCoreApplication::processEvents();
    EXPECT_GE(w.width(), w.menuBar()->sizeHint().width());
}

} // namespace

namespace {

TEST_F(ConsoleTest, WithoutANotificationAreaHideIsDisabled)
{
    console::ConsoleWindow& w = start();
    ASSERT_EQ(w.tray(), nullptr);
    QAction* hide = w.action(QStringLiteral("mnuWindowHideConsole"));
    EXPECT_FALSE(hide->isEnabled());
    // Triggering a disabled QAction has no effect, so the window stays visible; hidden without a
    // tray icon, it could not be called back.
    hide->trigger();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(ConsoleTest, FirstStartIsWideEnoughForALogLineAndLongerOnesScroll)
{
    console::ConsoleWindow& w = start();
    QCoreApplication::processEvents();
    QListWidget* list = w.logList();
    const QString line = QStringLiteral("2026-12-16 12:00:00 (5) Tessel:Server Console: ") + QString(70, QLatin1Char('x'));
    w.LogItemLocal(line);
    const QString longer = line + QString(400, QLatin1Char('y'));
    w.LogItemLocal(longer);
    QCoreApplication::processEvents();
    const QFontMetrics metrics(list->font());
    // 1000 pixels unless the screen is smaller.
    EXPECT_EQ(w.width(), qMin(1000, QGuiApplication::primaryScreen()->availableSize().width()));
    // On a smaller screen the window is narrower and the line need not fit, so the check applies
    // only at full width.
    if (w.width() == 1000) {
        // The text is measured as the list shows it: "(5)" is displayed as "(Notice)", which is
        // wider than the logged line.
        EXPECT_GE(list->viewport()->width(), metrics.horizontalAdvance(console::ConsoleLog::displayed(line)));
    }
    // The list's items are as wide as their text: nothing is cut to the first line's width.
    EXPECT_GE(list->visualItemRect(list->item(list->count() - 1)).width(),
              metrics.horizontalAdvance(list->item(list->count() - 1)->text()));
    // The second line is 400 characters longer than the first, so part of it must lie outside the
    // viewport and be reachable by scrolling.
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
    test::saveSnapshot(&w, QStringLiteral("console_first_start"));
}

TEST_F(ConsoleTest, LevelsShowByNameAndColourAndCopyGivesTheLineAsItCame)
{
    console::ConsoleWindow& w = start();
    QListWidget* list = w.logList();
    struct Case {
        int level;
        QString name;
        bool coloured;
    };
    const Case cases[] = {{1, "Alert", true}, {3, "Error", true}, {4, "Warning", true}, {5, "Notice", false},
                          {6, "Information", false}};
    // Three of the levels are coloured but only two colours are expected, so two of those levels
    // share one.
    QSet<QRgb> colours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const QString line = QStringLiteral("2026-12-16 12:00:00 (%1) Linkwell: something").arg(c.level);
        w.LogItemLocal(line);
        QListWidgetItem* item = list->item(list->count() - 1);
        EXPECT_EQ(item->text(), QStringLiteral("2026-12-16 12:00:00 (%1) Linkwell: something").arg(c.name));
        EXPECT_EQ(item->data(Qt::ForegroundRole).isValid(), c.coloured);
        if (c.coloured)
            colours.insert(item->foreground().color().rgb());
        // Works without selecting anything, because the log is unlocked and the selection follows
        // the line just added.
        w.copySelected();
        // The clipboard gets the level as the number that was logged, for instance "(1)", although
        // the list shows "(Alert)".
        EXPECT_EQ(QApplication::clipboard()->text(), line);
    }
    // Errors and warnings do not share a colour.
    EXPECT_EQ(colours.size(), 2);
    // While a dialog is open the whole log is grey, warnings too.
    bool greyDuringDialog = false;
    // Replaces the fixture's interceptor, because the grey lasts only while sendMessage is running
    // and has to be looked at from inside that call. Notice and Information came after the
    // Warning, so it is the third item from the end.
    ui::DialogRegistry::instance().setInterceptor([&](const QString&, const QVariantMap&) {
        greyDuringDialog = list->item(list->count() - 3)->foreground().color() == QColor(0x80, 0x80, 0x80);
    });
    w.sendMessage();
    EXPECT_TRUE(greyDuringDialog);
    // Once the call has returned, the warning must have its own colour again, not the grey or the
    // default.
    EXPECT_EQ(list->item(list->count() - 3)->foreground().color().rgb(), QColor(0xff, 0xc0, 0x00).rgb());
    test::saveSnapshot(&w, QStringLiteral("console_levels"));
}

} // namespace
