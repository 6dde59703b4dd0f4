// The device dialog over the checks and the store: it closes only when the
// device was stored, and says why when it was not.
#include "modemconfig/devicedialog.h"
#include "common/settings/reglib.h"
#include "modemix/serial/linesettings.h"
#include "modemix/settings/commandvalues.h"
#include "modemix/settings/modxkeys.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::DeviceDialog;

// Runs the device dialog against a store that the tests write and read back, filling it through
// form values or through simulated keys and clicks. Outcomes are read in three places: the
// dialog's result, the message boxes recorded in place of real ones, and what loadDevice finds
// under the port. The fixture maps two ports and hands its recorder, PIN prompt and writer to the
// dialogs; this writer, which refuses one value, stands in where a save has to fail. Recorded
// boxes pile up within a test, so loops that count them clear them first. Tests that rely on
// keyboard focus make the dialog the active window before pressing keys.
class FailingWriter : public modemconfig::StoreWriter {
public:
    bool write(const QString& key, const QString& name, const QString& value) override
    {
        // Refusing by value name lets the other values through to the real store, so a save meets
        // one failure among good writes rather than a store that is shut altogether.
        return name != QLatin1String("Memory1") && StoreWriter::write(key, name, value);
    }
};

// Maps a port name to a device file in the machine-wide part of the settings, which is what makes
// the dialog treat the port as present on this machine.
void mapPort(const char* port, const char* device)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, modemix::PortMapKey(), QLatin1String(port), RegValueType::String,
                           QLatin1String(device));
}

class DeviceDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two mapped ports with a gap between them: COM3 is the first one proposed, COM5 is the
        // next, and COM1 or COM4 serve as ports that are not there.
        mapPort("COM3", "/dev/ttyUSB0");
        mapPort("COM5", "/dev/ttyUSB1");
    }
    // Declared first, so it is set up before the members below and is torn down after them.
    GuiHome home;
    RecordingBoxes boxes;
    modemconfig::StoreWriter writer;
    std::optional<QString> reentered;
    // Reads reentered at the moment the dialog asks, not when the dialog is built, so a test can
    // change the answer between two calls of confirm on the same dialog.
    modemconfig::PinPrompt prompt = [this](QWidget*) { return reentered; };
};

TEST_F(DeviceDialogTest, StoresANewDeviceAfterThePinIsConfirmed)
{
    // No devices are listed and the port to edit is empty, which opens the dialog for a new
    // device. The edit tests pass the device's port as the last argument instead.
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.show();
    EXPECT_EQ(dialog.port(), QStringLiteral("COM3")); // the first port of this machine
    modemconfig::DeviceForm f = dialog.form();
    // The proposed name takes its number from the proposed port: COM3 gives Device_3.
    EXPECT_EQ(f.deviceName, QStringLiteral("Device_3"));
    f.deviceName = QStringLiteral("Desk");
    f.pin = QStringLiteral("4321");
    // The form is a copy, so changes to it reach the dialog only through setForm.
    dialog.setForm(f);
    saveSnapshot(&dialog, QStringLiteral("modemconfig_device"));

    // One digit off the PIN in the form. The mismatch has to stop the save before anything is
    // written, hence the look in the store after the refusal.
    reentered = QStringLiteral("4322");
    EXPECT_FALSE(dialog.confirm());
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("PIN numbers do not match"));
    EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM3")).has_value());

    // The same dialog is confirmed again: a refusal leaves the entries in place, so only the
    // repeated PIN has to change.
    reentered = QStringLiteral("4321");
    EXPECT_TRUE(dialog.confirm());
    const auto stored = modemconfig::loadDevice(QStringLiteral("COM3"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(stored->pin, QStringLiteral("4321"));
    // The test never set these two, so they show that the dialog's defaults are stored along with
    // the typed values.
    EXPECT_EQ(stored->handshaking, QStringLiteral("1"));
    EXPECT_EQ(stored->direction, QStringLiteral("4"));
}

TEST_F(DeviceDialogTest, BadEntriesKeepTheDialogOpen)
{
    // The map goes from port to device name. The names in it are the ones a new device may not
    // take.
    DeviceDialog dialog(boxes, prompt, writer, {{QStringLiteral("COM5"), QStringLiteral("Back office")}}, QString());
    dialog.setPort(QStringLiteral("COM3"));
    modemconfig::DeviceForm f = dialog.form();
    // Number parsing that accepts exponents would read this as 1000, four digits long; the check
    // has to look at the characters themselves.
    f.pin = QStringLiteral("1e3");
    dialog.setForm(f);
    EXPECT_FALSE(dialog.confirm());
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("The PIN number must be 4 to 8 digits"));

    // With the PIN cleared, the duplicate name is the only fault left, so the box that follows can
    // come from no other check.
    f.pin.clear();
    f.deviceName = QStringLiteral("Back office");
    dialog.setForm(f);
    EXPECT_FALSE(dialog.confirm());
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Duplicate name exists"));

    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM3")).has_value());
}

// A device can be set up before its port is mapped to a device file, once
// the operator has said so: the dialog itself shows the port is not there.
TEST_F(DeviceDialogTest, ADeviceOnAPortNotYetMappedIsStoredOnlyWhenConfirmed)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.setPort(QStringLiteral("COM4")); // not mapped on this machine
    modemconfig::DeviceForm f = dialog.form();
    f.deviceName = QStringLiteral("Spare");
    dialog.setForm(f);
    // Makes the recorder answer No to the question, which has to leave the store untouched.
    boxes.answerYes = false;
    EXPECT_FALSE(dialog.confirm());
    // Exactly one box: the question itself, with no second message after the No.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Port not on this machine"));
    // No is the default button, so pressing Enter without reading the question does not store the
    // device.
    EXPECT_EQ(boxes.shown[0].buttons, ui::BoxButtons::YesNoDefaultNo);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("COM4 is not a serial port of this machine")));
    EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM4")).has_value());
    // Only the answer changes between the two calls, so the Yes alone accounts for the device
    // being stored.
    boxes.answerYes = true;
    EXPECT_TRUE(dialog.confirm());
    const auto stored = modemconfig::loadDevice(QStringLiteral("COM4"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->deviceName, QStringLiteral("Spare"));
}

TEST_F(DeviceDialogTest, AFailedWriteSaysSoAndKeepsTheOldPort)
{
    modemconfig::DeviceForm device;
    device.deviceName = QStringLiteral("Desk");
    // Stored with the working writer first, so that there is an old entry to lose. saveDevice
    // returns nothing on success and a problem otherwise.
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM3"), QString(), writer), std::nullopt);

    FailingWriter failing;
    DeviceDialog dialog(boxes, prompt, failing, {{QStringLiteral("COM3"), QStringLiteral("Desk")}},
                        QStringLiteral("COM3"));
    EXPECT_EQ(dialog.form().deviceName, QStringLiteral("Desk"));
    // Moving the device means writing it under COM5 and giving up COM3. The write of Memory1 fails
    // on the way, so the entry under COM3 must still be there afterwards or the device would be
    // lost.
    dialog.setPort(QStringLiteral("COM5"));
    EXPECT_FALSE(dialog.confirm());
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Cannot save data"));
    // The message names the value that could not be written, not just that the save failed.
    EXPECT_TRUE(boxes.shown.last().text.contains(QLatin1String("Memory1")));
    EXPECT_TRUE(modemconfig::loadDevice(QStringLiteral("COM3")).has_value());
}

TEST_F(DeviceDialogTest, AChosenProfileFillsTheSettingsAndKeepsThePort)
{
    // Several values are chosen to be changed or ignored on the way in: Port=COM9 must not move
    // the device, MI=5 is above the range of its box, and the initialisation string and storage
    // name are in lower case. The last section has a name and no settings.
    const auto profiles = modemconfig::readProfiles(QStringLiteral("[Wavecom Fastrack]\r\nPort=COM9\r\nBaudRate=115200\r\n"
                                                                   "HandShaking=RTS/CTS\r\nMode=1\r\nMI=5\r\n"
                                                                   "UserInit=at+cmee=1\r\nMEM1=me\r\n"
                                                                   "[Empty]\r\n"));
    ASSERT_TRUE(profiles.has_value());
    DeviceDialog dialog(boxes, prompt, writer, {{QStringLiteral("COM1"), QStringLiteral("Front")}}, QString());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New GSM Device - Manual Settings"));
    dialog.setProfiles(*profiles);
    dialog.show();
    auto* profileBox = dialog.findChild<QComboBox*>(QStringLiteral("dtcProfiles"));
    ASSERT_NE(profileBox, nullptr);
    EXPECT_EQ(profileBox->currentText(), QString());
    // Two sections give three entries, and the text shown before a choice is made is empty.
    EXPECT_EQ(profileBox->count(), 3);
    dialog.setPort(QStringLiteral("COM5"));
    modemconfig::DeviceForm typed = dialog.form();
    // Two entries made by hand before the profile is chosen, neither of them named in the profile.
    // They fare differently below: the direction goes back to its default, the service centre
    // address stays.
    typed.direction = QStringLiteral("2");
    typed.scAddress = QStringLiteral("+4477");
    dialog.setForm(typed);

    // Choosing the profile fills the form at once, with no further step, so the form can be read
    // straight after.
    profileBox->setCurrentText(QStringLiteral("Wavecom Fastrack"));
    modemconfig::DeviceForm f = dialog.form();
    EXPECT_EQ(dialog.port(), QStringLiteral("COM5"));
    EXPECT_EQ(f.deviceName, QStringLiteral("Device_3"));
    EXPECT_EQ(f.baudRate, QStringLiteral("115200"));
    EXPECT_EQ(f.handshaking, QStringLiteral("2"));
    EXPECT_EQ(f.mode, QStringLiteral("1"));
    // The profile's 5 is brought down to 3, the highest digit this box holds.
    EXPECT_EQ(f.mi, QStringLiteral("3"));
    EXPECT_EQ(f.userInit, QStringLiteral("AT+CMEE=1"));
    EXPECT_EQ(f.memory1, QStringLiteral("ME"));
    // The profile gives no direction, and the 2 typed before is replaced by the default 4.
    // Settings left by an earlier choice therefore do not mix with the new profile.
    EXPECT_EQ(f.direction, QStringLiteral("4"));
    // The address typed by hand survives, as do the port and the device name.
    EXPECT_EQ(f.scAddress, QStringLiteral("+4477"));
    // Text mode: no concatenation and no encoding to choose.
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("chkConcatenate"))->isEnabled());
    EXPECT_FALSE(dialog.findChild<QComboBox*>(QStringLiteral("dtcEncoding"))->isEnabled());
    saveSnapshot(&dialog, QStringLiteral("modemconfig_device_profile"));

    // Clears the profile choice as well as the settings; otherwise the list would go on naming a
    // profile whose values are no longer in the form.
    dialog.resetToDefaults();
    EXPECT_EQ(profileBox->currentText(), QString());
    EXPECT_EQ(dialog.form().baudRate, QStringLiteral("9600"));
    EXPECT_EQ(dialog.form().mode, QStringLiteral("0"));
    EXPECT_EQ(dialog.port(), QStringLiteral("COM3")); // the port proposed again
    EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("chkConcatenate"))->isEnabled());

    // A profile that gives nothing leaves the defaults.
    profileBox->setCurrentText(QStringLiteral("Empty"));
    EXPECT_EQ(dialog.form().baudRate, QStringLiteral("9600"));
    EXPECT_EQ(dialog.port(), QStringLiteral("COM3"));
}

TEST_F(DeviceDialogTest, DefaultsInEditModeKeepTheNameAndReturnToTheDevicesPort)
{
    modemconfig::DeviceForm device;
    device.deviceName = QStringLiteral("Desk");
    device.baudRate = QStringLiteral("57600");
    // Saved with a speed other than the default 9600, so that the reset below has something
    // visible to undo.
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM3"), QString(), writer), std::nullopt);
    DeviceDialog dialog(boxes, prompt, writer, {{QStringLiteral("COM3"), QStringLiteral("Desk")}},
                        QStringLiteral("COM3"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit GSM Device - Manual Settings"));
    EXPECT_EQ(dialog.form().baudRate, QStringLiteral("57600"));
    // Moves the device without saving. The reset must go back to the port it is stored under, not
    // to the one just picked and not to a newly proposed one.
    dialog.setPort(QStringLiteral("COM5"));
    dialog.resetToDefaults();
    EXPECT_EQ(dialog.port(), QStringLiteral("COM3"));
    EXPECT_EQ(dialog.form().deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(dialog.form().baudRate, QStringLiteral("9600"));
}

// A new device is proposed on a port of this machine that no device has,
// never on one that is not there; with none such, on no port, and OK asks
// for one.
TEST_F(DeviceDialogTest, ANewDeviceIsProposedOnlyOnAPortOfThisMachine)
{
    // With no devices the first mapped port is proposed; with COM3 taken it is COM5. With both
    // taken the result is empty although COM1 or COM4, say, have no device, because those are not
    // mapped here.
    const struct {
        QMap<QString, QString> listed;
        const char* proposed; // "" for none
        const char* name;
    } cases[] = {
        {{}, "COM3", "Device_3"},
        {{{QStringLiteral("COM3"), QStringLiteral("Desk")}}, "COM5", "Device_5"},
        {{{QStringLiteral("COM3"), QStringLiteral("Desk")}, {QStringLiteral("COM5"), QStringLiteral("Back")}}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        // The recorder belongs to the fixture and outlives the dialogs of this loop, so it is
        // emptied to keep the count below to this round.
        boxes.shown.clear();
        DeviceDialog dialog(boxes, prompt, writer, c.listed, QString());
        dialog.show();
        // Key presses and the focus check below depend on the dialog being the active window.
        QApplication::setActiveWindow(&dialog);
        EXPECT_EQ(dialog.port(), QLatin1String(c.proposed));
        EXPECT_EQ(dialog.form().deviceName, QLatin1String(c.name));
        // The round without a port is saved under "none", since an empty port would leave the
        // picture's name without an ending.
        saveSnapshot(&dialog, QStringLiteral("modemconfig_device_new_%1")
                                  .arg(*c.proposed ? QLatin1String(c.proposed) : QLatin1String("none")));
        if (*c.proposed)
            continue;
        // Nothing proposed: Enter asks for a port and stores nothing.
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("txtDeviceName"));
        // No name was proposed either, so one is given here; the missing port is then the only
        // thing left to complain about.
        name->setText(QStringLiteral("Spare"));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Please choose the COM Port the device is on."));
        // The focus moves to the port list, so the operator can choose at once after closing the
        // box.
        EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<QComboBox*>(QStringLiteral("dtcCOMPort")));
        EXPECT_TRUE(dialog.isVisible());
        // There is no chosen port to look under, so all sixteen are searched to show that nothing
        // was written.
        for (int p = 1; p <= 16; ++p)
            EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM%1").arg(p)).has_value()) << p;
    }
}

TEST_F(DeviceDialogTest, NoFreePortSaysSoAndOffersNoOk)
{
    // All sixteen ports have a device, mapped or not. This differs from having no mapped port
    // free, where the dialog still opens with OK usable and leaves the port to the operator.
    QMap<QString, QString> all;
    for (int p = 1; p <= 16; ++p)
        all.insert(QStringLiteral("COM%1").arg(p), QStringLiteral("Device_%1").arg(p));
    DeviceDialog dialog(boxes, prompt, writer, all, QString());
    // The box appears while the dialog is being constructed, before show or confirm is called.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Unable to add a new device"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("There are no more COM ports available."));
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->isEnabled());
    EXPECT_EQ(dialog.form().deviceName, QString());
}

} // namespace
} // namespace tessel::test

namespace tessel::test {
namespace {

// At 1280 by 800 the whole dialog fits, OK and Cancel inside it.
TEST_F(DeviceDialogTest, FitsA1280By800Screen)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.show();
    // Lets pending layout and show events run before the sizes are measured.
    QCoreApplication::processEvents();
    EXPECT_LE(dialog.minimumSizeHint().width(), 1280);
    EXPECT_LE(dialog.sizeHint().width(), 1280);
    // A limit of 760 leaves 40 of the screen's 800 pixels over.
    EXPECT_LE(dialog.sizeHint().height(), 760);
    dialog.resize(dialog.sizeHint());
    for (const char* name : {"cmdOK", "cmdCancel"}) {
        auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        // The button's own position is relative to its parent, which need not be the dialog.
        // Mapping its corner into the dialog's coordinates makes the comparison with the dialog's
        // rectangle valid.
        const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog.rect().contains(inDialog)) << name;
    }
    saveSnapshot(&dialog, QStringLiteral("modemconfig_device_new"));
}

// The serial lists offer what the driver opens a port with, and nothing
// else: each choice, made with the keys and stored, gives a line the port
// takes (14400, 28800, 56000 and 4 data bits would stop the device).
TEST_F(DeviceDialogTest, TheSerialListsOfferOnlyWhatTheDriverTakes)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.setPort(QStringLiteral("COM3"));
    saveSnapshot(&dialog, QStringLiteral("modemconfig_device_serial"));
    // The order here fixes the meaning of offered below: 0 is speed, 1 parity, 2 data bits and 3
    // stop bits.
    const char* const lists[] = {"dtcBaudRate", "dtcParity", "dtcDataBits", "dtcStopBits"};
    QStringList offered[4];
    for (int i = 0; i < 4; ++i) {
        auto* list = dialog.findChild<QComboBox*>(QLatin1String(lists[i]));
        ASSERT_NE(list, nullptr) << lists[i];
        list->setFocus();
        pressKey(Qt::Key_Home);
        for (int step = 0; step < list->count(); ++step) {
            // Takes the entry's data rather than its label, since the data is compared with the
            // form the port takes. It is read before the key moves on, so the first entry is not
            // skipped.
            offered[i] << list->currentData().toString();
            pressKey(Qt::Key_Down);
        }
        EXPECT_EQ(offered[i].size(), list->count()) << lists[i];
    }
    for (const char* refused : {"14400", "28800", "56000"})
        EXPECT_FALSE(offered[0].contains(QLatin1String(refused))) << refused;
    EXPECT_TRUE(offered[0].contains(QStringLiteral("115200")));
    EXPECT_EQ(offered[2], (QStringList{"5", "6", "7", "8"}));
    for (const QString& rate : offered[0]) {
        // One field varies while the other three keep accepted values, as in "115200,N,8,1", so a
        // refusal points to the field being tried.
        const QString line = rate + QStringLiteral(",N,8,1");
        EXPECT_TRUE(modemix::ParseLineSettings(line).has_value()) << line.toStdString();
    }
    for (const QString& parity : offered[1])
        EXPECT_TRUE(modemix::ParseLineSettings(QStringLiteral("9600,%1,8,1").arg(parity)).has_value()) << parity.toStdString();
    for (const QString& stop : offered[3])
        EXPECT_TRUE(modemix::ParseLineSettings(QStringLiteral("9600,N,8,") + stop).has_value()) << stop.toStdString();

    // The first of each list, chosen with the keys, is stored as the port takes it.
    for (const char* name : lists) {
        // Home picks the first entry in each of the four lists, so the stored line combines the
        // first choices, with 5 data bits among them.
        dialog.findChild<QComboBox*>(QLatin1String(name))->setFocus();
        pressKey(Qt::Key_Home);
    }
    typeByKeys(dialog.findChild<QLineEdit*>(QStringLiteral("txtDeviceName")), QStringLiteral("Slow line"));
    // The focus is still in the name box, from where Return presses OK.
    pressKey(Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << (boxes.shown.isEmpty() ? "" : boxes.shown.last().text.toStdString());
    const auto stored = modemconfig::loadDevice(QStringLiteral("COM3"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->deviceName, QStringLiteral("Slow line"));
    // The four stored values are joined in the order the line settings are written: speed, parity,
    // data bits, stop bits.
    const QString line = QStringList{stored->baudRate, stored->parity, stored->dataBits, stored->stopBits}.join(u',');
    EXPECT_TRUE(modemix::ParseLineSettings(line).has_value()) << line.toStdString();
    EXPECT_EQ(stored->dataBits, QStringLiteral("5"));
}

// A stored speed the driver cannot use (written by hand, or by an earlier
// version) shows as the default, not as the list's first speed.
TEST_F(DeviceDialogTest, AStoredSpeedTheDriverCannotUseShowsTheDefault)
{
    modemconfig::DeviceForm device;
    device.deviceName = QStringLiteral("Desk");
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM3"), QString(), writer), std::nullopt);
    // Written straight to the store, since the dialog's lists offer neither this speed nor 4 data
    // bits. The save before it supplies the rest of the device; key 3 belongs to COM3.
    ASSERT_TRUE(writer.write(modemix::DeviceKey(3), QStringLiteral("BaudRate"), QStringLiteral("14400")));
    ASSERT_TRUE(writer.write(modemix::DeviceKey(3), QStringLiteral("DataBits"), QStringLiteral("4")));
    DeviceDialog dialog(boxes, prompt, writer, {{QStringLiteral("COM3"), QStringLiteral("Desk")}},
                        QStringLiteral("COM3"));
    // Opening the dialog is enough to show the defaults; nothing has been edited or confirmed yet.
    EXPECT_EQ(dialog.form().baudRate, QStringLiteral("9600"));
    EXPECT_EQ(dialog.form().dataBits, QStringLiteral("8"));
}

// Each digit box holds one digit within its range; its buttons step inside it.
TEST_F(DeviceDialogTest, IndicationDigitsAreClampedAndStepWithinTheirRange)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.show();
    struct Case {
        const char* box;
        int maximum;
    };
    // The ranges start at 0 and end at the number given, so the boxes do not all share one upper
    // limit.
    for (const Case& c : {Case{"txtMI", 3}, Case{"txtMT", 3}, Case{"txtBM", 3}, Case{"txtDS", 2}, Case{"txtBFR", 1}}) {
        SCOPED_TRACE(c.box);
        auto* box = dialog.findChild<QLineEdit*>(QLatin1String(c.box));
        ASSERT_NE(box, nullptr);
        // Drops "txt" to find the buttons that belong to the box: txtMI gives MI, and from that
        // cmdMIUp and cmdMIDown.
        const QString name = QLatin1String(c.box).mid(3);
        auto* up = dialog.findChild<QToolButton*>(QStringLiteral("cmd") + name + QStringLiteral("Up"));
        auto* down = dialog.findChild<QToolButton*>(QStringLiteral("cmd") + name + QStringLiteral("Down"));
        ASSERT_TRUE(up && down);
        // Selecting the old digit makes the typed 7 replace it instead of joining it.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("7"));
        EXPECT_EQ(box->text(), QString::number(c.maximum));
        box->setText(QStringLiteral("12"));
        // Only the first character counts. Clamping the whole number 12 would give 3 in the MI
        // box, not 1.
        EXPECT_EQ(box->text(), QStringLiteral("1"));
        box->setText(QStringLiteral("-1"));
        EXPECT_EQ(box->text(), QStringLiteral("0"));
        box->setText(QString());
        // An emptied box falls back to 0, so the form does not carry an empty digit.
        EXPECT_EQ(box->text(), QStringLiteral("0"));
        down->click();
        EXPECT_EQ(box->text(), QStringLiteral("0"));
        // Five steps are more than the widest range of 0 to 3 needs, so the digit must stop at the
        // maximum and not wrap round to 0.
        for (int i = 0; i < 5; ++i)
            up->click();
        EXPECT_EQ(box->text(), QString::number(c.maximum));
        down->click();
        EXPECT_EQ(box->text(), QString::number(c.maximum - 1));
    }
}

// A stored MI of 7 (that a modem refuses in AT+CNMI) shows and is stored as 3.
TEST_F(DeviceDialogTest, AStoredDigitOutOfRangeIsStoredClamped)
{
    modemconfig::DeviceForm device;
    device.deviceName = QStringLiteral("Desk");
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM3"), QString(), writer), std::nullopt);
    // Written by hand, past what the dialog stores.
    ASSERT_TRUE(writer.write(modemix::DeviceKey(3), QStringLiteral("MI"), QStringLiteral("7")));
    ASSERT_TRUE(writer.write(modemix::DeviceKey(3), QStringLiteral("DS"), QStringLiteral("9")));
    DeviceDialog dialog(boxes, prompt, writer, {{QStringLiteral("COM3"), QStringLiteral("Desk")}},
                        QStringLiteral("COM3"));
    EXPECT_EQ(dialog.form().mi, QStringLiteral("3"));
    // The 9 comes down to 2, not 3: the limit is that of the DS box.
    EXPECT_EQ(dialog.form().ds, QStringLiteral("2"));
    // Confirmed without touching a field, so the clamped digits come from loading alone. The
    // device's own name is in the list passed in and does not count as a duplicate while it is
    // being edited.
    ASSERT_TRUE(dialog.confirm());
    EXPECT_EQ(modemconfig::loadDevice(QStringLiteral("COM3"))->mi, QStringLiteral("3"));
}

TEST_F(DeviceDialogTest, UserInitialisationIsUpperCasedWhereTheCaretIs)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.show();
    auto* init = dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtUserInit"));
    ASSERT_NE(init, nullptr);
    // The text is changed to upper case while it is typed. If that put the caret back at the
    // start, the characters would come out in the wrong order, so both text and position are
    // checked; nine characters put the caret at 9.
    QTest::keyClicks(init, QStringLiteral("at+cmee=1"));
    EXPECT_EQ(init->toPlainText(), QStringLiteral("AT+CMEE=1"));
    EXPECT_EQ(init->textCursor().position(), 9);
    QTextCursor cursor = init->textCursor();
    // Between AT and the plus sign. The z typed here must land as Z at this spot and leave the
    // caret just behind it, at 3, rather than at the end of the text.
    cursor.setPosition(2);
    init->setTextCursor(cursor);
    QTest::keyClicks(init, QStringLiteral("z"));
    EXPECT_EQ(init->toPlainText(), QStringLiteral("ATZ+CMEE=1"));
    EXPECT_EQ(init->textCursor().position(), 3);
    EXPECT_EQ(dialog.form().userInit, QStringLiteral("ATZ+CMEE=1"));
}

// Enter in a box presses OK, the button drawn as the default, which runs
// every check: on a port that is not there, Enter again answers No.
TEST_F(DeviceDialogTest, EnterPressesOkAndItsChecksStillAsk)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("txtDeviceName"));
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->isDefault());
    // The proposed name is selected when the dialog opens, so typing replaces it.
    EXPECT_EQ(name->selectedText(), QStringLiteral("Device_3"));
    boxes.answerYes = false;
    dialog.setPort(QStringLiteral("COM1")); // not mapped here
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].buttons, ui::BoxButtons::YesNoDefaultNo);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM1")).has_value());

    dialog.setPort(QStringLiteral("COM3"));
    // The keypad's Enter key from a different box, where Return was used before. The recorder
    // still answers No, so acceptance also shows that a mapped port raises no question.
    QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("txtSCAddress")), Qt::Key_Enter);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(modemconfig::loadDevice(QStringLiteral("COM3")).has_value());
}

// The profile row shows only when there are profiles to choose.
TEST_F(DeviceDialogTest, TheProfileListShowsOnlyWithProfiles)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    // A child counts as visible only while its window is shown, so without this the checks on the
    // list would say nothing.
    dialog.show();
    auto* profiles = dialog.findChild<QComboBox*>(QStringLiteral("dtcProfiles"));
    ASSERT_NE(profiles, nullptr);
    EXPECT_FALSE(profiles->isVisible());
    // The dialog is already open here: the row has to appear, and disappear again below, when the
    // profiles change and not only at construction.
    dialog.setProfiles(*modemconfig::readProfiles(QStringLiteral("[Siemens MC35]\r\nBaudRate=19200\r\n")));
    EXPECT_TRUE(profiles->isVisible());
    dialog.setProfiles({});
    EXPECT_FALSE(profiles->isVisible());
}

// Lines typed one below the other are stored with CR LF between them, as
// the driver splits them into commands; a value stored by the setting tool
// and left alone is stored again as it was, and one stored with bare line
// feeds is stored as the lines it shows.
TEST_F(DeviceDialogTest, InitialisationLinesAreStoredAsTheDriverReadsThem)
{
    {
        DeviceDialog dialog(boxes, prompt, writer, {}, QString());
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        dialog.setPort(QStringLiteral("COM3"));
        typeByKeys(dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtUserInit")), QStringLiteral("at+csq"));
        // In this box Return starts a new line and does not press OK, which is why OK is clicked
        // with the mouse below.
        pressKey(Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ati"));
        saveSnapshot(&dialog, QStringLiteral("modemconfig_device_userinit"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << (boxes.shown.isEmpty() ? "" : boxes.shown.last().text.toStdString());
    }
    const QString typed = modemconfig::loadDevice(QStringLiteral("COM3"))->userInit;
    EXPECT_EQ(typed, QStringLiteral("AT+CSQ\r\nATI"));
    // Splits the stored text at CR LF and puts the pieces through the driver's own check, where an
    // empty answer means there is no problem with the line.
    for (const QString& line : typed.split(QStringLiteral("\r\n")))
        EXPECT_EQ(modemix::InitLineProblem(line), QString()) << line.toStdString();

    // The first value keeps its lower-case line, although typing it would raise it. The second
    // keeps its blank line and its trailing line end. Only the third changes, its bare LF becoming
    // CR LF.
    const struct {
        const char* stored;
        const char* after;
    } cases[] = {
        {"AT+CSCS=\"GSM\"\r\nat+cmee=1", "AT+CSCS=\"GSM\"\r\nat+cmee=1"},
        {"ATI\r\n\r\nAT+CSQ\r\n", "ATI\r\n\r\nAT+CSQ\r\n"},
        {"AT+CSQ\nATI", "AT+CSQ\r\nATI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Replaces this one value and leaves the rest of the device as the dialog above stored it,
        // so the edit dialog has a complete device to load.
        ASSERT_TRUE(writer.write(modemix::DeviceKey(3), QStringLiteral("UserInit"), QLatin1String(c.stored)));
        DeviceDialog dialog(boxes, prompt, writer, {{QStringLiteral("COM3"), QStringLiteral("Device_1")}},
                            QStringLiteral("COM3"));
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << (boxes.shown.isEmpty() ? "" : boxes.shown.last().text.toStdString());
        EXPECT_EQ(modemconfig::loadDevice(QStringLiteral("COM3"))->userInit, QLatin1String(c.after));
    }
}

// A line that would restart the modem or turn its radio off in its set-up
// is refused by name, the focus back in the lines, and nothing is stored.
TEST_F(DeviceDialogTest, AnInitialisationLineThatRestartsTheModemIsRefused)
{
    // A restart, a command hidden behind another on the same line, and a further mode of the same
    // command. The second shows that looking only at the start of a line is not enough.
    for (const char* line : {"at+cfun=1,1", "AT+CSQ;+CFUN=0", "AT+CFUN=4"}) {
        SCOPED_TRACE(line);
        boxes.shown.clear();
        DeviceDialog dialog(boxes, prompt, writer, {}, QString());
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        dialog.setPort(QStringLiteral("COM3"));
        auto* init = dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtUserInit"));
        // A harmless first line, so the check has to go past it and the message has to quote the
        // second line alone.
        typeByKeys(init, QStringLiteral("ATI"));
        pressKey(Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QLatin1String(line));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        ASSERT_EQ(boxes.shown.size(), 1);
        // The quoted line is in upper case because the box raised it while it was typed:
        // at+cfun=1,1 is reported as AT+CFUN=1,1.
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The modem driver does not send the initialisation string '%1': "
                                                      "it would restart the modem or turn its radio off in the middle "
                                                      "of its set-up.")
                                           .arg(QString::fromLatin1(line).toUpper()));
        EXPECT_EQ(QApplication::focusWidget(), init);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM3")).has_value());
        if (QLatin1String(line) == QLatin1String("at+cfun=1,1")) {
            saveSnapshot(&dialog, QStringLiteral("modemconfig_device_userinit_restart"));
        }
    }
}

// The Memory lists offer the storages a modem keeps messages in, not its
// phone books; each chosen by keys is stored, and an empty storage before
// a set one is refused.
TEST_F(DeviceDialogTest, TheMemoryListsOfferTheMessageStorages)
{
    DeviceDialog dialog(boxes, prompt, writer, {}, QString());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.setPort(QStringLiteral("COM3"));
    saveSnapshot(&dialog, QStringLiteral("modemconfig_device_memories"));
    QStringList offered;
    auto* first = dialog.findChild<QComboBox*>(QStringLiteral("dtcMemory1"));
    ASSERT_NE(first, nullptr);
    first->setFocus();
    // The box also takes typed text, where Home would move the caret instead of choosing an entry.
    // As many Up presses as there are entries reach the first one from wherever the list stands.
    for (int step = 0; step < first->count(); ++step)
        pressKey(Qt::Key_Up);
    for (int step = 0; step < first->count(); ++step) {
        offered << first->currentText();
        pressKey(Qt::Key_Down);
    }
    EXPECT_EQ(offered, (QStringList{"SM", "ME", "MT", "BM", "SR", "TA"}));
    for (const char* name : {"dtcMemory2", "dtcMemory3"})
        EXPECT_EQ(dialog.findChild<QComboBox*>(QLatin1String(name))->count(), first->count()) << name;

    // Memory2 emptied by keys before a Memory3 typed.
    typeByKeys(dialog.findChild<QComboBox*>(QStringLiteral("dtcMemory3")), QStringLiteral("sr"));
    auto* second = dialog.findChild<QComboBox*>(QStringLiteral("dtcMemory2"));
    typeByKeys(second, QString());
    pressKey(Qt::Key_Delete);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Memory2 cannot be empty while Memory3 is set: the modem would take "
                                                  "Memory3's storage as Memory2's"));
    // A list that takes typed text gives the focus to the edit field inside it, so either the list
    // or something within it may hold the focus.
    EXPECT_TRUE(second->isAncestorOf(QApplication::focusWidget()) || second->hasFocus());
    EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM3")).has_value());

    // Filling the gap in the same dialog is enough for OK to succeed; Memory3 kept its value
    // through the refusal.
    typeByKeys(second, QStringLiteral("me"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.last().text.toStdString();
    const auto stored = modemconfig::loadDevice(QStringLiteral("COM3"));
    EXPECT_EQ(stored->memory2, QStringLiteral("ME"));
    EXPECT_EQ(stored->memory3, QStringLiteral("SR"));
}

} // namespace
} // namespace tessel::test
