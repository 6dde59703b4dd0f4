// Initialisation against modems as they behave: CR-only line ends, notices
// after every reply, a SIM that is busy after its PIN, and failures that name
// the command that failed.
#include "enginefixture.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Rule;

namespace {

using InitQuirks = EngineTest;

// One way a modem may frame its replies: the line end it uses, and the unasked text it puts before
// and after a reply.
struct LineCase {
    const char* name;
    const char* lineEnd;
    const char* before;
    const char* after;
};

class InitLines : public EngineTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(InitLines, AreReadAndTheModemComesUpWithItsIdentity)
{
    const LineCase c = GetParam();
    Script([&](ModemCore& m) {
        m.setLineEnd(c.lineEnd);
        m.setReplyNotices(c.before, c.after);
        // Gives the last query of the set-up a known value. If a notice were taken for a reply,
        // this address or the maker's name would come out different below.
        m.setServiceCentre("+447700900000");
    });
    MakeEngine();
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    EXPECT_EQ(engine->oMySettings().Manufacturer(), "TESSELSIM");
    EXPECT_EQ(engine->oMySettings().SCAddress(), "+447700900000");
    // Twenty places and one extra slot, so the answer to the storage command was read correctly
    // too.
    EXPECT_EQ(A::MemorySlots(*engine), 21u);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitLines,
                         ::testing::Values(LineCase{"CrOnly", "\r", "", ""},
                                           LineCase{"NoticesAfter", "\r\n", "", "\r\n+CREG: 1\r\n"},
                                           LineCase{"CrOnlyWithRings", "\r", "\r\nRING\r\n", "\r\nRING\r\n"},
                                           LineCase{"VendorNotices", "\r\n", "\r\n^MODE: 5,4\r\n",
                                                    "\r\n^RSSI: 14\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitQuirks, ABusySimIsWaitedForBeforeTheStorageIsSetUp)
{
    Script([](ModemCore& m) {
        m.requirePin("1234");
        m.setSimBusy(4);
    });
    MakeEngine([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetPIN("1234"); });
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    EXPECT_TRUE(Commands().contains("AT+CPMS=\"SM\""));
    EXPECT_EQ(A::MemorySlots(*engine), 21u);
    // Success alone would not show that the SIM was ever busy; this log line shows that the wait
    // took place.
    EXPECT_FALSE(events.LinesWith("The SIM is not ready yet").isEmpty()) << events.AllText().toStdString();
}

// A modem whose stored profile has AT+CMEE=2 names its errors in words.
class BusySimInWords : public EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BusySimInWords, IsWaitedFor)
{
    // The storage query fails twice with the given words. After that the rule is used up and the
    // simulator's own answer comes through, so Init succeeds only if it asks again.
    Rule busy;
    busy.pattern = "AT+CPMS=?";
    busy.result = GetParam();
    busy.times = 2;
    Script([&](ModemCore& m) { m.addRule(busy); });
    MakeEngine();
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    EXPECT_EQ(A::MemorySlots(*engine), 21u);
    EXPECT_FALSE(events.LinesWith("The SIM is not ready yet").isEmpty()) << events.AllText().toStdString();
}

// Both error prefixes and a capital B are tried, so recognising one exact spelling is not enough.
INSTANTIATE_TEST_SUITE_P(Answers, BusySimInWords,
                         ::testing::Values("+CME ERROR: SIM busy", "+CMS ERROR: SIM busy", "+CME ERROR: SIM Busy"));

TEST_F(InitQuirks, ASimThatNeverGetsReadyFailsInitNamingTheCommand)
{
    // Busy for far longer than Init is willing to wait, so Init has to give up by itself.
    Script([](ModemCore& m) { m.setSimBusy(100000); });
    MakeEngine();
    EXPECT_FALSE(OpenAndInit());
    // Nothing after the storage: no half-set-up modem.
    EXPECT_FALSE(Commands().contains("AT+CSCA?"));
    EXPECT_FALSE(events.LinesWith("+CME ERROR: 14").isEmpty()) << events.AllText().toStdString();
}

TEST_F(InitQuirks, AFailedStepIsLoggedWithItsCommandAndAnswer)
{
    // Refuses the switch to PDU mode, a step the set-up cannot do without.
    Rule refuse;
    refuse.pattern = "AT+CMGF=0";
    refuse.result = "+CMS ERROR: 302";
    Script([&](ModemCore& m) { m.addRule(refuse); });
    MakeEngine();
    EXPECT_FALSE(OpenAndInit());
    // The command may turn up in earlier lines as well, so the last match is the one checked for
    // the answer and the device name.
    const QList<LogLine> lines = events.LinesWith("AT+CMGF=0");
    ASSERT_FALSE(lines.isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(lines.last().message.contains("+CMS ERROR: 302")) << lines.last().message.toStdString();
    EXPECT_TRUE(lines.last().message.contains("Modem-COM3")) << lines.last().message.toStdString();
}

} // namespace
