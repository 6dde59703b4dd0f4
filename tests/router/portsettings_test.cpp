// The control-link port settings: defaults, corrections and the port used.
#include "router/portsettings.h"

#include "common/settings/reglib.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::router;

namespace {

// Covers the port texts from typing to use: Correct repairs one box against the other, Load and
// Save carry both through the registry store, and the number getters turn the text into the port
// to listen on. Bad text is tolerated at each stage and ends in a usable port.
TEST(PortSettings, CorrectsABoxWhenItLosesFocus)
{
    // Numbers out of range are clamped and fractions rounded, so 70000 gives 65535 and 80.6 gives
    // 81. Text that is no number, or too large to parse as 99999999999 is, gives the default, and
    // so does a port equal to the other box's.
    struct Case {
        const char* text;
        const char* other;
        int defaultPort;
        const char* result;
    } cases[] = {
        {"70000", "55536", 55535, "65535"}, {"0", "55536", 55535, "1"},    {"-4", "55536", 55535, "1"},
        {"080", "55536", 55535, "80"},      {" 81 ", "55536", 55535, "81"}, {"80.6", "55536", 55535, "81"},
        {"abc", "55536", 55535, "55535"},   {"", "55536", 55535, "55535"}, {"99999999999", "1", 55535, "55535"},
        {"55536", "55536", 55535, "55535"}, {"55535", "55535", 55536, "55536"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortSettings::Correct(QString::fromLatin1(c.text), QString::fromLatin1(c.other), c.defaultPort),
                  QString::fromLatin1(c.result))
            << c.text;
}

TEST(PortSettings, EmptyStoreGivesDefaultsAndSaveRoundTrips)
{
    test::TempHome home;
    PortSettings ports;
    ports.Load();
    EXPECT_EQ(ports.ConsolePort, QStringLiteral("55535"));
    EXPECT_EQ(ports.ManagerPort, QStringLiteral("55536"));
    ports.ConsolePort = QStringLiteral("4001");
    ports.ManagerPort = QStringLiteral("4002");
    ASSERT_TRUE(ports.Save());
    // A second object, so the numbers can only come from what Save stored.
    PortSettings again;
    again.Load();
    EXPECT_EQ(again.ConsolePortNumber(), 4001);
    EXPECT_EQ(again.ManagerPortNumber(), 4002);
}

TEST(PortSettings, ANonNumericPortListensOnTheDefaultNeverARandomOne)
{
    test::TempHome home;
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer"),
                                     QStringLiteral("ConsolePort"), RegValueType::String, QStringLiteral("console")),
              0);
    PortSettings ports;
    ports.Load();
    EXPECT_EQ(ports.ConsolePortNumber(), PortSettings::DefaultConsolePort);
    // Set directly, without Correct, which would have made it 1; the getter falls back to the
    // default instead.
    ports.ManagerPort = QStringLiteral("0");
    EXPECT_EQ(ports.ManagerPortNumber(), PortSettings::DefaultManagerPort);
}

} // namespace
