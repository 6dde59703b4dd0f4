// The serial ports window: COMn names and the devices they stand for, and a
// new mapping only to a serial device this machine has.
#include "common/settings/reglib.h"
#include "modemconfig/portlist.h"
#include "modemconfig/portmapdialog.h"
#include "modemix/settings/modxkeys.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

TEST(PortMapDialog, AddsAMappingToAPresentDeviceAndRefusesOthersWithTheReason)
{
    GuiHome home;
    QTemporaryDir dev;
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS1"})
        QFile(dev.filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    const QString usb = dev.filePath(QStringLiteral("ttyUSB0"));
    const QString acm = dev.filePath(QStringLiteral("ttyACM0"));
    RegLib().WriteRegValue(RegHive::LocalMachine, modemix::PortMapKey(), QStringLiteral("COM2"), RegValueType::String,
                           usb);
    RecordingBoxes boxes;
    modemconfig::PortMapDialog dialog(boxes, dev.path());
    dialog.show();
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("lstPorts"));
    auto* ports = dialog.findChild<QComboBox*>(QStringLiteral("cmbPort"));
    auto* devices = dialog.findChild<QComboBox*>(QStringLiteral("cmbDevice"));
    ASSERT_TRUE(list && ports && devices);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), usb);
    EXPECT_EQ(ports->findText(QStringLiteral("COM2")), -1);
    EXPECT_EQ(devices->count(), 3);

    ports->setCurrentText(QStringLiteral("COM3"));
    devices->setCurrentText(acm);
    dialog.findChild<QPushButton*>(QStringLiteral("cmdAddMapping"))->click();
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(modemconfig::mappedPorts().last(), (modemconfig::PortMapping{QStringLiteral("COM3"), acm}));
    saveSnapshot(&dialog, QStringLiteral("modemconfig_ports"));

    EXPECT_FALSE(dialog.addMapping(QStringLiteral("COM4"), QStringLiteral("/dev/ttyUSB9")));
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Cannot add the port"));
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("The serial device /dev/ttyUSB9 is not present on this machine."));
    EXPECT_FALSE(dialog.addMapping(QStringLiteral("COM4"), usb));
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("COM2 stands for %1 already.").arg(usb));
    EXPECT_FALSE(dialog.addMapping(QStringLiteral("COM3"), dev.filePath(QStringLiteral("ttyS1"))));
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

// Enter while a mapping is being chosen adds it (or says what is missing)
// and the window stays open: Close, its default button, would lose it. The
// keys go where a real keystroke goes, to the focused widget: the editable
// combo box itself, not its inner line edit.
TEST(PortMapDialog, EnterInTheDeviceOrPortBoxAddsTheMappingAndKeepsTheWindow)
{
    GuiHome home;
    QTemporaryDir dev;
    for (const char* name : {"ttyUSB0", "ttyACM0"})
        QFile(dev.filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    RecordingBoxes boxes;
    modemconfig::PortMapDialog dialog(boxes, dev.path());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* ports = dialog.findChild<QComboBox*>(QStringLiteral("cmbPort"));
    auto* devices = dialog.findChild<QComboBox*>(QStringLiteral("cmbDevice"));
    ASSERT_TRUE(ports && devices);

    ports->setCurrentText(QStringLiteral("COM3"));
    devices->setCurrentText(QString());
    devices->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), devices) << "the operator's keys go to the combo box";
    QTest::keyClicks(QApplication::focusWidget(), dev.filePath(QStringLiteral("ttyUSB0")));
    EXPECT_EQ(devices->currentText(), dev.filePath(QStringLiteral("ttyUSB0")));
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    ASSERT_EQ(modemconfig::mappedPorts().size(), 1);
    EXPECT_EQ(modemconfig::mappedPorts()[0],
              (modemconfig::PortMapping{QStringLiteral("COM3"), dev.filePath(QStringLiteral("ttyUSB0"))}));

    // In the port box, with the device chosen beside it; Enter of the keypad.
    ports->setCurrentText(QStringLiteral("COM4"));
    devices->setCurrentText(dev.filePath(QStringLiteral("ttyACM0")));
    ports->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), ports);
    pressKey(Qt::Key_Enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(modemconfig::mappedPorts().size(), 2);

    // With no device, Enter says what is missing and the focus goes there.
    devices->setCurrentText(QString());
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Cannot add the port"));
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("Please choose the serial device")))
        << boxes.shown[0].text.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), devices);
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Enter in the emptied device box";
    EXPECT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(modemconfig::mappedPorts().size(), 2);
}

} // namespace
} // namespace tessel::test
