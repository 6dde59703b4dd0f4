// Choosing a modem profile: the dialog's defaults, then the profile's values
// under the rules the dialog applies to typed values.
#include "modemconfig/profileapply.h"

#include <gtest/gtest.h>

namespace tessel::modemconfig {
namespace {

// Builds a profile from key and value pairs. Keys must be spelled as profileKeys() has them, with
// the closing "=", because their position in that list is used as an index without a check.
ModemProfile profileOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    ModemProfile p;
    p.deviceName = QStringLiteral("Test");
    // The values run parallel to profileKeys(), so each key gets an empty entry first. Empty means
    // that the profile does not set the key.
    for (qsizetype i = 0; i < profileKeys().size(); ++i)
        p.values.append(QString());
    for (const auto& [key, value] : values)
        p.values[profileKeys().indexOf(QLatin1String(key))] = QLatin1String(value);
    return p;
}

// A form the user has already changed. Direction 2, seven segments and flush 0 differ from the
// defaults 4, 2 and 1, so a field that is reset can be told from one that is kept.
DeviceForm edited()
{
    DeviceForm f;
    f.deviceName = QStringLiteral("Desk");
    f.enabled = QStringLiteral("0");
    f.transmitPacing = QStringLiteral("0");
    f.scAddress = QStringLiteral("+4412");
    f.pin = QStringLiteral("1234");
    f.sendDelay = QStringLiteral("3");
    f.direction = QStringLiteral("2");
    f.concatenate = QStringLiteral("1");
    f.maxSegments = QStringLiteral("7");
    f.baudRate = QStringLiteral("57600");
    f.memory2 = QStringLiteral("ME");
    f.flushMemory = QStringLiteral("0");
    return f;
}

TEST(ProfileApply, AnEmptyProfileResetsToDefaultsAndKeepsWhatAProfileLeavesAlone)
{
    // Even a profile without values resets the form. The six fields set on the expected form below
    // survive; the others, such as the baud rate 57600, go back to their defaults.
    const DeviceForm f = applyProfile(edited(), profileOf({}));
    DeviceForm expected;
    expected.deviceName = QStringLiteral("Desk");
    expected.enabled = QStringLiteral("0");
    expected.transmitPacing = QStringLiteral("0");
    expected.scAddress = QStringLiteral("+4412");
    expected.pin = QStringLiteral("1234");
    expected.sendDelay = QStringLiteral("3");
    EXPECT_EQ(f, expected);
}

TEST(ProfileApply, AppliesEveryValueWithTheDialogsRules)
{
    const DeviceForm f = applyProfile(edited(), profileOf({{"Port=", "COM9"},
                                                           {"BaudRate=", "115200"},
                                                           {"Parity=", "E"},
                                                           {"DataBits=", "7"},
                                                           {"StopBits=", "2"},
                                                           {"HandShaking=", "RTS/CTS"},
                                                           {"TransmitPacing=", "1"},
                                                           {"ReadyToSendDelay=", "2"},
                                                           {"Mode=", "1"},
                                                           {"UserInit=", "at+cnmi=2,1\r\n\tat+cmee=1"},
                                                           {"MI=", "5"},
                                                           {"MT=", "12"},
                                                           {"BM=", "x"},
                                                           {"DS=", "-1"},
                                                           {"BFR=", "1"},
                                                           {"MEM1=", "me"},
                                                           {"MEM2=", "smx"},
                                                           {"MEM3=", "Sm"}}));
    EXPECT_EQ(f.baudRate, QStringLiteral("115200"));
    EXPECT_EQ(f.parity, QStringLiteral("E"));
    EXPECT_EQ(f.dataBits, QStringLiteral("7"));
    EXPECT_EQ(f.stopBits, QStringLiteral("2"));
    // The profile gives handshaking as text, while the form holds a code: "RTS/CTS" becomes 2.
    EXPECT_EQ(f.handshaking, QStringLiteral("2"));
    EXPECT_EQ(f.transmitPacing, QStringLiteral("1"));
    EXPECT_EQ(f.sendDelay, QStringLiteral("2"));
    EXPECT_EQ(f.mode, QStringLiteral("1"));
    EXPECT_EQ(f.concatenate, QStringLiteral("0"));
    // The init string is put in upper case, and its line break and tab are kept, so commands over
    // several lines stay apart.
    EXPECT_EQ(f.userInit, QStringLiteral("AT+CNMI=2,1\r\n\tAT+CMEE=1"));
    // These settings take one digit with an upper limit. 5 is cut to 3, "12" gives its first digit
    // 1, and "x" and "-1" give 0.
    EXPECT_EQ(f.mi, QStringLiteral("3"));
    EXPECT_EQ(f.mt, QStringLiteral("1"));
    EXPECT_EQ(f.bm, QStringLiteral("0"));
    EXPECT_EQ(f.ds, QStringLiteral("0"));
    EXPECT_EQ(f.bfr, QStringLiteral("1"));
    // Storage names are put in upper case and cut to two letters, so "smx" becomes SM.
    EXPECT_EQ(f.memory1, QStringLiteral("ME"));
    EXPECT_EQ(f.memory2, QStringLiteral("SM"));
    EXPECT_EQ(f.memory3, QStringLiteral("SM"));
    // Fields no profile sets take their defaults.
    EXPECT_EQ(f.direction, QStringLiteral("4"));
    // The edited form had 7 segments and flush 0, so 2 and 1 here show that both were reset.
    EXPECT_EQ(f.maxSegments, QStringLiteral("2"));
    EXPECT_EQ(f.flushMemory, QStringLiteral("1"));
    // The profile is called "Test", but its name is not copied: the device keeps its own.
    EXPECT_EQ(f.deviceName, QStringLiteral("Desk"));
}

TEST(ProfileApply, PassesOverValuesTheDialogCannotTake)
{
    // Speeds and data bits the driver cannot open a port with.
    for (const auto& [key, value] : {std::pair{"BaudRate=", "14400"}, std::pair{"BaudRate=", "28800"},
                                     std::pair{"BaudRate=", "56000"}, std::pair{"DataBits=", "4"}}) {
        SCOPED_TRACE(std::string(key) + value);
        // A refused value has to leave the same form as a profile without that key. For these two
        // fields that is the default, not the value edited before.
        EXPECT_EQ(applyProfile(edited(), profileOf({{key, value}})), applyProfile(edited(), profileOf({})));
    }

    // One bad value per field. A refused baud rate or mode ends as the default, but a refused
    // pacing or delay leaves the edited 0 or 3, as an empty profile does.
    const DeviceForm f = applyProfile(edited(), profileOf({{"BaudRate=", "9601"},
                                                           {"Parity=", "n"},
                                                           {"HandShaking=", "1"},
                                                           {"TransmitPacing=", "yes"},
                                                           {"ReadyToSendDelay=", "1e3"},
                                                           {"Mode=", "2"}}));
    const DeviceForm defaults = applyProfile(edited(), profileOf({}));
    EXPECT_EQ(f, defaults);
}

TEST(ProfileApply, ClampsDigitsAndStorageNames)
{
    // Only the first character counts: "12" gives 1 and "1.5" gives 1. A digit above the maximum
    // becomes the maximum, so 7 with a limit of 3 gives 3, and anything that does not start with a
    // digit gives 0.
    const struct {
        const char* text;
        int maximum;
        const char* expected;
    } digits[] = {{"7", 3, "3"}, {"12", 3, "1"}, {"", 3, "0"}, {"-1", 3, "0"}, {"2", 2, "2"},
                  {"a", 1, "0"}, {"1.5", 3, "1"}, {"0", 1, "0"}, {"9", 1, "1"}};
    for (const auto& d : digits)
        EXPECT_EQ(clampDigit(QLatin1String(d.text), d.maximum), QLatin1String(d.expected)) << d.text;
    // The result is in upper case and at most two characters long; an empty name stays empty.
    EXPECT_EQ(storageName(QStringLiteral("sm")), QStringLiteral("SM"));
    EXPECT_EQ(storageName(QStringLiteral("abc")), QStringLiteral("AB"));
    EXPECT_EQ(storageName(QString()), QString());
}

} // namespace
} // namespace tessel::modemconfig
