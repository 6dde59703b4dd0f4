// The configuration window's global settings: loaded through the driver's
// loader, corrected as the window corrects them, written in their order.
#include "common/settings/reglib.h"
#include "modemconfig/devicelist.h"
#include "modemconfig/devicestore.h"
#include "modemconfig/globalform.h"
#include "modemix/settings/globaldvcsettings.h"
#include "modemix/settings/modxkeys.h"
#include "modemix/settings/settingsloader.h"
#include "storedvalues.h"
#include "support/testenv.h"

#include <QVariant>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::GlobalForm;

// The assertion is fatal only inside this helper: a failed write returns from here and marks the
// test as failed, but the calling test runs on. Values go in directly, without the form's code, so
// a test can store what the window would refuse.
void store(const QString& key, const char* name, const char* value)
{
    // The qualifier is needed: inside this function the bare name finds only the function itself,
    // which takes plain C strings, and not the one in the enclosing namespace.
    ASSERT_TRUE(test::store(key, QLatin1String(name), QLatin1String(value)));
}

// Records the order of writes and fails the named values.
class RecordingWriter : public modemconfig::StoreWriter {
public:
    // Names of values passed to write, in call order, refused ones included. Removals are not
    // recorded here.
    QStringList names;
    // Matched against value names in write and against key names in removeKey, so one list can
    // fail both kinds of call.
    QStringList failing;
    bool write(const QString& key, const QString& name, const QString& value) override
    {
        // Recorded before the failure check, so a count of names is a count of attempts. For a
        // failing name the base class is not called and the store keeps what it had.
        names.append(name);
        return !failing.contains(name) && StoreWriter::write(key, name, value);
    }
    bool removeKey(const QString& parent, const QString& name) override
    {
        // Here the name is that of the key to remove below its parent, such as "COM3" for a
        // device.
        return !failing.contains(name) && StoreWriter::removeKey(parent, name);
    }
};

// What the window takes typed in its number boxes, and how it says so.
TEST(GlobalForm, TakesTheNumbersTheDriverTakes)
{
    // One row per typed text, with the answer for each of the three ranges. The number is rounded
    // before it is compared: "9.6" counts as 10 and passes as a timeout, while "0.4" counts as 0,
    // which only the interval accepts. Blanks around a number are allowed, as " 7 " shows.
    struct Case {
        const char* text;
        bool timeOut;
        bool retries;
        bool interval;
    } cases[] = {
        {"", false, false, false},    {"x", false, false, false},    {"-", false, false, false},
        {"0", false, false, true},    {"-5", false, false, false},   {"5", false, true, true},
        {"45", true, true, true},     {"61", false, true, false},    {"100", false, false, false},
        {"150", false, false, false}, {"75", false, true, false},    {"1e3", false, false, false},
        {" 7 ", false, true, true},   {"10", true, true, true},      {"60", true, true, true},
        {"99", false, true, false},   {"9.6", true, true, true},     {"0.4", false, false, true},
    };
    for (const Case& c : cases) {
        const QString text = QLatin1String(c.text);
        EXPECT_EQ(modemconfig::numberTaken(text, modemconfig::kTimeOutRange), c.timeOut) << c.text;
        EXPECT_EQ(modemconfig::numberTaken(text, modemconfig::kRetriesRange), c.retries) << c.text;
        EXPECT_EQ(modemconfig::numberTaken(text, modemconfig::kStateCheckRange), c.interval) << c.text;
    }
    // The refusal text is built for the range it is given, so the limits it names must agree with
    // those the table above exercises: 10 to 60, 1 to 99 and 0 to 60.
    EXPECT_EQ(modemconfig::numberRefusal(modemconfig::kTimeOutRange),
              QStringLiteral("The Timeout must be a number of seconds from 10 to 60."));
    EXPECT_EQ(modemconfig::numberRefusal(modemconfig::kRetriesRange),
              QStringLiteral("The Retransmission Attempts must be a number from 1 to 99."));
    EXPECT_EQ(modemconfig::numberRefusal(modemconfig::kStateCheckRange),
              QStringLiteral("The State Check Interval must be a number of minutes from 0 to 60."));
}

TEST(GlobalForm, AMissingKeyGivesTheDefaultsAndOkWritesAllTwelveValues)
{
    TempHome home;
    // In a fresh home nothing is stored, so loading must give exactly what a default-constructed
    // form holds.
    EXPECT_EQ(modemconfig::loadGlobalForm(), GlobalForm());
    RecordingWriter writer;
    ASSERT_EQ(modemconfig::saveGlobalForm(GlobalForm(), writer), std::nullopt);
    // The whole list is compared, so a value that is added, dropped or moved in the save order
    // fails here.
    EXPECT_EQ(writer.names,
              QStringList({"CommsMode", "AutoBaudRate", "AutoParity", "AutoDataBits", "AutoStopBits", "TimeOut",
                           "Retries", "StateChkInterval", "BatteryLevelCheck", "ChargerCheck", "DSRCheck",
                           "COMPortLogging"}));
    // Read back from the store and not from the form, which shows that the defaults really were
    // written.
    const QString key = modemix::ModxConnectorKey();
    EXPECT_EQ(raw(key, "AutoBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(raw(key, "AutoParity"), QStringLiteral("N"));
    EXPECT_EQ(raw(key, "TimeOut"), QStringLiteral("20"));
    EXPECT_EQ(raw(key, "COMPortLogging"), QStringLiteral("0"));
}

// What is stored shows and is written back as it is, even beyond the
// ranges the window takes typed; a number is written as the driver reads it.
TEST(GlobalForm, StoredValuesAreShownAndWrittenBackAsTheyAre)
{
    TempHome home;
    const QString key = modemix::ModxConnectorKey();
    // Interval 90, retries 0 and timeout 300 all lie outside the ranges for typed numbers. Loading
    // must neither clamp them nor replace them with defaults.
    store(key, "StateChkInterval", "90");
    store(key, "Retries", "0");
    store(key, "TimeOut", "300");
    // The mode is the exception to keeping stored values: 7 is not kept, and the form shows 0 for
    // it.
    store(key, "CommsMode", "7");
    store(key, "BatteryLevelCheck", "1");
    store(key, "DSRCheck", "1");
    GlobalForm f = modemconfig::loadGlobalForm();
    EXPECT_EQ(f.stateChkInterval, QStringLiteral("90"));
    EXPECT_EQ(f.retries, QStringLiteral("0"));
    EXPECT_EQ(f.timeOut, QStringLiteral("300"));
    EXPECT_EQ(f.commsMode, QStringLiteral("0"));
    EXPECT_TRUE(f.batteryLevelCheck);
    EXPECT_TRUE(f.dsrCheck);

    // A fraction is rounded when it is saved, so 4.6 is stored as 5. The untouched 300 and 0 go
    // back unchanged, which means that saving does not check the typed ranges.
    f.stateChkInterval = QStringLiteral("4.6");
    RecordingWriter writer;
    ASSERT_EQ(modemconfig::saveGlobalForm(f, writer), std::nullopt);
    EXPECT_EQ(raw(key, "TimeOut"), QStringLiteral("300"));
    EXPECT_EQ(raw(key, "Retries"), QStringLiteral("0"));
    EXPECT_EQ(raw(key, "StateChkInterval"), QStringLiteral("5"));
    // The driver reads what was written.
    modemix::GlobalDvcSettings s;
    // Reading through the driver's own loader ties the two sides together: a change to the key,
    // the value names or the number format on one side only would show here.
    modemix::LoadGlobalSettings(s);
    EXPECT_EQ(s.TimeOut(), 300);
    EXPECT_EQ(s.StateChkInterval(), 5);
    EXPECT_EQ(s.DSRCheck(), 1);
}

TEST(GlobalForm, AFailedWriteIsReportedAndTheOthersAreStillWritten)
{
    TempHome home;
    RecordingWriter writer;
    // TimeOut comes sixth in the save order, so there are values both before and after the one
    // that fails.
    writer.failing = {QStringLiteral("TimeOut")};
    GlobalForm f;
    f.commsMode = QStringLiteral("1");
    const auto failed = modemconfig::saveGlobalForm(f, writer);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->contains(QLatin1String("TimeOut"))) << failed->toStdString();
    // All twelve were attempted, the refused one included. A save that stopped at the first
    // failure would leave six names.
    EXPECT_EQ(writer.names.size(), 12);
    EXPECT_EQ(raw(modemix::ModxConnectorKey(), "CommsMode"), QStringLiteral("1"));
    // The refused value never reached the store, so the reader's fallback text comes back.
    EXPECT_EQ(raw(modemix::ModxConnectorKey(), "TimeOut"), QStringLiteral("<missing>"));
}

// Fields not given here keep the form's defaults, which is why such devices list as "9600,N,8,1"
// below.
modemconfig::DeviceForm device(const char* name, const char* direction, const char* enabled)
{
    modemconfig::DeviceForm f;
    f.deviceName = QLatin1String(name);
    f.direction = QLatin1String(direction);
    f.enabled = QLatin1String(enabled);
    return f;
}

TEST(DeviceList, ListsDevicesInPortOrderAndSwitchesAndRemovesOne)
{
    TempHome home;
    modemconfig::StoreWriter writer;
    modemconfig::DeviceForm slow = device("Desk", "1", "1");
    slow.baudRate = QStringLiteral("19200");
    slow.parity = QStringLiteral("E");
    slow.stopBits = QStringLiteral("1.5");
    // Saved in the order 12, 3, 7 and expected back as 3, 7, 12. Ports are ordered by number;
    // sorted as text, COM12 would come first.
    ASSERT_EQ(modemconfig::saveDevice(device("Back", "2", "0"), QStringLiteral("COM12"), {}, writer), std::nullopt);
    ASSERT_EQ(modemconfig::saveDevice(slow, QStringLiteral("COM3"), {}, writer), std::nullopt);
    // A key without a name is no device; an unknown direction shows empty.
    store(modemix::DeviceKey(5), "Enabled", "1");
    ASSERT_EQ(modemconfig::saveDevice(device("Odd", "4", "1"), QStringLiteral("COM7"), {}, writer), std::nullopt);
    // Written straight to the store after the save, so the row is built from a direction that has
    // no label.
    store(modemix::DeviceKey(7), "Direction", "3");

    using Row = modemconfig::DeviceRow;
    // The third column joins baud rate, parity, data bits and stop bits. Directions 1 and 2 become
    // Inbound and Outbound, and the enabled flag becomes Y or N.
    EXPECT_EQ(modemconfig::deviceRows(), QList<Row>({{"Desk", "COM3", "19200,E,8,1.5", "Inbound", "Y"},
                                                     {"Odd", "COM7", "9600,N,8,1", "", "Y"},
                                                     {"Back", "COM12", "9600,N,8,1", "Outbound", "N"}}));
    EXPECT_EQ(modemconfig::removeQuestionTitle(modemconfig::deviceRows()[0]),
              QStringLiteral("Please confirm - Desk on port: COM3"));

    // Switching changes the Enabled value of that one port: COM7 stays on, and the baud rate saved
    // for COM3 is still there afterwards.
    ASSERT_EQ(modemconfig::setDeviceEnabled(QStringLiteral("COM3"), false, writer), std::nullopt);
    EXPECT_EQ(raw(modemix::DeviceKey(3), "Enabled"), QStringLiteral("0"));
    EXPECT_EQ(raw(modemix::DeviceKey(7), "Enabled"), QStringLiteral("1"));
    EXPECT_EQ(modemconfig::loadDevice(QStringLiteral("COM3"))->baudRate, QStringLiteral("19200"));

    ASSERT_EQ(modemconfig::removeDevice(QStringLiteral("COM7"), writer), std::nullopt);
    EXPECT_EQ(raw(modemix::DeviceKey(7), "DeviceName"), QStringLiteral("<missing>"));
    EXPECT_EQ(modemconfig::deviceRows().size(), 2);
}

TEST(DeviceList, NeverTouchesAKeyOutsideTheDevicePorts)
{
    TempHome home;
    store(modemix::PortMapKey(), "COM3", "/dev/ttyUSB0");
    RecordingWriter writer;
    // Covers an empty name, numbers on either side of the accepted ports, a name that is no port
    // at all, and names with a backslash, the separator of key paths, which could lead to another
    // key if they were joined unchecked.
    for (const char* port : {"", "COM0", "COM17", "Port Map", "COM3\\..", "..\\COM3"}) {
        EXPECT_TRUE(modemconfig::removeDevice(QLatin1String(port), writer).has_value()) << port;
        EXPECT_TRUE(modemconfig::setDeviceEnabled(QLatin1String(port), true, writer).has_value()) << port;
    }
    // No write was even attempted. The writer does not record removals, so the mapping read next
    // is what shows that nothing was deleted.
    EXPECT_TRUE(writer.names.isEmpty());
    EXPECT_EQ(raw(modemix::PortMapKey(), "COM3"), QStringLiteral("/dev/ttyUSB0"));
}

TEST(DeviceList, AFailedSwitchOrRemovalIsReported)
{
    TempHome home;
    modemconfig::StoreWriter good;
    ASSERT_EQ(modemconfig::saveDevice(device("Desk", "4", "1"), QStringLiteral("COM3"), {}, good), std::nullopt);
    RecordingWriter failing;
    // "Enabled" makes the switch fail, since that is a value name; "COM3" makes the removal fail,
    // since that is the name of the device's key.
    failing.failing = {QStringLiteral("Enabled"), QStringLiteral("COM3")};
    EXPECT_TRUE(modemconfig::setDeviceEnabled(QStringLiteral("COM3"), false, failing).has_value());
    EXPECT_TRUE(modemconfig::removeDevice(QStringLiteral("COM3"), failing).has_value());
    // The removal was refused before it reached the store, so the device is still listed.
    EXPECT_EQ(modemconfig::deviceRows().size(), 1);
}

} // namespace
} // namespace tessel::test
