// The discovery window over a real query run of the driver against two
// simulated modems: what it lists, when OK saves, and that closing it never
// waits for a driver busy with its modems.
#include "discoverysupport.h"
#include "modemconfig/discoverydialog.h"
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::DiscoveryDialog;
using modemix::test::MapPort;
using modemix::test::WriteGlobal;
using modemsim::ModemCore;
using modemsim::ModemSim;

constexpr int kPatienceMs = 60000;

class DiscoveryDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (ModemSim* s : {&left, &right})
            ASSERT_TRUE(s->start());
        right.with([](ModemCore& m) { m.setIdentity({"ACME", "Fieldbox 7", "2.4", "490154203237518"}); });
        MapPort(1, left.portName());
        MapPort(2, right.portName());
        WriteGlobal("CommsMode", "1");
    }

    DiscoveryDialog::Hooks Hooks()
    {
        DiscoveryDialog::Hooks hooks;
        hooks.setQueryEnabled = [this](bool on) { queryButton << on; };
        hooks.logPath = logDir.filePath("GSMDevices.log");
        return hooks;
    }

    static QPushButton* Button(DiscoveryDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }

    static QStringList Rows(DiscoveryDialog& d)
    {
        QStringList rows;
        auto* list = d.findChild<QTreeWidget*>("lstDevices");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows << item->text(0) + " " + item->text(1) + " " + item->text(2);
        }
        return rows;
    }

    static QStringList LogRows(DiscoveryDialog& d)
    {
        QStringList rows;
        auto* list = d.findChild<QListWidget*>("lstlog");
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }

    bool LeftAsked()
    {
        return left.with([](ModemCore& m) { return !m.received().isEmpty(); });
    }

    GuiHome home;
    ModemSim left;
    ModemSim right;
    RecordingBoxes boxes;
    QTemporaryDir logDir;
    QList<bool> queryButton;
};

TEST_F(DiscoveryDialogTest, ListsBothModemsAndOkSavesTheLog)
{
    const auto before = StoreFiles();
    DiscoveryDialog dialog(boxes, {.ManualMode = false, .COMPortLogging = true}, Hooks());
    EXPECT_EQ(LogRows(dialog), QStringList{"Querying COM ports, please wait..."});
    EXPECT_FALSE(Button(dialog, "cmdOK")->isEnabled());
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return Button(dialog, "cmdOK")->isEnabled(); }, kPatienceMs))
        << LogRows(dialog).join('\n').toStdString();
    EXPECT_EQ(dialog.windowTitle(), "Query Devices - AutoConfig Mode");
    EXPECT_EQ(Rows(dialog), (QStringList{"COM1 TESSELSIM GSM Modem Simulator", "COM2 ACME Fieldbox 7"}));
    EXPECT_TRUE(LogRows(dialog).contains("Compatible GSM device found: GSM Modem Simulator on COM1"));
    EXPECT_EQ(LogRows(dialog), dialog.log().lines());
    saveSnapshot(&dialog, "modemconfig_discovery");
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.first().text.toStdString();
    EXPECT_EQ(StoreFiles(), before) << "the trial mode was never stored";

    Button(dialog, "cmdOK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    QFile saved(logDir.filePath("GSMDevices.log"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), (dialog.log().lines().join("\r\n") + "\r\n").toUtf8());
    EXPECT_EQ(queryButton, (QList<bool>{false, true}));
}

TEST_F(DiscoveryDialogTest, CancelWhileTheDriverInitialisesClosesWithinASecond)
{
    for (ModemSim* s : {&left, &right})
        s->with([](ModemCore& m) { m.setSilent(true); });
    const auto before = StoreFiles();
    DiscoveryDialog dialog(boxes, {.ManualMode = false, .COMPortLogging = true}, Hooks());
    qint64 closedAfterMs = -1;
    QElapsedTimer clock;
    QTimer::singleShot(0, &dialog, [&] {
        ASSERT_TRUE(waitUntil([&] { return LeftAsked(); }, kPatienceMs)) << "the driver is busy with the modem";
        clock.start();
        Button(dialog, "cmdCancel")->click();
    });
    const int result = dialog.exec();
    closedAfterMs = clock.elapsed();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_LT(closedAfterMs, 1000);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(queryButton, QList<bool>{false}) << "Query stays off while the old driver still holds the ports";
    ASSERT_TRUE(waitUntil([&] { return queryButton.size() == 2; }, 5000));
    EXPECT_TRUE(queryButton.last());
    EXPECT_FALSE(QFile::exists(logDir.filePath("GSMDevices.log")));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(StoreFiles(), before);
}

TEST_F(DiscoveryDialogTest, AFailedRunCanBeClosedAndAFailedSaveKeepsTheWindowOpen)
{
    const auto before = StoreFiles();
    DiscoveryDialog::Hooks hooks = Hooks();
    hooks.logPath = logDir.filePath("missing/GSMDevices.log");
    // The manual list is empty: the driver finds nothing.
    DiscoveryDialog dialog(boxes, {.ManualMode = true, .COMPortLogging = true}, hooks);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.runFinished(); }, kPatienceMs));
    EXPECT_EQ(dialog.windowTitle(), "Query Devices - Manual Mode");
    EXPECT_TRUE(LogRows(dialog).contains("No GSM devices have been configured for use"));
    EXPECT_TRUE(Rows(dialog).isEmpty());

    Button(dialog, "cmdOK")->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().title, "A general error has occurred");
    EXPECT_TRUE(boxes.shown.first().text.startsWith("75, frmQueryDevices. ")) << boxes.shown.first().text.toStdString();
    Button(dialog, "cmdCancel")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(StoreFiles(), before);
}

TEST_F(DiscoveryDialogTest, OkWithoutPortLoggingWritesNoFile)
{
    DiscoveryDialog dialog(boxes, {.ManualMode = false, .COMPortLogging = false}, Hooks());
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return Button(dialog, "cmdOK")->isEnabled(); }, kPatienceMs));
    Button(dialog, "cmdOK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(logDir.filePath("GSMDevices.log")));
}

TEST_F(DiscoveryDialogTest, ADriverThatCannotStartIsReportedAndOkStaysOff)
{
    DiscoveryDialog::Hooks hooks = Hooks();
    hooks.runOptions.program = logDir.filePath("no-such-driver");
    DiscoveryDialog dialog(boxes, {}, hooks);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return queryButton.size() == 2; }, kPatienceMs));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().icon, ui::BoxIcon::Critical);
    EXPECT_TRUE(boxes.shown.first().text.startsWith("429, frmQueryDevices. The modem driver program"))
        << boxes.shown.first().text.toStdString();
    EXPECT_FALSE(Button(dialog, "cmdOK")->isEnabled());
    Button(dialog, "cmdOK")->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace tessel::test
