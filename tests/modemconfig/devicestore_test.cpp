// A device's settings go to its port's key, read back through the driver's
// own loader; a move deletes the old port only after the new one is in place.
#include "modemconfig/devicestore.h"
#include "common/settings/reglib.h"
#include "modemix/settings/modxkeys.h"
#include "storedvalues.h"
#include "support/testenv.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QVariant>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::DeviceForm;

// Fails every write from the given one on.
class FailingWriter : public modemconfig::StoreWriter {
public:
    // Counts from 1: failFrom 1 refuses the very first write, 12 lets eleven through.
    explicit FailingWriter(int failFrom) : failFrom_(failFrom) {}
    bool write(const QString& key, const QString& name, const QString& value) override
    {
        // The counter goes up before the comparison and is never reset, so once one write is
        // refused all later ones are too. A refused write stops at the && and does not reach the
        // store.
        return ++writes_ < failFrom_ && StoreWriter::write(key, name, value);
    }

private:
    int failFrom_;
    int writes_ = 0;
};

// The values are ones a careless store would damage: spaces around the name, and quotes, a
// semicolon and a comma in the initialisation text. Fields not set here keep the defaults of
// DeviceForm.
DeviceForm sampleDevice()
{
    DeviceForm f;
    f.deviceName = QStringLiteral("  Front desk ");
    f.pin = QStringLiteral("97531864");
    f.userInit = QStringLiteral("AT+CSCS=\"GSM\";+CNMI=2,1");
    f.scAddress = QStringLiteral("+447785016005");
    f.direction = QStringLiteral("2");
    f.mode = QStringLiteral("1");
    f.encoding = QStringLiteral("2");
    f.memory2 = QStringLiteral("ME");
    f.handshaking = QStringLiteral("2");
    return f;
}

TEST(DeviceStore, RoundTripsThroughTheDriversLoaderWithThePinEnciphered)
{
    TempHome home;
    modemconfig::StoreWriter writer;
    const DeviceForm device = sampleDevice();
    // The third argument is the port the device was on before, empty for a new device. A result of
    // nullopt means saved; otherwise it holds the error text.
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM3"), QString(), writer), std::nullopt);
    const auto loaded = modemconfig::loadDevice(QStringLiteral("COM3"));
    ASSERT_TRUE(loaded.has_value());
    // Compares the whole form, so the PIN must come back deciphered to 97531864.
    EXPECT_EQ(*loaded, device);

    const QString key = modemix::DeviceKey(3);
    const QString stored = raw(key, QStringLiteral("PIN"));
    EXPECT_NE(stored, device.pin);
    // The + asks for at least one hex digit, so an empty stored value would fail here as well.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]+$")).match(stored).hasMatch()) << stored.toStdString();
    EXPECT_EQ(raw(key, QStringLiteral("Direction")), QStringLiteral("2"));
    // Reads the value without the loader, which shows that the spaces are in the store itself.
    EXPECT_EQ(raw(key, QStringLiteral("DeviceName")), QStringLiteral("  Front desk "));
    // Nowhere in the store's files does the PIN appear in clear.
    QDirIterator files(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("97531864")) << f.fileName().toStdString();
    }

    // An empty PIN is an empty value.
    DeviceForm noPin = device;
    // The old and the new port are both COM3 in the save below, so this is a change in place and
    // must not delete the key as a move would.
    noPin.pin.clear();
    ASSERT_EQ(modemconfig::saveDevice(noPin, QStringLiteral("COM3"), QStringLiteral("COM3"), writer), std::nullopt);
    // A null QString equals an empty one, while an absent value reads as <missing>. So this holds
    // only if the value is there and empty.
    EXPECT_EQ(raw(key, QStringLiteral("PIN")), QString());
}

TEST(DeviceStore, MovingToAnotherPortLeavesOnlyTheNewPort)
{
    TempHome home;
    modemconfig::StoreWriter writer;
    const DeviceForm device = sampleDevice();
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM3"), QString(), writer), std::nullopt);
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM5"), QStringLiteral("COM3"), writer), std::nullopt);
    EXPECT_FALSE(modemconfig::loadDevice(QStringLiteral("COM3")).has_value());
    EXPECT_EQ(modemconfig::loadDevice(QStringLiteral("COM5")), device);
    // Looks beneath the loader: the value itself must be gone, not just a device that no longer
    // loads.
    EXPECT_EQ(raw(modemix::DeviceKey(3), QStringLiteral("DeviceName")), QStringLiteral("<missing>"));
}

TEST(DeviceStore, AStoreThatFailsMidMoveKeepsTheOldPort)
{
    TempHome home;
    modemconfig::StoreWriter good;
    const DeviceForm device = sampleDevice();
    ASSERT_EQ(modemconfig::saveDevice(device, QStringLiteral("COM3"), QString(), good), std::nullopt);
    // Writes 1 to 11 succeed and the 12th, the PIN, is refused. Adding or reordering fields in
    // saveDevice shifts this number, and the check on the error text below then shows it.
    FailingWriter failing(12); // the PIN and everything after it
    const auto failed = modemconfig::saveDevice(device, QStringLiteral("COM5"), QStringLiteral("COM3"), failing);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->contains(QLatin1String("PIN"))) << failed->toStdString();
    // Eleven values had already gone to COM5 when the move stopped. Only the old port is checked,
    // since it must still load complete.
    EXPECT_EQ(modemconfig::loadDevice(QStringLiteral("COM3")), device);
}

TEST(DeviceStore, RefusesAPortOutsideTheRange)
{
    TempHome home;
    modemconfig::StoreWriter writer;
    // COM0 and COM17 have the right form but a number that is refused, LPT1 has another prefix,
    // and the empty string names no port. Here a returned value is the error, so has_value means
    // refused.
    for (const char* port : {"COM0", "COM17", "LPT1", ""})
        EXPECT_TRUE(modemconfig::saveDevice(sampleDevice(), QLatin1String(port), QString(), writer).has_value()) << port;
}

} // namespace
} // namespace tessel::test
