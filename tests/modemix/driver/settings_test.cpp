/*
 * Checks how stored texts become the driver's settings, and which texts the driver's checks accept
 * as numbers or as parts of modem commands. The loading tests make a TempHome, write keys into it
 * with WriteGlobal or WriteDevice, run the loader and compare what the getters return. The home
 * has to exist before the first write or load, and a new one per test keeps keys from carrying
 * over. The last three tests need no stored keys: they call the setters, the number conversion and
 * the text checks directly.
 */
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "modemix/settings/commandvalues.h"
#include "modemix/settings/settingsloader.h"
#include "modemix/settings/wholenumber.h"
#include "modemtesting.h"
#include "platform/com/comerror.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <array>

using namespace tessel;
using namespace tessel::modemix;
using namespace tessel::modemix::test;

namespace {

TEST(ModemSettings, GlobalDefaultsWithoutAnyKey)
{
    tessel::test::TempHome home;
    GlobalDvcSettings g;
    LoadGlobalSettings(g);
    EXPECT_EQ(g.CommsMode(), 0);
    EXPECT_EQ(g.AutoBaudRate(), "9600");
    EXPECT_EQ(g.AutoParity(), "N");
    EXPECT_EQ(g.AutoDataBits(), "8");
    EXPECT_EQ(g.AutoStopBits(), "1");
    EXPECT_EQ(g.AutoHandshaking(), "1");
    EXPECT_EQ(g.TimeOut(), 20);
    EXPECT_EQ(g.StateChkInterval(), 1);
    EXPECT_EQ(g.Retries(), 3);
    EXPECT_EQ(g.BatteryLevelCheck(), 0);
    EXPECT_EQ(g.ChargerCheck(), 0);
    EXPECT_EQ(g.DSRCheck(), 0);
    EXPECT_EQ(g.COMPortLogging(), 0);

    // An empty port name asks for the devices of the stored ports. Slot 0 of the list is a null
    // pointer and devices start at 1, so the size is one more than the number of devices, here 1
    // for none.
    DeviceSettingsList devices;
    LoadDeviceSettings(devices, QString());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], nullptr);
}

// A missing key and a bad value end differently: StateChkInterval has no key and gets its default
// 1, while TimeOut and Retries have unusable texts and keep the 0 of a new object, not their
// defaults 20 and 3. 70000 is refused, not cut to 16 bits, and blanks around a number are ignored.
TEST(ModemSettings, GlobalValuesAsStoredAndBadNumbersLeaveTheProperty)
{
    tessel::test::TempHome home;
    WriteGlobal("CommsMode", "1");
    WriteGlobal("AutoHandshaking", "3");
    WriteGlobal("TimeOut", "abc");        // no number: stays at a new object's 0
    WriteGlobal("Retries", "70000");      // out of the 16-bit range
    WriteGlobal("COMPortLogging", " 1 ");
    GlobalDvcSettings g;
    LoadGlobalSettings(g);
    EXPECT_EQ(g.CommsMode(), 1);
    EXPECT_EQ(g.AutoHandshaking(), "3");
    EXPECT_EQ(g.TimeOut(), 0);
    EXPECT_EQ(g.Retries(), 0);
    EXPECT_EQ(g.COMPortLogging(), 1);
    EXPECT_EQ(g.StateChkInterval(), 1);
}

TEST(ModemSettings, DeviceWithOnlyANameGetsEveryDefault)
{
    tessel::test::TempHome home;
    WriteDevice(4, {{"DeviceName", "Front desk"}});
    DeviceSettingsList devices;
    LoadDeviceSettings(devices, QString());
    // The index is a position in the list, not the port number: the device of port 4 is at 1, and
    // its COMPort, "COM4", tells where it belongs.
    ASSERT_EQ(devices.size(), 2u);
    const GSMDeviceSettings& d = *devices[1];
    EXPECT_EQ(d.DeviceName(), "Front desk");
    EXPECT_EQ(d.COMPort(), "COM4");
    EXPECT_EQ(d.Enabled(), 1);
    EXPECT_EQ(d.BaudRate(), "9600");
    EXPECT_EQ(d.Parity(), "N");
    EXPECT_EQ(d.DataBits(), "8");
    EXPECT_EQ(d.StopBits(), "1");
    EXPECT_EQ(d.Handshaking(), 1);
    EXPECT_EQ(d.TransmitPacing(), 1);
    EXPECT_EQ(d.SendDelay(), 0);
    EXPECT_EQ(d.Mode(), 0);
    EXPECT_EQ(d.Encoding(), 0);
    EXPECT_EQ(d.Direction(), "4");
    EXPECT_EQ(d.LocalNW(), 0);
    EXPECT_EQ(d.Concatenate(), "0");
    EXPECT_EQ(d.MaxSegments(), "2");
    EXPECT_EQ(d.MI(), 2);
    EXPECT_EQ(d.MT(), 1);
    EXPECT_EQ(d.BM(), 0);
    EXPECT_EQ(d.DS(), 0);
    EXPECT_EQ(d.BFR(), 0);
    EXPECT_EQ(d.Memory1(), "SM");
    EXPECT_EQ(d.Memory2(), "");
    EXPECT_EQ(d.Memory3(), "");
    EXPECT_EQ(d.UserInit(), "");
    EXPECT_EQ(d.SCAddress(), "");
    EXPECT_EQ(d.PIN(), "");
    EXPECT_EQ(d.FlushMemory(), 0);
}

TEST(ModemSettings, StoredTextsAndNumbersAsTheLoaderReadsThem)
{
    tessel::test::TempHome home;
    // MaxSegments is a text property but passes through a number on its way: "x" ends as "0", and
    // "02" of the second device as "2".
    WriteDevice(2, {{"DeviceName", "A"}, {"TransmitPacing", ""}, {"MaxSegments", "x"}, {"Direction", "2"},
                    {"Enabled", "0"}, {"LocalNetwork", "1"}, {"Concatenate", "1"}});
    WriteDevice(6, {{"DeviceName", "B"}, {"MaxSegments", "02"}});
    DeviceSettingsList devices;
    LoadDeviceSettings(devices, QString());
    ASSERT_EQ(devices.size(), 3u);
    const GSMDeviceSettings& a = *devices[1];
    EXPECT_EQ(a.TransmitPacing(), 0) << "empty text is no number: a new object's 0, not the default";
    EXPECT_EQ(a.MaxSegments(), "0");
    EXPECT_EQ(a.Direction(), "2");
    EXPECT_EQ(a.Enabled(), 0) << "a disabled device is still listed";
    EXPECT_EQ(a.LocalNW(), 1);
    EXPECT_EQ(a.Concatenate(), "1");
    EXPECT_EQ(devices[2]->MaxSegments(), "2");
}

// The indication digits go to the modem as the driver reads them: a stored
// value beyond the range AT+CNMI takes (written by hand) gets its default,
// never its nearest end (MT held to 0 would turn the notices off), and is
// named to the driver. The windows have it held to its range.
TEST(ModemSettings, IndicationDigitsOutOfRangeGetTheirDefaults)
{
    tessel::test::TempHome home;
    // MT, DS and BFR are one above their top values 3, 2 and 1 here, and the second device is
    // below 0 throughout. The third and fourth hold the exact ends of each range, which must be
    // accepted.
    WriteDevice(1, {{"DeviceName", "High"}, {"MI", "9"}, {"MT", "4"}, {"BM", "7"}, {"DS", "3"}, {"BFR", "2"}});
    WriteDevice(2, {{"DeviceName", "Low"}, {"MI", "-1"}, {"MT", "-2"}, {"BM", "-3"}, {"DS", "-1"}, {"BFR", "-1"}});
    WriteDevice(3, {{"DeviceName", "Top"}, {"MI", "3"}, {"MT", "3"}, {"BM", "3"}, {"DS", "2"}, {"BFR", "1"}});
    WriteDevice(4, {{"DeviceName", "Bottom"}, {"MI", "0"}, {"MT", "0"}, {"BM", "0"}, {"DS", "0"}, {"BFR", "0"}});
    DeviceSettingsList devices;
    QList<OutOfRangeSetting> outOfRange;
    LoadDeviceSettings(devices, QString(), &outOfRange);
    ASSERT_EQ(devices.size(), 5u);
    // The order is MI, MT, BM, DS, BFR. Both out-of-range devices come to the same defaults; the
    // other two keep their stored values.
    const std::array<int, 5> expected[] = {{2, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {3, 3, 3, 2, 1}, {0, 0, 0, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        const GSMDeviceSettings& d = *devices[i + 1];
        EXPECT_EQ((std::array<int, 5>{d.MI(), d.MT(), d.BM(), d.DS(), d.BFR()}), expected[i]) << d.DeviceName().toStdString();
    }
    // Each report is flattened to port\name=stored>used, so MT stored as 4 and replaced by 1 reads
    // COM1\MT=4>1. COM3 and COM4 must not appear, since values at the ends of a range are in
    // range.
    QStringList named;
    for (const OutOfRangeSetting& s : std::as_const(outOfRange))
        named.append(s.port + u'\\' + s.name + u'=' + s.value + u'>' + QString::number(s.used));
    EXPECT_EQ(named, (QStringList{"COM1\\MI=9>2", "COM1\\MT=4>1", "COM1\\BM=7>0", "COM1\\DS=3>0", "COM1\\BFR=2>0",
                                  "COM2\\MI=-1>2", "COM2\\MT=-2>1", "COM2\\BM=-3>0", "COM2\\DS=-1>0",
                                  "COM2\\BFR=-1>0"}));

    // Without the list for reports the loader holds values to the nearest end instead: MI 9
    // becomes 3 and MI -1 becomes 0. The size is 5 again, so a second load into the same list
    // replaces the devices and does not add to them.
    LoadDeviceSettings(devices, QString());
    ASSERT_EQ(devices.size(), 5u);
    EXPECT_EQ((std::array<int, 5>{devices[1]->MI(), devices[1]->MT(), devices[1]->BM(), devices[1]->DS(), devices[1]->BFR()}),
              (std::array<int, 5>{3, 3, 3, 2, 1}));
    EXPECT_EQ((std::array<int, 5>{devices[2]->MI(), devices[2]->MT(), devices[2]->BM(), devices[2]->DS(), devices[2]->BFR()}),
              (std::array<int, 5>{0, 0, 0, 0, 0}));
}

// A baud rate alone does not make a device: port 3 is left out for its empty name. Port 17 has a
// name but is not part of the list of stored ports either; it is found only when asked for by
// name, as the next test does.
TEST(ModemSettings, PortsWithoutANameHaveNoDevice)
{
    tessel::test::TempHome home;
    WriteDevice(3, {{"DeviceName", ""}, {"BaudRate", "19200"}});
    WriteDevice(5, {{"DeviceName", "Five"}});
    WriteDevice(17, {{"DeviceName", "Seventeen"}});
    DeviceSettingsList devices;
    LoadDeviceSettings(devices, QString());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]->COMPort(), "COM5");
}

TEST(ModemSettings, OnePortByItsName)
{
    tessel::test::TempHome home;
    WriteDevice(3, {{"DeviceName", "Three"}});
    WriteDevice(17, {{"DeviceName", "Seventeen"}});
    const struct {
        const char* port;
        // The number in the name counts, not its spelling, so "COM03" finds COM3. No digits, a
        // port without settings and a number too large for an int find nothing and raise no error.
        const char* found; // empty: no device
    } cases[] = {{"COM17", "COM17"}, {"COM03", "COM3"}, {"COM3", "COM3"}, {"COM", ""}, {"COM4", ""},
                 {"COM99999999999", ""}};
    for (const auto& c : cases) {
        DeviceSettingsList devices;
        LoadDeviceSettings(devices, QLatin1String(c.port));
        // Not found means that the list holds just its null slot 0.
        if (*c.found == 0) {
            EXPECT_EQ(devices.size(), 1u) << c.port;
        } else {
            ASSERT_EQ(devices.size(), 2u) << c.port;
            EXPECT_EQ(devices[1]->COMPort(), QLatin1String(c.found)) << c.port;
        }
    }
}

TEST(ModemSettings, PinIsDecipheredWithTheStorageKey)
{
    tessel::test::TempHome home;
    const QString cipher = modCryptoFunctions::EncryptString("4711", cryptosettings::StorageKey());
    ASSERT_FALSE(cipher.isEmpty());
    // Shows that the stored text differs from the PIN. Otherwise a loader that passed the text
    // through unchanged would meet the expectation below as well.
    ASSERT_NE(cipher, "4711");
    WriteDevice(1, {{"DeviceName", "Enciphered"}, {"PIN", cipher}});
    DeviceSettingsList devices;
    LoadDeviceSettings(devices, QString());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]->PIN(), "4711");
}

// A refused text must leave the property as it was: MaxSegments stays at the "3" set before, and
// Concatenate at the "0" of a new object.
TEST(ModemSettings, SegmentValuesRefuseTextThatIsNoNumber)
{
    GSMDeviceSettings d;
    d.SetMaxSegments("3");
    EXPECT_THROW(d.SetMaxSegments("three"), ComError);
    EXPECT_THROW(d.SetConcatenate(""), ComError);
    EXPECT_EQ(d.MaxSegments(), "3");
    EXPECT_EQ(d.Concatenate(), "0");
}

TEST(ModemSettings, WholeNumbers)
{
    // An empty value stands for a refused text. Blanks around the number and a sign are accepted,
    // but a sign alone, a fraction or trailing letters are not. 32767 and -32768 are the ends of
    // the 16-bit range; 32768 and the twenty-digit number must be refused and not wrap round.
    const struct {
        const char* text;
        std::optional<qint16> value;
    } cases[] = {{"12", 12},       {" 7 ", 7},      {"-3", -3},         {"+5", 5},        {"32767", 32767},
                 {"-32768", -32768}, {"32768", {}},   {"", {}},           {"1.5", {}},      {"x", {}},
                 {"-", {}},        {"12a", {}},     {"99999999999999999999", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(ToInt16(QLatin1String(c.text)), c.value) << c.text;
}

TEST(ModemSettings, ValuesThatGoIntoCommands)
{
    // The four checks are independent. A PIN has 4 to 8 digits, a storage name here is two letters
    // in either case, and a service centre is digits with an optional leading plus. A command line
    // may hold quotes but must not be empty or contain CR, 0x1A or 0x1B: CR ends an AT command, so
    // "AT\rATZ" would be two, while 0x1A and 0x1B end or cancel the text entry of a message.
    const struct {
        const char* text;
        bool pin, storage, centre, line;
    } cases[] = {
        {"1234", true, false, true, true},
        {"12345678", true, false, true, true},
        {"123", false, false, true, true},
        {"123456789", false, false, true, true},
        {"12a4", false, false, false, true},
        {"SM", false, true, false, true},
        {"me", false, true, false, true},
        {"S1", false, false, false, true},
        {"+4412345", false, false, true, true},
        {"+", false, false, false, true},
        {"", false, false, false, false},
        {"1234\r", false, false, false, false},
        {"SM\"", false, false, false, true},
        {"AT+CSCS=\"GSM\"", false, false, false, true},
        {"AT\rATZ", false, false, false, false},
        {"AT\x1a", false, false, false, false},
        {"AT\x1b", false, false, false, false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(IsValidPIN(text), c.pin) << c.text;
        EXPECT_EQ(IsValidStorageName(text), c.storage) << c.text;
        EXPECT_EQ(IsValidServiceCentre(text), c.centre) << c.text;
        EXPECT_EQ(IsSafeCommandLine(text), c.line) << c.text;
    }
}

} // namespace
