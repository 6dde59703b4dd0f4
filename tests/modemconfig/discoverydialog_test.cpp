// The discovery window over a real query run of the driver against two
// simulated modems: what it lists, when OK saves, and that closing it never
// waits for a driver busy with its modems.
#include "discoverysupport.h"
#include "modemconfig/configwindow.h"
#include "modemconfig/discoverydialog.h"
#include "modemconfig/discoverywindowlauncher.h"
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::DiscoveryDialog;
using modemconfig::FoundDevice;
using modemix::test::MapPort;
using modemix::test::WriteGlobal;
using modemsim::ModemCore;
using modemsim::ModemSim;

// The limit for a whole query of both modems by the real driver.
constexpr int kPatienceMs = 60000;

// Gives each test two simulated modems behind COM1 and COM2, recorded message boxes and a folder
// for the log. Tests either show a DiscoveryDialog themselves or go through Launch, which drives
// the window from inside the launcher's blocking call.
class DiscoveryDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (ModemSim* s : {&left, &right})
            ASSERT_TRUE(s->start());
        right.with([](ModemCore& m) { m.setIdentity({"ACME", "Fieldbox 7", "2.4", "490154203237518"}); });
        MapPort(1, left.portName());
        MapPort(2, right.portName());
        // The stored mode is the manual list, which is empty. A test that finds both modems has
        // therefore used the choice it passed in and not the stored one.
        WriteGlobal("CommsMode", "1");
    }

    // Points the log at the test's own folder, so its presence or absence there shows whether OK
    // saved it. Tests change the returned copy to set up failures.
    DiscoveryDialog::Hooks Hooks()
    {
        DiscoveryDialog::Hooks hooks;
        hooks.logPath = logDir.filePath("GSMDevices.log");
        return hooks;
    }

    static QPushButton* Button(DiscoveryDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }

    // Joins the first three columns, which are port, maker and model, for instance "COM2 ACME
    // Fieldbox 7".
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

    // True once any byte has reached the left modem, which means the driver is past its start and
    // busy with the port.
    bool LeftAsked()
    {
        return left.with([](ModemCore& m) { return !m.received().isEmpty(); });
    }

    // Runs the launcher as the configuration window does; whileOpen acts on
    // the discovery window while it is shown and must close it.
    QList<FoundDevice> Launch(modemconfig::DiscoveryLauncher& launcher, const modemconfig::DiscoveryChoices& choices,
                              const std::function<void(DiscoveryDialog&)>& whileOpen)
    {
        // launcher.run does not return until the window is closed, so the action is queued
        // beforehand and runs in the window's own event loop. Capturing by reference works because
        // this frame stays alive until run returns.
        QTimer::singleShot(0, [&] {
            DiscoveryDialog* shown = nullptr;
            // The launcher creates the dialog itself and gives no access to it, so it is looked up
            // among the visible top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<DiscoveryDialog*>(w); d && d->isVisible())
                    shown = d;
            }
            ASSERT_NE(shown, nullptr);
            whileOpen(*shown);
            // A failed ASSERT in whileOpen only leaves that function. Closing the window here lets
            // run return, so the test fails and does not hang.
            if (shown->isVisible())
                shown->reject();
        });
        return launcher.run(nullptr, choices);
    }

    static bool OkEnabled(DiscoveryDialog& d) { return Button(d, "cmdOK")->isEnabled(); }

    static QStringList Models(const QList<FoundDevice>& found)
    {
        QStringList out;
        for (const FoundDevice& f : found)
            out << f.comPort + " " + f.manufacturer + " " + f.model;
        return out;
    }

    // Declared before the simulators and the boxes, so it is set up first and taken down last.
    GuiHome home;
    ModemSim left;
    ModemSim right;
    RecordingBoxes boxes;
    QTemporaryDir logDir;
};

TEST_F(DiscoveryDialogTest, ListsBothModemsAndOkSavesTheLog)
{
    const auto before = StoreFiles();
    modemconfig::DiscoveryWindowLauncher launcher(boxes, Hooks());
    const QList<FoundDevice> found = Launch(launcher, {.commsMode = 0, .comPortLogging = true}, [&](DiscoveryDialog& d) {
        // This line is there as soon as the window opens, before the driver has answered.
        EXPECT_EQ(LogRows(d).first(), "Querying COM ports, please wait...");
        // OK becomes available only when the query has ended with a result, so it serves as the
        // signal that the list is complete.
        ASSERT_TRUE(waitUntil([&] { return OkEnabled(d); }, kPatienceMs)) << LogRows(d).join('\n').toStdString();
        EXPECT_EQ(d.windowTitle(), "Query Devices - AutoConfig Mode");
        EXPECT_EQ(Rows(d), (QStringList{"COM1 TESSELSIM GSM Modem Simulator", "COM2 ACME Fieldbox 7"}));
        EXPECT_TRUE(LogRows(d).contains("Compatible GSM device found: GSM Modem Simulator on COM1"));
        // The list widget and the log object must hold the same lines, since the window shows one
        // and OK is expected to save the other.
        EXPECT_EQ(LogRows(d), d.log().lines());
        saveSnapshot(&d, "modemconfig_discovery");
        Button(d, "cmdOK")->click();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(Models(found), (QStringList{"COM1 TESSELSIM GSM Modem Simulator", "COM2 ACME Fieldbox 7"}));
    // The message after << is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.first().text.toStdString();
    EXPECT_EQ(StoreFiles(), before) << "the trial mode was never stored";
    QFile saved(logDir.filePath("GSMDevices.log"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    // The file begins with the first line shown in the window, so the whole log is saved and not
    // just the driver's part.
    EXPECT_TRUE(text.startsWith("Querying COM ports, please wait...\r\n")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("Compatible GSM device found: Fieldbox 7 on COM2\r\n"));
    EXPECT_TRUE(text.endsWith("\r\n"));
}

TEST_F(DiscoveryDialogTest, CancelWhileTheDriverInitialisesClosesWithinASecond)
{
    for (ModemSim* s : {&left, &right})
        s->with([](ModemCore& m) { m.setSilent(true); });
    const auto before = StoreFiles();
    modemconfig::DiscoveryWindowLauncher launcher(boxes, Hooks());
    QElapsedTimer clock;
    const QList<FoundDevice> found = Launch(launcher, {.commsMode = 0, .comPortLogging = true}, [&](DiscoveryDialog& d) {
        ASSERT_TRUE(waitUntil([&] { return LeftAsked(); }, kPatienceMs)) << "the driver is busy with the modem";
        // Started right before the click and read after Launch has returned, so it covers closing
        // the window and leaving the launcher, but not the wait for the driver.
        clock.start();
        Button(d, "cmdCancel")->click();
    });
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(found.isEmpty());
    // Port logging is on, so OK would have written the file; Cancel must not.
    EXPECT_FALSE(QFile::exists(logDir.filePath("GSMDevices.log")));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(StoreFiles(), before);

    // Asked again at once: the new run waits for the cancelled driver to let
    // go of the ports, then finds both modems.
    for (ModemSim* s : {&left, &right})
        s->with([](ModemCore& m) { m.setSilent(false); });
    // Uses the same launcher object, which is what links this run to the one just cancelled. A new
    // launcher would not show that the second run waits for the first.
    const QList<FoundDevice> again = Launch(launcher, {.commsMode = 0}, [&](DiscoveryDialog& d) {
        ASSERT_TRUE(waitUntil([&] { return OkEnabled(d); }, kPatienceMs));
        Button(d, "cmdOK")->click();
    });
    EXPECT_EQ(again.size(), 2) << Models(again).join(", ").toStdString();
    EXPECT_EQ(StoreFiles(), before);
}

TEST_F(DiscoveryDialogTest, AFailedRunCanBeClosedAndAFailedSaveKeepsTheWindowOpen)
{
    const auto before = StoreFiles();
    DiscoveryDialog::Hooks hooks = Hooks();
    // The folder is missing, so saving the log fails while everything before it works.
    hooks.logPath = logDir.filePath("missing/GSMDevices.log");
    // The manual list is empty: the driver finds nothing.
    DiscoveryDialog dialog(boxes, {.commsMode = 1, .comPortLogging = true}, hooks);
    dialog.show();
    // Waits for the end of the run and not for devices, as none will be found.
    ASSERT_TRUE(waitUntil([&] { return dialog.runFinished(); }, kPatienceMs));
    EXPECT_EQ(dialog.windowTitle(), "Query Devices - Manual Mode");
    EXPECT_TRUE(LogRows(dialog).contains("No GSM devices have been configured for use"));
    EXPECT_TRUE(Rows(dialog).isEmpty());

    // Port logging is on, so OK tries to save. The failed save gives one message box and leaves
    // the window open, and Cancel must still close it.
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
    DiscoveryDialog dialog(boxes, {.commsMode = 0, .comPortLogging = false}, Hooks());
    dialog.show();
    // The run finds the modems as in the first test; only the logging choice differs, so a missing
    // file can only be due to that.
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
    // No driver will ever answer, so the message box is the only sign that the start has failed.
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }, kPatienceMs));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown.first().icon, ui::BoxIcon::Critical);
    EXPECT_TRUE(boxes.shown.first().text.startsWith("429, frmQueryDevices. The modem driver program"))
        << boxes.shown.first().text.toStdString();
    EXPECT_FALSE(Button(dialog, "cmdOK")->isEnabled());
    // In Qt, click on a disabled button does nothing, so the window has to be still open
    // afterwards. Closing it in the ordinary way must work all the same.
    Button(dialog, "cmdOK")->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DiscoveryDialogTest, ANewRunWaitsUntilACancelledDriverHasEnded)
{
    // A driver that ignores SIGTERM and ends only when killed, and a second
    // one that notes whether the first still existed when it started.
    auto script = [&](const char* name, const QByteArray& body) { return WriteScript(logDir.filePath(name), body); };
    // The ignored signal stays ignored across exec, and sleep takes over the shell's process id,
    // so the id read below belongs to the process that must be killed. With a grace of 700 ms it
    // outlives its release by a measurable time.
    auto* old = new modemconfig::DiscoveryRun(
        {.program = script("stubborn", "trap '' TERM\nprintf 'log\\td\\t1\\ts\\tready\\n'\nexec sleep 30\n"),
         .killGraceMs = 700});
    bool ready = false;
    QObject::connect(old, &modemconfig::DiscoveryRun::logLine, [&] { ready = true; });
    old->start({});
    // The script prints its record after setting the trap. Waiting for that line makes sure
    // SIGTERM is already ignored when release is called.
    ASSERT_TRUE(waitUntil([&] { return ready; }, 5000));
    const qint64 oldPid = old->processId();
    // Becomes null when the run deletes itself. The dialog gets this pointer, so it can tell
    // whether the earlier run still exists without touching a deleted object.
    QPointer<modemconfig::DiscoveryRun> previous = old;
    old->release();
    // Without this check the test could pass simply because the first driver had ended early and
    // there was nothing to wait for.
    ASSERT_TRUE(ProcessAlive(oldPid)) << "it ignores SIGTERM";

    const QString note = logDir.filePath("note");
    DiscoveryDialog::Hooks hooks = Hooks();
    // kill -0 sends no signal and only asks whether the process exists. The answer goes into the
    // note file, and the done record then ends the run normally.
    hooks.runOptions.program = script("second", QStringLiteral("if kill -0 %1 2>/dev/null; then echo alive; else echo gone; fi > %2\n"
                                                               "printf 'done\\t1\\n'\n").arg(oldPid).arg(note).toUtf8());
    hooks.previousRun = previous;
    DiscoveryDialog dialog(boxes, {}, hooks);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.runFinished(); }, 10000));
    EXPECT_TRUE(previous.isNull());
    QFile f(note);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Written by the second driver as it started, so "gone" proves the order: the first process
    // had ended before the second one began.
    EXPECT_EQ(f.readAll(), "gone\n");
}

TEST_F(DiscoveryDialogTest, TheConfigurationWindowsUnsavedChoicesAreTriedAndNeverStored)
{
    // Stored: the manual list (empty) without port logging. Shown in the
    // window, not saved: AutoConfig with port logging.
    WriteGlobal("COMPortLogging", "0");
    const auto before = StoreFiles();
    modemconfig::StoreWriter writer;
    modemconfig::DiscoveryWindowLauncher launcher(boxes, Hooks());
    // The launcher is the last item passed in, and query opens the discovery window through it.
    // The two callbacks do nothing, since this test does not use them.
    modemconfig::ConfigWindow window({boxes, writer, [](QWidget*, const QString&, const QMap<QString, QString>&) {},
                                      [](QWidget*) {}, &launcher});
    modemconfig::GlobalForm form = window.form();
    // The window fills its form from the store, here with the mode written in SetUp. This makes
    // sure the change below is a real one.
    ASSERT_EQ(form.commsMode, "1");
    form.commsMode = "0";
    form.comPortLogging = true;
    // Changes only what the window shows; nothing is saved, so the store still holds the manual
    // mode without logging.
    window.setForm(form);
    window.show();

    QStringList logRows;
    // query blocks while the discovery window is open, so the work on that window is queued first,
    // as in Launch.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<DiscoveryDialog*>(w); d && d->isVisible()) {
                EXPECT_TRUE(waitUntil([&] { return OkEnabled(*d); }, kPatienceMs));
                // Copied while the dialog still exists; it may be gone by the time query returns,
                // and the rows are checked after that.
                logRows = LogRows(*d);
                Button(*d, "cmdOK")->click();
            }
        }
    });
    window.query();
    EXPECT_EQ(Models(window.foundDevices()),
              (QStringList{"COM1 TESSELSIM GSM Modem Simulator", "COM2 ACME Fieldbox 7"}));
    // Traffic lines need port logging, which is stored as off, so the unsaved choice in the form
    // has reached the driver.
    EXPECT_TRUE(logRows.contains("COM2 [TX] AT+GMM")) << logRows.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(logDir.filePath("GSMDevices.log")));
    EXPECT_EQ(StoreFiles(), before);
    // Leaving the window must not store the tried choices either, hence the second comparison.
    window.reject();
    EXPECT_EQ(StoreFiles(), before);
}

} // namespace
} // namespace tessel::test
