/*
 * Drives UpdateCheckWindow with a FakeChecker whose signals the tests emit by hand, so no real
 * check runs. The window gets a variant flag, the checker to listen to and a callable that starts
 * the check, which may be empty. The log is compared right after an emit, without running the
 * event loop, so messages must reach it directly.
 */
#include "ui/support/fakechecker.h"
#include "ui/support/guienv.h"
#include "ui/updatewindow.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessel;

namespace {

TEST(UpdateCheckWindow, StartsTheCheckAndLogsEveryMessageWithAnEmptyLineAfter)
{
    auto* checker = new test::FakeChecker;
    ui::UpdateCheckWindow window(false, checker, [checker] { checker->start(); });
    // The constructor itself must run the callable; the test does not call it.
    EXPECT_EQ(checker->starts, 1);
    emit checker->UILog(QStringLiteral("Connecting to server...\r\n"));
    emit checker->EventLog(QStringLiteral("2026-12-14 10:00:00"), 4, QStringLiteral("Software Check"),
                           QStringLiteral("Version 1.1 fixes a fault"));
    // The message's own CR LF becomes one line break and two more follow, which makes three. Of
    // the EventLog fields only the message reaches the log.
    EXPECT_EQ(window.logText(), QStringLiteral("Connecting to server...\n\n\nVersion 1.1 fixes a fault\n\n"));
    window.show();
    test::saveSnapshot(&window, QStringLiteral("ui_update_check"));
    // Deleted while the window still exists, so the window's destructor runs with its checker
    // already gone.
    delete checker;
}

TEST(UpdateCheckWindow, ConsoleVariantIsGreenOnBlackWithOneLineBreak)
{
    test::FakeChecker checker;
    ui::UpdateCheckWindow window(true, &checker, {});
    emit checker.UILog(QStringLiteral("Your current version of Tessel:Server is up to date."));
    EXPECT_EQ(window.logText(), QStringLiteral("Your current version of Tessel:Server is up to date.\n"));
    EXPECT_TRUE(window.log()->styleSheet().contains(QStringLiteral("#00c000")));
    window.show();
    test::saveSnapshot(&window, QStringLiteral("console_update_check"));
}

TEST(UpdateCheckWindow, KeysChangeNothingAndEscapeDoesNotClose)
{
    test::FakeChecker checker;
    ui::UpdateCheckWindow window(false, &checker, {});
    emit checker.UILog(QStringLiteral("Connecting to server..."));
    const QString before = window.logText();
    window.show();
    window.log()->setFocus();
    QTest::keyClicks(window.log(), QStringLiteral("abc"));
    QTest::keyClick(window.log(), Qt::Key_Backspace);
    QTest::keyClick(window.log(), Qt::Key_Delete);
    // These two keys go to the window and not to the log; a QDialog would by default close on
    // Escape.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(window.logText(), before);
    EXPECT_TRUE(window.isVisible());
}

TEST(UpdateCheckWindow, AClosedWindowHearsNoMore)
{
    test::FakeChecker checker;
    ui::UpdateCheckWindow window(false, &checker, {});
    window.show();
    // The closed window is still alive on the stack, so an empty log shows that it stopped
    // listening and not that it was destroyed.
    window.close();
    emit checker.UILog(QStringLiteral("late"));
    EXPECT_TRUE(window.logText().isEmpty());
}

} // namespace
