// The control link's ports dialog: defaults, the corrections when a box is
// left or OK is pressed, and Cancel leaving the stored ports alone.
#include "router/portsettings.h"
#include "transportui/adaptorinfodialog.h"
#include "transportui/commsdialog.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class CommsDialogTest : public ::testing::Test {
protected:
    static QLineEdit* box(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(QLatin1String(name)); }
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
    transportui::CommsDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Client/Server Communications"));
    EXPECT_EQ(box(&dialog, "txtConsolePort")->text(), QStringLiteral("55535"));
    EXPECT_EQ(box(&dialog, "txtManagerPort")->text(), QStringLiteral("55536"));
    EXPECT_EQ(dialog.note()->text(), QStringLiteral("Note: Restart the Router for changes to take effect."));
    saveSnapshot(&dialog, QStringLiteral("frmConfComms"));
}

TEST_F(CommsDialogTest, OkStoresTheCorrectedPorts)
{
    struct Case {
        const char* console;
        const char* manager;
        const char* storedConsole;
        const char* storedManager;
    };
    for (const Case& c : {Case{"70000", "0", "65535", "1"}, Case{"080", "-4", "80", "1"},
                          // The Console box is checked first: equal ports turn it back.
                          Case{"abc", "", "55535", "55536"}, Case{"6000", "6000", "55535", "6000"},
                          Case{" 7001 ", "7002", "7001", "7002"}}) {
        SCOPED_TRACE(std::string(c.console) + "/" + c.manager);
        transportui::CommsDialog dialog(boxes);
        box(&dialog, "txtConsolePort")->setText(QLatin1String(c.console));
        box(&dialog, "txtManagerPort")->setText(QLatin1String(c.manager));
        dialog.pressOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(stored().ConsolePort, QLatin1String(c.storedConsole));
        EXPECT_EQ(stored().ManagerPort, QLatin1String(c.storedManager));
    }
}

TEST_F(CommsDialogTest, TheManagerBoxLeftEqualToTheConsoleTurnsBackToItsDefault)
{
    transportui::CommsDialog dialog(boxes);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* manager = box(&dialog, "txtManagerPort");
    manager->setFocus();
    manager->setText(QStringLiteral("55535"));
    box(&dialog, "txtConsolePort")->setFocus();
    EXPECT_TRUE(waitUntil([&] { return manager->text() == QStringLiteral("55536"); }, 2000))
        << manager->text().toStdString();
}

TEST_F(CommsDialogTest, CancelLeavesTheStoredPorts)
{
    transportui::CommsDialog first(boxes);
    box(&first, "txtConsolePort")->setText(QStringLiteral("6100"));
    first.pressOK();
    transportui::CommsDialog dialog(boxes);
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
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Nokia 6230i (IMEI 356938035643809)"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("at on /dev/ttyUSB0"));
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QString advice = dialog.findChild<QLabel*>(QStringLiteral("lblUseConMan"))->text();
    EXPECT_TRUE(advice.contains(QStringLiteral("Hlnk_Device"))) << advice.toStdString();
    EXPECT_FALSE(advice.contains(QStringLiteral("Control Panel")));
    saveSnapshot(&dialog, QStringLiteral("frmConfig_NCM"));

    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"));
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());

    transportui::AdaptorInfoDialog again(report);
    again.show();
    QTest::keyClick(again.devices(), Qt::Key_Return);
    EXPECT_FALSE(again.isVisible());
}

} // namespace
} // namespace tessel::test
