// The modem configuration window over the stored settings: what it shows,
// what OK writes, the device list's actions, and discovery with the unsaved
// choices.
#include "ui/windowplacement.h"
#include "common/settings/reglib.h"
#include "modemconfig/configwindow.h"
#include "modemix/settings/modxkeys.h"
#include "platform/com/comerror.h"
#include "storedvalues.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QVariant>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::ConfigWindow;

void store(const QString& key, const char* name, const char* value)
{
    ASSERT_TRUE(test::store(key, QLatin1String(name), QLatin1String(value)));
}

// Saves through saveDevice, as a form, so the stored entry has the shape that function gives it:
// port 3 becomes COM3 and fields not set here keep the form's defaults. No value returned means
// success. Enabled is text, "1" or "0", which the list shows as Y or N.
void storeDevice(int port, const char* name, const char* enabled = "1")
{
    modemconfig::DeviceForm f;
    f.deviceName = QLatin1String(name);
    f.enabled = QLatin1String(enabled);
    modemconfig::StoreWriter writer;
    ASSERT_EQ(modemconfig::saveDevice(f, QStringLiteral("COM%1").arg(port), {}, writer), std::nullopt);
}

// Refuses the one value named in failing and writes the others to the real store. Until a test
// names a value, nothing is refused.
class FailingConfigWriter : public modemconfig::StoreWriter {
public:
    QString failing;
    bool write(const QString& key, const QString& name, const QString& value) override
    {
        // The comparison comes first, so a refused value never reaches the store.
        return name != failing && StoreWriter::write(key, name, value);
    }
};

// Records what discovery was asked and what the window looked like meanwhile.
class FakeDiscovery : public modemconfig::DiscoveryLauncher {
public:
    // Takes the window as parent and looks up the query button in it, to see its state during the
    // run. The choices are recorded before the failure is thrown, so a failing run is counted too.
    QList<modemconfig::FoundDevice> run(QWidget* parent, const modemconfig::DiscoveryChoices& choices) override
    {
        asked.append(choices);
        queryEnabledDuringRun = parent->findChild<QPushButton*>(QStringLiteral("cmdQueryDevices"))->isEnabled();
        // Stands for a port error in the middle of discovery; the window has to catch it and show
        // its number, source and text.
        if (failure)
            throw ComError(8002, QStringLiteral("Com Port Driver"), QStringLiteral("Invalid port number"));
        return {{QStringLiteral("TESSELSIM"), QStringLiteral("GSM Modem Simulator"), QStringLiteral("1.0"),
                 QStringLiteral("356938035643809"), QStringLiteral("COM1")}};
    }
    QList<modemconfig::DiscoveryChoices> asked;
    // Starts as true, so a test expecting false passes only if a run has taken place and found the
    // button disabled.
    bool queryEnabledDuringRun = true;
    bool failure = false;
};

class ConfigWindowTest : public ::testing::Test {
protected:
    // Builds the services anew for each window, all tied to this fixture's members. Windows must
    // therefore not outlive the fixture; the tests keep them as locals.
    ConfigWindow::Services services()
    {
        return {boxes, writer,
                [this](QWidget*, const QString& port, const QMap<QString, QString>& names) {
                    opened.append({port, names});
                    // Imitates a user who saves a new device in the dialog: COM9 is in the store
                    // by the time the callback returns, so the window must reload its list
                    // afterwards to show it.
                    if (addOnOpen)
                        storeDevice(9, "Added");
                },
                [this](QWidget*) { ++portWindows; }, &discovery};
    }
    // A missing widget is recorded as a failure with its name, and the null pointer is still
    // returned: the fatal ASSERT macros cannot be used in a function that returns a value.
    template <typename T> T* child(ConfigWindow& w, const char* name)
    {
        T* found = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // One column's texts from the top row down. The tests use column 0 for the name, 1 for the
    // port, 2 for the line settings and 4 for enabled.
    QStringList column(ConfigWindow& w, int c)
    {
        QStringList texts;
        auto* list = child<QTreeWidget>(w, "lstDevices");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts.append(list->topLevelItem(i)->text(c));
        return texts;
    }

    GuiHome home;
    RecordingBoxes boxes;
    FailingConfigWriter writer;
    FakeDiscovery discovery;
    // One entry for each opening of the device dialog: the port asked for, empty when adding, and
    // the names of the devices already stored, keyed by port.
    QList<QPair<QString, QMap<QString, QString>>> opened;
    bool addOnOpen = false;
    int portWindows = 0;
};

// The list's columns fit what they show; the window keeps the size it was
// closed at, though never smaller than its content.
TEST_F(ConfigWindowTest, ColumnsFitTheirTextAndTheSizeIsKept)
{
    // A name this long needs a wide column, which shows whether the widths follow the text.
    storeDevice(3, "Front desk modem on the second floor, west wing");
    {
        ConfigWindow w(services());
        w.show();
        auto* list = child<QTreeWidget>(w, "lstDevices");
        for (int c = 0; c < list->columnCount(); ++c) {
            SCOPED_TRACE(c);
            const QString text = list->topLevelItem(0)->text(c);
            EXPECT_GE(list->columnWidth(c), list->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
        saveSnapshot(&w, QStringLiteral("frmConfModx_columns"));
        // The window is enlarged by 120 by 60 and closed with Cancel: the size is kept although no
        // settings are saved.
        w.resize(w.width() + 120, w.height() + 60);
        child<QPushButton>(w, "cmdCancel")->click();
    }
    ConfigWindow again(services());
    // Read before show, so the size must already be restored when the window is built; the
    // comparison after show makes sure that showing it does not change it again.
    const QSize kept = again.size();
    again.show();
    EXPECT_EQ(again.size(), kept);
    // The first window was at least as wide as its content before it grew by 120, so the restored
    // width must exceed the content's minimum by no less than that.
    EXPECT_GE(kept.width(), again.minimumSizeHint().width() + 120);
    {
        // A size stored too small gives the window its content's size.
        ui::PlacementStore(QStringLiteral("TesselServer\\ModemConfiguration")).write(QStringLiteral("WindowWidth"), 300);
        ConfigWindow small(services());
        EXPECT_GE(small.width(), small.minimumSizeHint().width());
    }
}


// Nothing is stored beforehand, so the values shown come from the form's defaults.
TEST_F(ConfigWindowTest, AMissingKeyOpensWithTheDefaultsAndOkWritesThem)
{
    ConfigWindow w(services());
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Configure GSM Connector"));
    EXPECT_TRUE(child<QRadioButton>(w, "optCommsMode0")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w, "txtTimeOut")->text(), QStringLiteral("20"));
    EXPECT_EQ(child<QLineEdit>(w, "txtRetries")->text(), QStringLiteral("3"));
    EXPECT_EQ(child<QLineEdit>(w, "txtStateChkInterval")->text(), QStringLiteral("1"));
    EXPECT_FALSE(child<QCheckBox>(w, "chkBatteryLevelCheck")->isChecked());
    // The charger check depends on the battery check, which is off by default.
    EXPECT_FALSE(child<QCheckBox>(w, "chkChargerCheck")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "cmdRemoveDevice")->isEnabled());
    EXPECT_EQ(child<QTreeWidget>(w, "lstDevices")->topLevelItemCount(), 0);
    saveSnapshot(&w, QStringLiteral("modemconfig_configure"));

    EXPECT_TRUE(w.confirm());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    const QString key = modemix::ModxConnectorKey();
    // OK writes the whole form and not just what was changed; the automatic baud rate and stop
    // bits are written as well, though the test touched no setting.
    EXPECT_EQ(raw(key, "CommsMode"), QStringLiteral("0"));
    EXPECT_EQ(raw(key, "AutoBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(raw(key, "AutoStopBits"), QStringLiteral("1"));
    EXPECT_EQ(raw(key, "Retries"), QStringLiteral("3"));
    EXPECT_EQ(raw(key, "DSRCheck"), QStringLiteral("0"));
}

// Values left alone are written back as stored, even beyond the window's
// ranges (the driver takes them); a number typed outside its box's range is
// refused with a message naming the box and the focus on it, never replaced
// by another, and nothing is written.
TEST_F(ConfigWindowTest, StoredNumbersStayTypedOnesOutsideTheirRangeAreRefused)
{
    const QString key = modemix::ModxConnectorKey();
    // Each number is outside what may be typed: 90 is above 60 minutes, 0 is below 1 attempt and
    // 300 is above 60 seconds. The untouched window must still accept and keep them.
    store(key, "StateChkInterval", "90");
    store(key, "Retries", "0");
    store(key, "TimeOut", "300");
    store(key, "AutoBaudRate", "19200");
    {
        ConfigWindow w(services());
        EXPECT_EQ(child<QLineEdit>(w, "txtStateChkInterval")->text(), QStringLiteral("90"));
        EXPECT_EQ(child<QLineEdit>(w, "txtRetries")->text(), QStringLiteral("0"));
        EXPECT_EQ(child<QLineEdit>(w, "txtTimeOut")->text(), QStringLiteral("300"));
        EXPECT_TRUE(w.confirm());
        EXPECT_EQ(raw(key, "TimeOut"), QStringLiteral("300"));
        EXPECT_EQ(raw(key, "Retries"), QStringLiteral("0"));
        EXPECT_EQ(raw(key, "StateChkInterval"), QStringLiteral("90"));
    }

    struct Case {
        const char* box;
        const char* typed;
        const char* says;
    };
    // What counts is that the number was typed, not that it differs: 300 for the timeout and 0 for
    // the retries equal the stored values and are refused all the same. The list also covers one
    // below the lower limit (9), an empty box, a trailing letter and a negative number.
    const Case cases[] = {
        {"txtTimeOut", "300", "The Timeout must be a number of seconds from 10 to 60."},
        {"txtTimeOut", "9", "The Timeout must be a number of seconds from 10 to 60."},
        {"txtTimeOut", "", "The Timeout must be a number of seconds from 10 to 60."},
        {"txtRetries", "150", "The Retransmission Attempts must be a number from 1 to 99."},
        {"txtRetries", "0", "The Retransmission Attempts must be a number from 1 to 99."},
        {"txtRetries", "1x", "The Retransmission Attempts must be a number from 1 to 99."},
        {"txtStateChkInterval", "75", "The State Check Interval must be a number of minutes from 0 to 60."},
        {"txtStateChkInterval", "-1", "The State Check Interval must be a number of minutes from 0 to 60."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " \"" + c.typed + "\"");
        // The recorded boxes belong to the fixture and outlast each window, so they are cleared
        // for the count of one below to hold.
        boxes.shown.clear();
        // A new window for each case, so that an entry typed in an earlier case cannot cause the
        // refusal.
        ConfigWindow w(services());
        w.show();
        w.activateWindow();
        // Key presses and the focus check need the window to be active, and activation is
        // asynchronous.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        auto* box = child<QLineEdit>(w, c.box);
        typeByKeys(box, QLatin1String(c.typed));
        EXPECT_EQ(box->text(), QLatin1String(c.typed)) << "changed as typed";
        // Enter in a number box is OK, and its checks still ask.
        pressKey(Qt::Key_Return);
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Invalid entry"));
        EXPECT_EQ(boxes.shown[0].text, QLatin1String(c.says));
        EXPECT_EQ(QApplication::focusWidget(), box);
        EXPECT_EQ(box->text(), QLatin1String(c.typed));
        // The stored numbers from the start of the test are still there, which also holds for the
        // boxes that were not typed in: the check comes before any write.
        EXPECT_EQ(raw(key, "TimeOut"), QStringLiteral("300")) << "nothing written";
        EXPECT_EQ(raw(key, "Retries"), QStringLiteral("0"));
        EXPECT_EQ(raw(key, "StateChkInterval"), QStringLiteral("90"));
        // Compared as std::string, since comparing the char pointers would compare addresses.
        if (c.box == std::string("txtRetries") && c.typed == std::string("150"))
            saveSnapshot(&w, QStringLiteral("frmConfModx_retries_refused"));
        // Leaves without saving, so the next case finds the same stored values.
        w.reject();
    }

    ConfigWindow w(services());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // All three are now within range, and 99 and 60 are the upper limits themselves, which are
    // allowed. A single Enter is enough to save them together.
    typeByKeys(child<QLineEdit>(w, "txtTimeOut"), QStringLiteral("45"));
    typeByKeys(child<QLineEdit>(w, "txtRetries"), QStringLiteral("99"));
    typeByKeys(child<QLineEdit>(w, "txtStateChkInterval"), QStringLiteral("60"));
    pressKey(Qt::Key_Return);
    // value(0) gives an empty entry when no box was shown, so building the message does no harm on
    // success.
    EXPECT_EQ(w.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(raw(key, "TimeOut"), QStringLiteral("45"));
    EXPECT_EQ(raw(key, "Retries"), QStringLiteral("99"));
    EXPECT_EQ(raw(key, "StateChkInterval"), QStringLiteral("60"));
    EXPECT_EQ(raw(key, "AutoBaudRate"), QStringLiteral("19200")); // carried unseen
    // The driver's own loader reads what was written.
    const modemconfig::GlobalForm read = modemconfig::loadGlobalForm();
    EXPECT_EQ(read.retries, QStringLiteral("99"));
    EXPECT_EQ(read.stateChkInterval, QStringLiteral("60"));
}

// Switching the battery check off both clears and disables the charger check. Switching it on
// again only enables it; the earlier tick does not come back.
TEST_F(ConfigWindowTest, TheChargerCheckFollowsTheBatteryCheck)
{
    ConfigWindow w(services());
    auto* battery = child<QCheckBox>(w, "chkBatteryLevelCheck");
    auto* charger = child<QCheckBox>(w, "chkChargerCheck");
    battery->click();
    EXPECT_TRUE(charger->isEnabled());
    charger->click();
    battery->click();
    EXPECT_FALSE(charger->isChecked());
    EXPECT_FALSE(charger->isEnabled());
    battery->click();
    EXPECT_TRUE(charger->isEnabled());
    EXPECT_FALSE(charger->isChecked());
}

TEST_F(ConfigWindowTest, ListsDevicesAndSwitchesAndRemovesThemFromThePopupAndButtons)
{
    storeDevice(3, "Desk");
    storeDevice(12, "Back", "0");
    ConfigWindow w(services());
    w.show();
    EXPECT_EQ(column(w, 0), QStringList({"Desk", "Back"}));
    // COM3 stands before COM12, where sorting the names as text would put COM12 first.
    EXPECT_EQ(column(w, 1), QStringList({"COM3", "COM12"}));
    EXPECT_EQ(column(w, 2), QStringList({"9600,N,8,1", "9600,N,8,1"}));
    EXPECT_EQ(column(w, 4), QStringList({"Y", "N"}));
    saveSnapshot(&w, QStringLiteral("modemconfig_configure_devices"));

    w.selectRow(1);
    // Sets the entries' enabled state for the selected row. The actions are the same objects each
    // time, so the list taken here stays valid and shows the new state after later calls.
    QMenu* menu = w.preparedDeviceMenu();
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0]->isEnabled());  // Enable
    EXPECT_FALSE(entries[1]->isEnabled()); // Disable
    w.selectRow(0);
    w.preparedDeviceMenu();
    EXPECT_FALSE(entries[0]->isEnabled());
    // Takes effect in the store at once, without OK. Only Enabled changes for COM3; the name
    // stays.
    entries[1]->trigger(); // Disable the device on COM3
    EXPECT_EQ(raw(modemix::DeviceKey(3), "Enabled"), QStringLiteral("0"));
    EXPECT_EQ(raw(modemix::DeviceKey(3), "DeviceName"), QStringLiteral("Desk"));
    EXPECT_EQ(column(w, 4), QStringList({"N", "N"}));

    // The question is answered with No first: the device must stay, and the box must have No as
    // its default button.
    boxes.answerYes = false;
    w.selectRow(0);
    w.removeDevice();
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Please confirm - Desk on port: COM3"));
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("Are you sure you want to remove this device?"));
    EXPECT_EQ(boxes.shown.last().buttons, ui::BoxButtons::YesNoDefaultNo);
    EXPECT_EQ(column(w, 0).size(), 2);
    boxes.answerYes = true;
    // No row is selected between the two calls: after the first removal the remaining device
    // becomes the current one, so the second call removes it.
    w.removeDevice();
    w.removeDevice();
    EXPECT_TRUE(column(w, 0).isEmpty());
    EXPECT_EQ(raw(modemix::DeviceKey(3), "DeviceName"), QStringLiteral("<missing>"));
    EXPECT_FALSE(child<QPushButton>(w, "cmdRemoveDevice")->isEnabled());
    // With the list empty there is no device to act on, and all entries must be disabled.
    w.preparedDeviceMenu();
    for (QAction* entry : entries)
        EXPECT_FALSE(entry->isEnabled()) << entry->text().toStdString();
}

TEST_F(ConfigWindowTest, AddAndEditOpenTheDeviceDialogAndShowWhatItStored)
{
    ConfigWindow w(services());
    w.editDevice(); // nothing listed: nothing to edit
    EXPECT_TRUE(opened.isEmpty());

    storeDevice(3, "Desk");
    // The device was stored behind the window's back, so the list has to be loaded again before it
    // shows.
    w.refreshDevices();
    addOnOpen = true;
    w.addDevice();
    ASSERT_EQ(opened.size(), 1);
    // An empty port tells the dialog that a device is being added. The names passed along hold
    // only Desk on COM3, since the new device is stored after they were collected.
    EXPECT_EQ(opened[0].first, QString());
    EXPECT_EQ(opened[0].second, (QMap<QString, QString>{{"COM3", "Desk"}}));
    EXPECT_EQ(column(w, 0), QStringList({"Desk", "Added"}));

    w.selectRow(1);
    // Enter in the list edits the selected device, here row 1, which is the one just added on
    // COM9, so its port is handed over instead of an empty one.
    QTest::keyClick(child<QTreeWidget>(w, "lstDevices"), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].first, QStringLiteral("COM9"));
    child<QPushButton>(w, "cmdPorts")->click();
    EXPECT_EQ(portWindows, 1);
}

TEST_F(ConfigWindowTest, QueryHandsDiscoveryTheUnsavedChoicesAndStoresNothing)
{
    const QString key = modemix::ModxConnectorKey();
    store(key, "CommsMode", "1");
    store(key, "DSRCheck", "1");
    ConfigWindow w(services());
    w.show();
    // Stored is mode 1, chosen is mode 0. Discovery must receive 0 while the store keeps 1. The
    // DSR check is not touched and reaches discovery as stored.
    child<QRadioButton>(w, "optCommsMode0")->click();
    child<QCheckBox>(w, "chkComPortLogging")->click();
    child<QPushButton>(w, "cmdQueryDevices")->click();
    ASSERT_EQ(discovery.asked.size(), 1);
    EXPECT_EQ(discovery.asked[0].commsMode, 0);
    EXPECT_TRUE(discovery.asked[0].dsrCheck);
    EXPECT_TRUE(discovery.asked[0].comPortLogging);
    // The button is disabled while discovery runs, which prevents a second run from being started
    // meanwhile, and is enabled again afterwards.
    EXPECT_FALSE(discovery.queryEnabledDuringRun);
    EXPECT_TRUE(child<QPushButton>(w, "cmdQueryDevices")->isEnabled());
    EXPECT_EQ(w.foundDevices().size(), 1);
    EXPECT_EQ(raw(key, "CommsMode"), QStringLiteral("1"));
    EXPECT_EQ(raw(key, "COMPortLogging"), QStringLiteral("<missing>"));

    // A failing run is reported and leaves the button usable.
    discovery.failure = true;
    child<QPushButton>(w, "cmdQueryDevices")->click();
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("A general error has occurred"));
    // The error's number, source and description are put together in that order.
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("8002, Com Port Driver. Invalid port number"));
    EXPECT_TRUE(child<QPushButton>(w, "cmdQueryDevices")->isEnabled());
}

// The discovery pointer may be null. The button can still be clicked and answers with a message
// instead of starting a run.
TEST_F(ConfigWindowTest, WithoutDiscoveryTheQueryButtonSaysSo)
{
    ConfigWindow::Services s = services();
    s.discovery = nullptr;
    ConfigWindow w(s);
    w.show();
    child<QPushButton>(w, "cmdQueryDevices")->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Device discovery is not available in this version."));
}

TEST_F(ConfigWindowTest, DefaultsResetTheShownSettingsAndKeepTheDevices)
{
    const QString key = modemix::ModxConnectorKey();
    store(key, "CommsMode", "1");
    store(key, "DSRCheck", "1");
    store(key, "Retries", "7");
    // The automatic parity is not among the settings reset by defaults(): E must remain in the
    // form, whereas Retries goes from 7 back to 3.
    store(key, "AutoParity", "E");
    storeDevice(3, "Desk");
    ConfigWindow w(services());
    w.defaults();
    EXPECT_TRUE(child<QRadioButton>(w, "optCommsMode0")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w, "txtRetries")->text(), QStringLiteral("3"));
    // Read through the choices for discovery, which reflect the current state of the window and
    // not the store, where the DSR check is still 1.
    EXPECT_FALSE(w.discoveryChoices().dsrCheck);
    EXPECT_EQ(w.form().autoParity, QStringLiteral("E"));
    EXPECT_EQ(column(w, 0), QStringList({"Desk"}));
    EXPECT_EQ(raw(key, "Retries"), QStringLiteral("7")); // nothing written until OK
}

TEST_F(ConfigWindowTest, AFailedWriteOnOkKeepsTheWindowOpenAndSaysWhich)
{
    // The writer refuses this one value, which makes confirm() return false. The window stays
    // open, and the message must name the value that could not be written.
    writer.failing = QStringLiteral("TimeOut");
    ConfigWindow w(services());
    w.show();
    EXPECT_FALSE(w.confirm());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Cannot save data"));
    EXPECT_TRUE(boxes.shown.last().text.contains(QLatin1String("TimeOut")));
}

} // namespace
} // namespace tessel::test
