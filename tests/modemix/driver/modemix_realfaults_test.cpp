// The driver in its own process against modems in trouble: no SIM, PDU mode
// refused, a modem that restarts on its own and forgets its set-up, one that
// stops answering for a while, and error reports that come on their own.
#include "modemix/engine/smsmessagestatus.h"
#include "realmodemfixture.h"
#include "smspdus.h"

using namespace tessel;
using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Rule;
using tessel::modemsim::StoredMessage;

namespace {

using RealFaults = DriverProcessTest;

// Init itself has to report the failure, so the test goes no further than that call. The log must
// hold both the driver's own words and the modem's raw error, and no send may have been tried.
TEST_F(RealFaults, NoSimStopsTheStartAndSaysWhy)
{
    StartSim([](ModemCore& m) { m.setSimAbsent(true); });
    WriteDevice(1, {{"DeviceName", "Real"}});
    auto manager = Create();
    EXPECT_FALSE(manager->call("Init").toBool());
    EXPECT_TRUE(Logged("valid SIM")) << Log();
    EXPECT_TRUE(Logged("+CME ERROR: 10")) << Log();
    EXPECT_TRUE(Sent().isEmpty());
}

// The rule's pattern is the one full command, so a failed Init can be put down to the refusal of
// PDU mode and not to an earlier step of the set-up.
TEST_F(RealFaults, AModemRefusingPduModeStopsTheStartAndSaysWhy)
{
    StartSim([](ModemCore& m) {
        Rule refuse;
        refuse.pattern = "AT+CMGF=0";
        refuse.result = "ERROR";
        m.addRule(refuse);
    });
    WriteDevice(1, {{"DeviceName", "Real"}});
    auto manager = Create();
    EXPECT_FALSE(manager->call("Init").toBool());
    // A bare ERROR says nothing about its cause, so the log has to name the command that was
    // refused.
    EXPECT_TRUE(Logged("AT+CMGF=0")) << Log();
}

struct RestartCase {
    const char* name;
    const char* line; // what the modem says as it comes back
};

// googletest calls this to show the parameter in its messages; without it a failure would print
// the struct as raw bytes.
void PrintTo(const RestartCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestartsItself : public DriverProcessTest, public ::testing::WithParamInterface<RestartCase> {};

// A restarted modem has forgotten its notices, echo and format: once it is
// set up again, a message stored meanwhile arrives and sending works.
TEST_P(RestartsItself, IsSetUpAgainAndNothingIsMissed)
{
    StartSim([](ModemCore& m) { m.setIndicationsHonoured(true); });
    // With FlushMemory on, the driver lists the modem's memory. That is the road by which a
    // message stored without a notice is found after the restart.
    WriteDevice(1, {{"DeviceName", "Real"}, {"FlushMemory", "1"}});
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool()) << Log();
    ASSERT_TRUE(manager->call("StartListening").toBool()) << Log();
    // Taken before the restart as a baseline. The later check for a higher count shows that the
    // memory was listed again, since the message itself is not announced.
    const int listings = sim.with([](ModemCore& m) { return int(m.commandLines().count("AT+CMGL=4")); });

    sim.with([&](ModemCore& m) {
        // The case's line is framed with CR LF here, so the parameters hold the bare text, such as
        // RDY.
        m.reboot(QByteArray("\r\n") + GetParam().line + "\r\n");
        // The network hands over a message before anything is set again: no notice.
        m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true);
    });
    ASSERT_TRUE(Wait([&] { return !received.isEmpty(); }, 30000)) << Log();
    EXPECT_EQ(received, QStringList{"hello"});
    EXPECT_GT(sim.with([](ModemCore& m) { return int(m.commandLines().count("AT+CMGL=4")); }), listings);
    EXPECT_FALSE(sim.with([](ModemCore& m) { return m.echo(); }));
    // Index 1 is the second value of AT+CNMI, as in 2,1,0,0,0. A 1 there shows that new message
    // notices were switched on again.
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.indications()[1]; }), 1);

    EXPECT_EQ(Send(*manager, "M1", "hellohello"), statQueued);
    ASSERT_TRUE(Wait([&] { return !statuses.isEmpty(); })) << Log();
    // Argument 9 of the status event carries the outcome code.
    EXPECT_EQ(statuses.first().at(9).toInteger(), statDelivered) << Log();
}

INSTANTIATE_TEST_SUITE_P(Lines, RestartsItself,
                         ::testing::Values(RestartCase{"Rdy", "RDY"}, RestartCase{"FunctionalityFull", "+CFUN: 1"},
                                           RestartCase{"VendorBoot", "^BOOT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Vendor noise that looks like a start does not set the modem up again and
// again: the set-up is found kept.
TEST_F(RealFaults, BootNoiseWithTheSetUpKeptChangesNothing)
{
    StartSim({});
    WriteDevice(1, {{"DeviceName", "Real"}});
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool()) << Log();
    ASSERT_TRUE(manager->call("StartListening").toBool()) << Log();
    for (int i = 0; i < 5; ++i) {
        sim.with([](ModemCore& m) { m.writeRaw("\r\n^BOOT:25386919,0,0,0,75\r\n"); });
        Wait([] { return false; }, 300);
    }
    // This query is the sign that the driver has looked at the set-up. The two checks below expect
    // something not to happen, so without this wait they could pass before the driver had reacted.
    ASSERT_TRUE(Wait([&] { return sim.with([](ModemCore& m) { return m.commandLines().contains("AT+CMGF?"); }); },
                     10000))
        << "the set-up is checked";
    EXPECT_FALSE(Logged("restarted")) << Log();
    // The single ATZ is the one from Init; a second would mean that the set-up was run again.
    EXPECT_EQ(sim.with([](ModemCore& m) { return int(m.commandLines().count("ATZ")); }), 1);
}

TEST_F(RealFaults, AModemSilentForAWhileFailsOneSendAndServesAgain)
{
    StartSim({});
    WriteDevice(1, {{"DeviceName", "Real"}});
    // Small values for TimeOut and Retries let the driver give up on the silent modem while the
    // test is still waiting for the status.
    WriteGlobal("TimeOut", "3");
    WriteGlobal("Retries", "1");
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool()) << Log();
    ASSERT_TRUE(manager->call("StartListening").toBool()) << Log();

    // The modem goes silent after the start, so Init and StartListening succeed and the send is
    // what meets the silence.
    sim.with([](ModemCore& m) { m.setSilent(true); });
    EXPECT_EQ(Send(*manager, "M1", "first"), statQueued);
    ASSERT_TRUE(Wait([&] { return !statuses.isEmpty(); })) << Log();
    EXPECT_EQ(statuses.at(0).at(9).toInteger(), statErrorSending) << "the text never went: not sent";

    sim.with([](ModemCore& m) { m.setSilent(false); });
    // The condition has a side effect: each poll calls Send again until the driver takes M2.
    // Refusals while it is still recovering are therefore tolerated for up to 20 seconds.
    ASSERT_TRUE(Wait([&] { return Send(*manager, "M2", "second") == statQueued; }, 20000));
    ASSERT_TRUE(Wait([&] { return statuses.size() >= 2; })) << Log();
    EXPECT_EQ(statuses.at(1).at(9).toInteger(), statDelivered) << Log();
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true); });
    ASSERT_TRUE(Wait([&] { return !received.isEmpty(); })) << Log();
    // The simulator may also have recorded exchanges that came to nothing, so accepted ones are
    // counted. Exactly one means that M2 went out once and that M1, already reported as failed,
    // was not sent late.
    int accepted = 0;
    for (const auto& sent : Sent())
        accepted += sent.outcome == modemsim::SentMessage::Outcome::Accepted ? 1 : 0;
    EXPECT_EQ(accepted, 1);
}

TEST_F(RealFaults, ErrorReportsOnTheirOwnAreLoggedAndHarmNothing)
{
    StartSim({});
    WriteDevice(1, {{"DeviceName", "Real"}});
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool()) << Log();
    ASSERT_TRUE(manager->call("StartListening").toBool()) << Log();
    sim.with([](ModemCore& m) {
        m.writeRaw("\r\n+CMS ERROR: 322\r\n");
        m.writeRaw("\r\n+CME ERROR: 10\r\n", 50);
        m.writeRaw("\r\n+CMS ERROR: 500\r\n", 50);
    });
    // The searched words are the driver's own form, "CMS Error: 500", not the modem's "+CMS ERROR:
    // 500". Each line gets its own wait, so the order in which they are logged does not matter.
    EXPECT_TRUE(Wait([&] { return Logged("CMS Error: 500"); }, 10000)) << Log();
    EXPECT_TRUE(Wait([&] { return Logged("CMS Error: 322"); }, 10000)) << Log();
    EXPECT_TRUE(Wait([&] { return Logged("CME Error: 10"); }, 10000)) << Log();
    // A stray error wrongly tied to this send would show as a failed status or as a second
    // exchange, hence the check for one entry in Sent.
    EXPECT_EQ(Send(*manager, "M1", "hellohello"), statQueued);
    ASSERT_TRUE(Wait([&] { return !statuses.isEmpty(); })) << Log();
    EXPECT_EQ(statuses.first().at(9).toInteger(), statDelivered) << Log();
    EXPECT_EQ(Sent().size(), 1);
}

} // namespace
