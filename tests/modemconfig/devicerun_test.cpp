// What the device window stores, run by the modem driver against the
// simulated modem: the operator's initialisation lines reach the modem.
#include "common/settings/reglib.h"
#include "modemconfig/devicedialog.h"
#include "modemix/driver/enginefixture.h"
#include "modemix/settings/modxkeys.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::DeviceDialog;

// Joins the GUI test home and the recorded message boxes to the engine fixture, so one test can
// follow a value from key presses through the store to the commands the simulated modem receives.
class DeviceRun : public modemix::test::EngineTest {
protected:
    GuiHome home;
    RecordingBoxes boxes;
    modemconfig::StoreWriter writer;
    // Answers any PIN request with no value, so a prompt could not block the test.
    modemconfig::PinPrompt prompt = [](QWidget*) { return std::optional<QString>(); };
};

TEST_F(DeviceRun, TypedInitialisationLinesReachTheModem)
{
    // COM3 is only a name in the port map; this entry points it at the port the simulator opened.
    RegLib().WriteRegValue(RegHive::LocalMachine, modemix::PortMapKey(), QStringLiteral("COM3"), RegValueType::String,
                           sim.portName());
    {
        DeviceDialog dialog(boxes, prompt, writer, {}, QString());
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        dialog.setPort(QStringLiteral("COM3"));
        typeByKeys(dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtUserInit")), QStringLiteral("at+csq"));
        pressKey(Qt::Key_Return);
        // Sent to whichever widget has the focus after Return. Had Return left the text box or
        // pressed a default button, the second line would not end up in the stored text.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ati"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << (boxes.shown.isEmpty() ? "" : boxes.shown.last().text.toStdString());
    }
    // Read back from the store after the dialog has been destroyed, so nothing below depends on
    // what the window still held.
    const std::optional<modemconfig::DeviceForm> stored = modemconfig::loadDevice(QStringLiteral("COM3"));
    ASSERT_TRUE(stored.has_value());
    // Only the initialisation text and the three memories are carried over; the engine takes its
    // other settings from the fixture.
    MakeEngine([&](modemix::GSMDeviceSettings& d, modemix::GlobalDvcSettings&) {
        d.SetUserInit(stored->userInit);
        d.SetMemory1(stored->memory1);
        d.SetMemory2(stored->memory2);
        d.SetMemory3(stored->memory3);
    });
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    const QList<QByteArray> sent = Commands();
    // Typed as at+csq, expected as AT+CSQ: the lines reach the modem in capitals, and each as a
    // command of its own.
    EXPECT_TRUE(sent.contains("AT+CSQ")) << sent.join(' ').toStdString();
    EXPECT_TRUE(sent.contains("ATI")) << sent.join(' ').toStdString();
    EXPECT_TRUE(events.LinesWith("User init string").isEmpty()) << events.AllText().toStdString();
}

} // namespace
} // namespace tessel::test
