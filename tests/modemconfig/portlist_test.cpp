// The port list: COMn names mapped to the serial devices present.
#include "modemconfig/portlist.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Creates an empty ordinary file. The listing therefore has to go by name and place, since none of
// these are real devices.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(PortList, ListsTheSerialDevicesPresent)
{
    TempHome home;
    const QDir dev(home.path());
    ASSERT_TRUE(dev.mkpath(QStringLiteral("serial/by-id")));
    // Two of these, "tty1" and "null", must not be listed. They are in the folder to show that not
    // every entry counts as a serial port.
    for (const char* name : {"ttyS0", "ttyUSB1", "ttyACM0", "tty1", "null", "serial/by-id/usb-Modem_0001-if00"})
        touch(dev.filePath(QLatin1String(name)));
    // The order is part of the check: the paths come back sorted, with the by-id entry first.
    EXPECT_EQ(modemconfig::presentSerialDevices(home.path()),
              (QStringList{dev.filePath(QStringLiteral("serial/by-id/usb-Modem_0001-if00")),
                           dev.filePath(QStringLiteral("ttyACM0")), dev.filePath(QStringLiteral("ttyS0")),
                           dev.filePath(QStringLiteral("ttyUSB1"))}));
}

TEST(PortList, AddsAMappingOnlyForAFreePortAndAPresentDevice)
{
    TempHome home;
    // The devices present are passed in, so the test does not depend on the machine's own
    // hardware.
    const QStringList present{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")};
    EXPECT_EQ(modemconfig::addPortMapping(QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0"), present), std::nullopt);
    struct Bad {
        const char* port;
        const char* device;
    };
    // COM3 was mapped just above, COM17 and COM0 are out of range, and "COM4;" is malformed. The
    // last two use a free port, so only the device can be the reason for refusal.
    for (const Bad& bad : {Bad{"COM3", "/dev/ttyUSB1"}, Bad{"COM17", "/dev/ttyUSB1"}, Bad{"COM0", "/dev/ttyUSB1"},
                           Bad{"COM4;", "/dev/ttyUSB1"}, Bad{"COM4", "/dev/ttyUSB9"}, Bad{"COM4", "../etc/passwd"}}) {
        const auto refused = modemconfig::addPortMapping(QLatin1String(bad.port), QLatin1String(bad.device), present);
        EXPECT_TRUE(refused.has_value()) << bad.port << " " << bad.device;
    }
    EXPECT_EQ(modemconfig::mappedPorts(),
              (QList<modemconfig::PortMapping>{{QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0")}}));
}

} // namespace
} // namespace tessel::test
