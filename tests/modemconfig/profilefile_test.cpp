// Profiles of the modem profile file: one per "[", sorted by name.
#include "modemconfig/profilefile.h"
#include "support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tessel::modemconfig {
namespace {

// Position of a key in a profile's values. The key needs its closing "="; an unknown one gives -1,
// which is no valid index.
qsizetype keyIndex(const char* key) { return profileKeys().indexOf(QLatin1String(key)); }

TEST(ProfileFile, ReadsEachProfileSortedByName)
{
    // The comment before the first bracket belongs to no profile. "[no name" follows the delay 2
    // on the same line, so a bracket starts a profile even in mid-line. The lower-case
    // "handshaking" must still match its key.
    const QString text = QStringLiteral("; presets\r\n"
                                        "[Zeta 2 ]\r\nBaudRate=115200\r\nhandshaking=RTS/CTS\r\n"
                                        "UserInit=AT+CNMI=2,1\r\n\tAT+CMEE=1\r\nMEM1=  ME \r\n"
                                        "[Alpha]\r\nMode=1\r\nReadyToSendDelay=2"
                                        "[no name\r\nMI=3\r\n");
    const auto profiles = readProfiles(text);
    ASSERT_TRUE(profiles.has_value());
    ASSERT_EQ(profiles->size(), 3);
    // Without a closing bracket the profile has no name, but it is kept and sorts before the named
    // ones.
    EXPECT_FALSE((*profiles)[0].deviceName.has_value());
    EXPECT_EQ((*profiles)[0].values[keyIndex("MI=")], QStringLiteral("3"));
    EXPECT_EQ((*profiles)[1].deviceName, QStringLiteral("Alpha"));
    EXPECT_EQ((*profiles)[1].values[keyIndex("Mode=")], QStringLiteral("1"));
    EXPECT_EQ((*profiles)[1].values[keyIndex("ReadyToSendDelay=")], QStringLiteral("2"));
    EXPECT_EQ((*profiles)[1].values[keyIndex("BaudRate=")], QString());
    const ModemProfile& zeta = (*profiles)[2];
    EXPECT_EQ(zeta.deviceName, QStringLiteral("Zeta 2 "));
    EXPECT_EQ(zeta.values[keyIndex("BaudRate=")], QStringLiteral("115200"));
    EXPECT_EQ(zeta.values[keyIndex("HandShaking=")], QStringLiteral("RTS/CTS"));
    // The value runs on over the line break to the next key, with the break and the tab included.
    EXPECT_EQ(zeta.values[keyIndex("UserInit=")], QStringLiteral("AT+CNMI=2,1\r\n\tAT+CMEE=1"));
    // Blanks before a value are dropped and those after it stay. The name "Zeta 2 " keeps its last
    // blank too.
    EXPECT_EQ(zeta.values[keyIndex("MEM1=")], QStringLiteral("ME "));
}

TEST(ProfileFile, EmptyAndBracketlessTexts)
{
    const auto none = readProfiles(QString());
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    // Text without any bracket is an error, unlike empty text, which gives an empty list.
    EXPECT_FALSE(readProfiles(QStringLiteral("BaudRate=9600\r\n")).has_value());
    test::TempHome home;
    // The file does not exist yet, and that loads as empty text.
    EXPECT_EQ(loadProfileText(home.path()), QString());
    QFile f(home.filePath(QStringLiteral("GSMDevices.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The single byte E9 must be read as an accented e, which would fail if the file were decoded
    // as UTF-8.
    f.write("[M\xe9tis]\r\nMode=0\r\n");
    f.close();
    EXPECT_EQ(loadProfileText(home.path()), QStringLiteral("[M\u00e9tis]\r\nMode=0\r\n"));
}

} // namespace
} // namespace tessel::modemconfig
