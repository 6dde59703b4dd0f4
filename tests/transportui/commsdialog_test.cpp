// The control link's ports dialog: defaults, what OK stores and what it
// refuses, and Cancel leaving the stored ports alone.
#include "router/portsettings.h"
#include "transportui/adaptorinfodialog.h"
#include "transportui/commsdialog.h"
#include "ui/support/doubles.h"
#include "ui/settingsread.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <tuple>

namespace tessel::test {
namespace {

// Fixture for the ports dialog. googletest builds a new object for each TEST_F, so every test
// starts with its own home and its own message recorder. A test drives a dialog that was given the
// recorder, then looks at three things: the dialog itself, boxes.shown for the messages raised,
// and the stored ports. home is declared first, so it exists before the recorder and outlives it.
class CommsDialogTest : public ::testing::Test {
protected:
    // Finds an edit by its object name among all descendants. findChild returns null when no name
    // matches, so renaming a box in the dialog makes these tests crash on the dereference instead
    // of failing an expectation.
    static QLineEdit* box(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(QLatin1String(name)); }
    // Loads into a new object on each call, so the answer comes from what Load() reads and not
    // from anything a dialog still holds. The refusal tests read the raw items instead, because
    // there the absence of an item is the point.
    router::PortSettings stored()
    {
        router::PortSettings ports;
        ports.Load();
        return ports;
    }
    GuiHome home;
    RecordingBoxes boxes;
};

TEST_F(CommsDialogTest, DefaultsAndNote)
{
    // Nothing has been stored yet in this test, so the two texts below are the defaults.
    transportui::CommsDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Client/Server Communications"));
    EXPECT_EQ(box(&dialog, "txtConsolePort")->text(), QStringLiteral("55535"));
    EXPECT_EQ(box(&dialog, "txtManagerPort")->text(), QStringLiteral("55536"));
    // Restart Router restarts the services, not the program that holds the ports.
    EXPECT_EQ(dialog.note()->text(),
              QStringLiteral("Note: The Router listens on the new ports when the Router program starts again. "
                             "Tools > Restart Router restarts its services only and keeps the ports it has."));
    saveSnapshot(&dialog, QStringLiteral("frmConfComms"));
}

TEST_F(CommsDialogTest, OkStoresTwoDifferentPortsAsPlainNumbers)
{
    // Each row is the typed console and manager port, then the two texts expected in the store.
    // "080" loses its leading zero, " 7001 " loses its spaces, and 1 and 65535 are the two ends of
    // the accepted range. Deduction turns each literal into const char*, which gives the rows one
    // common type whatever their lengths, as the braced list requires.
    for (const auto& [console, manager, storedConsole, storedManager] :
         {std::tuple{"080", "65535", "80", "65535"}, std::tuple{" 7001 ", "7002", "7001", "7002"},
          std::tuple{"1", "55536", "1", "55536"}}) {
        SCOPED_TRACE(std::string(console) + "/" + manager);
        // A new dialog opens on what the row before has stored, so both boxes are filled in every
        // row and none relies on the defaults.
        transportui::CommsDialog dialog(boxes);
        typeInto(box(&dialog, "txtConsolePort"), QLatin1String(console));
        typeInto(box(&dialog, "txtManagerPort"), QLatin1String(manager));
        dialog.pressOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The recorder is not cleared in this loop, so this covers the rows already run as well.
        EXPECT_TRUE(boxes.shown.isEmpty());
        // The comparison is on text: a stored "080" would fail although it is the same number as
        // 80.
        EXPECT_EQ(stored().ConsolePort, QLatin1String(storedConsole));
        EXPECT_EQ(stored().ManagerPort, QLatin1String(storedManager));
    }
}

// A port that cannot be used, or the same port for both, is refused with
// a message and the focus on the box to look at; nothing is stored and no
// box is changed behind the operator's back.
TEST_F(CommsDialogTest, AnUnusableOrSharedPortIsRefusedNotReplaced)
{
    // console and manager are typed as they stand; focused is the object name of the box that must
    // hold the focus after the refusal, and says is a part of the message.
    struct Case {
        const char* console;
        const char* manager;
        const char* focused;
        const char* says;
    };
    // 0 lies one below the range, and 70000 lies above it and would pass as 4464 if it were cut to
    // 16 bits. In the last row "055535" equals 55535 only as a number, so the two ports are
    // compared by value. For equal ports the focus goes to the box that moved away from its
    // default: 55536 typed over 55535 points at the console, 055535 typed over 55536 at the
    // manager.
    const Case cases[] = {
        {"70000", "55536", "txtConsolePort", "Console Port must be a whole number from 1 to 65535"},
        {"0", "55536", "txtConsolePort", "Console Port must be a whole number from 1 to 65535"},
        {"abc", "55536", "txtConsolePort", "Console Port must be a whole number from 1 to 65535"},
        {"55535", "", "txtManagerPort", "Manager Port must be a whole number from 1 to 65535"},
        {"55535", "80.5", "txtManagerPort", "Manager Port must be a whole number from 1 to 65535"},
        // The Manager's port typed into the Console's box: that box is the one changed.
        {"55536", "55536", "txtConsolePort", "must differ"},
        {"55535", "055535", "txtManagerPort", "must differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.console) + "/" + c.manager);
        // The recorder outlives each dialog, and the count of exactly one below needs it empty at
        // the start of a row.
        boxes.shown.clear();
        transportui::CommsDialog dialog(boxes);
        dialog.show();
        dialog.activateWindow();
        // Qt delivers focus changes only in an active window, so the steps below would prove
        // nothing in a window that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        typeInto(box(&dialog, "txtConsolePort"), QLatin1String(c.console));
        typeInto(box(&dialog, "txtManagerPort"), QLatin1String(c.manager));
        // Leaving a box is when an edit could rewrite its own text; the two text checks further
        // down show that it does not. The console box has the focus when OK is pressed, so in the
        // rows that expect txtManagerPort the dialog itself must have moved it.
        box(&dialog, "txtManagerPort")->setFocus();
        box(&dialog, "txtConsolePort")->setFocus(); // both boxes left once
        dialog.pressOK();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.says))) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(dialog.focusWidget(), box(&dialog, c.focused));
        EXPECT_EQ(box(&dialog, "txtConsolePort")->text(), QLatin1String(c.console));
        EXPECT_EQ(box(&dialog, "txtManagerPort")->text(), QLatin1String(c.manager));
        EXPECT_EQ(ui::readRootText(QStringLiteral("ConsolePort"), QStringLiteral("<none>")), QStringLiteral("<none>"));
        EXPECT_EQ(ui::readRootText(QStringLiteral("ManagerPort"), QStringLiteral("<none>")), QStringLiteral("<none>"));
    }
}

// The mail gateway's server ports are taken too: the Router would run
// without the port, or the mail gateway would not start. Enter in the box,
// as a real keystroke comes, is refused with the focus left there.
TEST_F(CommsDialogTest, APortOfTheMailGatewayIsRefused)
{
    // Only the POP3 port is stored. The row with 25 has no stored SMTP port behind it, so the
    // check must also count the port that applies when nothing is set.
    setRootValue(QStringLiteral("POP3SvrPort"), QStringLiteral("2110"), QStringLiteral("Services\\Portway"));
    struct Case {
        const char* field;
        const char* typed;
        const char* says;
    };
    // The leading space in " 2110" is dropped before the comparison, and the message quotes the
    // bare number.
    const Case cases[] = {
        {"txtConsolePort", "25", "The Console Port cannot be 25: it is the SMTP server's Port Number (in SMTP/POP3 "
                                 "Server Connector Properties), and the Router and the mail gateway cannot listen on "
                                 "one port"},
        {"txtManagerPort", " 2110", "The Manager Port cannot be 2110: it is the POP3 server's Port Number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        boxes.shown.clear();
        transportui::CommsDialog dialog(boxes);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        typeByKeys(box(&dialog, c.field), QLatin1String(c.typed));
        // The key names no target widget, so it depends on the window being active and on the box
        // having the focus from the typing before it.
        pressKey(Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.says))) << boxes.shown[0].text.toStdString();
        // This asks for the focus of the whole application, which is stricter than the dialog's
        // own focusWidget(): it also fails if the window lost its activation to something else.
        EXPECT_EQ(QApplication::focusWidget(), box(&dialog, c.field));
        // In the manager row the console port is acceptable, yet it must not be stored either: the
        // two ports are saved together or not at all.
        EXPECT_EQ(ui::readRootText(QStringLiteral("ConsolePort"), QStringLiteral("<none>")), QStringLiteral("<none>"));
    }
}

TEST_F(CommsDialogTest, CancelLeavesTheStoredPorts)
{
    // The first dialog only puts 6100 in the store. Its manager box keeps the default 55536, so
    // the two ports differ and OK accepts them.
    transportui::CommsDialog first(boxes);
    box(&first, "txtConsolePort")->setText(QStringLiteral("6100"));
    first.pressOK();
    transportui::CommsDialog dialog(boxes);
    // Shows that a new dialog starts from the stored port, so the 6200 typed next is a real change
    // for Cancel to drop.
    EXPECT_EQ(box(&dialog, "txtConsolePort")->text(), QStringLiteral("6100"));
    box(&dialog, "txtConsolePort")->setText(QStringLiteral("6200"));
    dialog.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    EXPECT_EQ(stored().ConsolePort, QStringLiteral("6100"));
}

// The phone-adaptor information: the phone the library reports, in rows
// that cannot be edited; Escape closes it from the list only.
TEST(AdaptorInfoDialogTest, ShowsTheReportedPhoneAndClosesOnEscapeFromTheList)
{
    GuiHome home;
    // The report is made by hand, so no phone or library is involved. In each pair the first text
    // becomes column 0 of the row and the second column 1.
    const transportui::PhoneReport report{QStringLiteral("The phone library (libGammu) reports this phone:"),
                                          {{QStringLiteral("Nokia 6230i (IMEI 356938035643809)"),
                                            QStringLiteral("at on /dev/ttyUSB0")}}};
    transportui::AdaptorInfoDialog dialog(report);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Handlink Library Connector"));
    EXPECT_EQ(dialog.heading()->text(), report.heading);
    QTreeWidget* list = dialog.devices();
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Phone Model"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Connection Method"));
    // Stops here when the row is missing, because topLevelItem(0) would then be null.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Nokia 6230i (IMEI 356938035643809)"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("at on /dev/ttyUSB0"));
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QString advice = dialog.findChild<QLabel*>(QStringLiteral("lblUseConMan"))->text();
    EXPECT_TRUE(advice.contains(QStringLiteral("Hlnk_Device"))) << advice.toStdString();
    EXPECT_FALSE(advice.contains(QStringLiteral("Control Panel")));
    saveSnapshot(&dialog, QStringLiteral("frmConfig_NCM"));

    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"));
    // By default a QDialog closes on Escape, and a key that a button ignores travels up to its
    // dialog. The dialog must therefore hold this back itself, and only the list lets the key
    // through.
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());

    // The first dialog is closed by now, so Return from the list needs a new one.
    transportui::AdaptorInfoDialog again(report);
    again.show();
    QTest::keyClick(again.devices(), Qt::Key_Return);
    EXPECT_FALSE(again.isVisible());
}

} // namespace
} // namespace tessel::test
