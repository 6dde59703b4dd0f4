// A modem that restarts while in use: it is noticed by its banner or by its
// echo coming back, set up again once, and sending and receiving go on.
#include "modemix/engine/smsmessagestatus.h"
#include "smsengine.h"
#include "smspdus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

struct RestartCase {
    const char* name;
    const char* banner;
};

class Restart : public SmsEngineTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, IsNoticedSetUpAgainAndSendingAndReceivingGoOn)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings& g) {
        d.SetFlushMemory(1);
        g.SetStateChkInterval(1);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    const qsizetype setUps = CountCommands("ATE0");

    Script([&](ModemCore& m) { m.reboot(GetParam().banner); });
    // A message goes out after the restart: its command meets the echo.
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1, 30000)) << events.AllText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return CountCommands("ATE0") > setUps && CountCommands("AT+CNMI=") >= 2; }, 30000))
        << events.AllText().toStdString();
    EXPECT_EQ(events.LinesWith("has restarted").size(), 1) << events.AllText().toStdString();
    EXPECT_FALSE(sim.with([](ModemCore& m) { return m.echo(); }));
    EXPECT_NE(sim.with([](ModemCore& m) { return m.indications(); })[0], 0);

    // Sending and receiving go on.
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true); });
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(2)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.last().status, statDelivered);
}

INSTANTIATE_TEST_SUITE_P(Cases, Restart,
                         ::testing::Values(RestartCase{"Banner", "\r\nRDY\r\n"}, RestartCase{"SilentRestart", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A modem that echoes whatever ATE0 says and restarts with no banner: neither
// its echo nor a banner tells of the restart, so the state check looks at the
// set-up, finds the notices off, and sets the modem up again; the messages
// stored meanwhile, announced to no one, are read.
TEST_F(SmsEngineTest, AnEchoingModemThatRestartsWithoutABannerIsFoundByTheStateCheck)
{
    Script([](ModemCore& m) {
        m.setEchoKept(true);
        m.setIndicationsHonoured(true);
    });
    // Slower than usual, so that a minute's state check stays far apart from
    // the commands' own time-outs on a busy machine.
    constexpr int kMsPerSecond = 100;
    Start(
        [](GSMDeviceSettings& d, GlobalDvcSettings& g) {
            d.SetFlushMemory(1);
            g.SetStateChkInterval(1);
        },
        kMsPerSecond);
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    ASSERT_TRUE(engine->ListMessages());
    engine->StartStateCheck();

    Script([](ModemCore& m) {
        m.reboot("");
        m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true);
        m.storeMessage(StoredMessage::fromPdu(kLettersPdu), true);
    });
    ASSERT_EQ(sim.with([](ModemCore& m) { return m.indications(); })[1], 0);
    // The first state check finds it; five minutes of the engine's clock
    // leave room for a loaded machine.
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 2 && Indexes().isEmpty(); }, 300 * kMsPerSecond))
        << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh"}));
    EXPECT_EQ(events.LinesWith("has restarted").size(), 1) << events.AllText().toStdString();
    EXPECT_NE(sim.with([](ModemCore& m) { return m.indications(); })[1], 0);
}

// The same modem, kept on: the check at every state check finds the set-up
// the driver made, also where it holds texts stored (mt 1) while the setting
// asks for direct delivery (mt 2), and sets nothing up again.
TEST_F(SmsEngineTest, AnEchoingModemThatKeepsItsSetUpIsNotSetUpAgainByTheStateCheck)
{
    Script([](ModemCore& m) {
        m.setEchoKept(true);
        m.setIndicationsHonoured(true);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings& g) {
        d.SetMode(1);
        d.SetMT(2);
        g.SetStateChkInterval(1);
    });
    ASSERT_TRUE(engine->StartListening());
    ASSERT_EQ(sim.with([](ModemCore& m) { return m.indications(); })[1], 1);
    engine->StartStateCheck();
    ASSERT_TRUE(PumpUntil([&] { return CountCommands("AT+CNMI?") >= 2; }, 30000)) << events.AllText().toStdString();
    EXPECT_TRUE(events.LinesWith("has restarted").isEmpty()) << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("ATZ"), 1);
}

// A modem that takes a text and restarts before the network's answer: the
// send ends at its banner rather than after the two minutes the answer may
// take, its outcome unknown (status 6) and logged as such, and the modem is
// set up again and sends the next message.
TEST_F(SmsEngineTest, ARestartWhileTheNetworkAnswerIsAwaitedEndsTheSendAsUnknown)
{
    Start();
    const qsizetype setUps = CountCommands("ATE0");
    Script([](ModemCore& m) { m.rebootAfterNextSend("\r\nRDY\r\n", 100); });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1, 30000)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.first().status, statOutcomeUnknown);
    EXPECT_EQ(events.LinesWith("restarted while it sent message M1").size(), 1) << events.AllText().toStdString();
    EXPECT_TRUE(events.LinesWith("within 120 seconds").isEmpty()) << events.AllText().toStdString();
    EXPECT_EQ(Sent().size(), 1);

    ASSERT_EQ(Queue("+447700900123", "next"), statQueued);
    ASSERT_TRUE(WaitForStatuses(2, 30000)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.last().status, statDelivered);
    EXPECT_GT(CountCommands("ATE0"), setUps);
    EXPECT_EQ(Sent().size(), 2);
}

// A host that stores an offered message and answers only after the modem
// restarted (a send's prompt met a reset): the answer still counts, since
// the modem keeps its storage. The message is deleted, not offered again.
class DeferredAnswers : public SmsRecorder {
public:
    QList<OfferAnswer> pending;

    void OfferReceived(const ReceivedMessage& m, OfferAnswer answer) override
    {
        bool safeStored = false;
        RaiseMessage(m, safeStored);
        pending.append(std::move(answer));
    }
};

TEST_F(SmsEngineTest, AStoredAnswerThatComesAfterARestartHasTheMessageDeletedNotOfferedAgain)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetFlushMemory(1); });
    DeferredAnswers host;
    engine->SetEventSink(&host);
    ASSERT_TRUE(engine->StartListening());
    ASSERT_TRUE(engine->ListMessages());
    const qsizetype setUps = CountCommands("ATE0");
    Script([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true); });
    ASSERT_TRUE(PumpUntil([&] { return host.pending.size() == 1; }, 20000)) << host.AllText().toStdString();
    Script([](ModemCore& m) { m.rebootAfterNextSend("\r\nRDY\r\n", 100); });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(PumpUntil([&] { return CountCommands("ATE0") > setUps && CountCommands("AT+CMGL") >= 2; }, 30000))
        << host.AllText().toStdString();
    host.pending.first()(true);
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << host.AllText().toStdString();
    PumpUntil([] { return false; }, ModemSeconds(8));
    EXPECT_EQ(host.received.size(), 1) << host.AllText().toStdString();
    EXPECT_EQ(CountCommands("AT+CMGD=1"), 1);
}

} // namespace
