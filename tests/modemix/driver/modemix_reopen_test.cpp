// A modem whose port goes away (a USB modem pulled out) and comes back at the
// same path: the loss is logged once, the port is opened again now and then,
// the modem is set up again, and no message in the send slot is lost silently.
#include "modemix/engine/smsmessagestatus.h"
#include "smsengine.h"
#include "smspdus.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <thread>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Received;
using tessel::modemsim::StoredMessage;

namespace {

class Reopen : public SmsEngineTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // COM3 is a link to the terminal that goes with the modem and comes
        // back, pointing at a new terminal, when it is plugged in again.
        sim.setLink(dir.filePath("ttyUSB0"));
        portPath = dir.filePath("ttyUSB0");
        SmsEngineTest::SetUp();
    }

    void StartListening()
    {
        Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetFlushMemory(1); });
        events.answer = [](const ReceivedEvent&) { return true; };
        ASSERT_TRUE(engine->StartListening());
    }

    bool WaitForLog(const QString& text, int timeoutMs = 20000)
    {
        return PumpUntil([&] { return !events.LinesWith(text).isEmpty(); }, timeoutMs);
    }

    QTemporaryDir dir;
};

TEST_F(Reopen, APortThatComesBackIsOpenedAgainAndSendingAndReceivingGoOn)
{
    StartListening();
    const qsizetype setUps = CountCommands("ATE0");

    sim.unplug();
    ASSERT_TRUE(WaitForLog("has gone away")) << events.AllText().toStdString();
    EXPECT_EQ(Queue("+447700900123", "while away"), statCommsBusy);

    // Tried again every few seconds, not on every tick.
    const int opensBefore = *opens;
    PumpUntil([] { return false; }, ModemSeconds(30));
    const int tries = *opens - opensBefore;
    EXPECT_GE(tries, 2);
    EXPECT_LE(tries, 12);

    // A message reaches the modem while it is away from the host.
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), false); });
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(WaitForLog("is back")) << events.AllText().toStdString();
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{"hello"});
    EXPECT_GT(CountCommands("ATE0"), setUps);
    EXPECT_NE(sim.with([](ModemCore& m) { return m.indications(); })[0], 0);

    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.last().status, statDelivered);
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kLettersPdu), true); });
    ASSERT_TRUE(WaitForReceived(2)) << events.AllText().toStdString();

    // Logged once each way, naming the device's path.
    EXPECT_EQ(events.LinesWith("has gone away").size(), 1) << events.AllText().toStdString();
    EXPECT_EQ(events.LinesWith("is back").size(), 1) << events.AllText().toStdString();
    EXPECT_TRUE(events.LinesWith("has gone away").first().message.contains(portPath));
}

TEST_F(Reopen, APortThatStaysAwayIsLoggedOnceAndTheDeviceStaysUsableAfterASetUpThatFailed)
{
    StartListening();
    sim.unplug();
    ASSERT_TRUE(WaitForLog("has gone away")) << events.AllText().toStdString();
    // Back, but the modem does not answer at first: the set-up fails, is
    // logged once, and is tried again with the port opened afresh.
    sim.with([](ModemCore& m) { m.setSilent(true); });
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(WaitForLog("could not be set up again", 60000)) << events.AllText().toStdString();
    sim.with([](ModemCore& m) { m.setSilent(false); });
    ASSERT_TRUE(PumpUntil([&] { return events.LinesWith("is back").size() >= 2; }, 60000))
        << events.AllText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Queue("+447700900123", "hellohello") == statQueued; }, 60000))
        << events.AllText().toStdString();
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.last().status, statDelivered);
    EXPECT_EQ(events.LinesWith("has gone away").size(), 1) << events.AllText().toStdString();
    EXPECT_EQ(events.LinesWith("could not be set up again").size(), 1) << events.AllText().toStdString();
}

// Where the send stood when the port went: the status tells the host whether
// the network may have the message, and it is never sent again by itself.
struct LostSendCase {
    const char* name;
    ModemCore::SendFailStage silentAt;
    qint32 status;
    const char* logged;
};

class LostSend : public Reopen, public ::testing::WithParamInterface<LostSendCase> {};

TEST_P(LostSend, IsReportedAtOnceWithItsStatusAndNotSentAgain)
{
    // Waits of 200 s for the prompt and 120 s for the network's answer: 40
    // and 24 seconds here, which the loss must cut short.
    Start([](GSMDeviceSettings& d, GlobalDvcSettings& g) {
        d.SetFlushMemory(1);
        g.SetTimeOut(200);
    });
    ASSERT_TRUE(engine->StartListening());
    const bool afterText = GetParam().silentAt == ModemCore::SendFailStage::Body;
    sim.with([](ModemCore& m) { m.failNextSends(1, GetParam().silentAt, ""); });
    // The modem is pulled out while the engine waits inside the send, on
    // this thread: the simulator's side watches for the moment.
    std::thread unplug([&] {
        sim.waitUntil(
            [&](const ModemCore& m) {
                // The set-up's capability test "AT+CMGS=?" is no send.
                for (const Received& r : m.received()) {
                    if (afterText ? r.kind == Received::Kind::Body
                                  : r.bytes.startsWith("AT+CMGS=") && !r.bytes.endsWith("=?"))
                        return true;
                }
                return false;
            },
            20000);
        sim.unplug();
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    const bool reported = WaitForStatuses(1, 30000);
    unplug.join();
    ASSERT_TRUE(reported) << events.AllText().toStdString();
    EXPECT_LT(clock.elapsed(), 5000) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.first().status, GetParam().status) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.first().messageId, "M1");
    EXPECT_EQ(events.LinesWith(GetParam().logged).size(), 1) << events.AllText().toStdString();

    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(WaitForLog("is back")) << events.AllText().toStdString();
    // Set up again and idle: nothing goes out unasked.
    ASSERT_TRUE(PumpUntil([&] { return CountCommands("AT+CNMI=") >= 2; })) << events.AllText().toStdString();
    PumpUntil([] { return false; }, ModemSeconds(10));
    EXPECT_EQ(CountCommands("AT+CMGS="), 1);
    EXPECT_EQ(events.statuses.size(), 1);
    EXPECT_EQ(events.LinesWith("has gone away").size(), 1) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostSend,
    ::testing::Values(LostSendCase{"BeforeTheText", ModemCore::SendFailStage::Command, statErrorSending,
                                   "answered \"nothing: the port went away\""},
                      LostSendCase{"AfterTheText", ModemCore::SendFailStage::Body, statOutcomeUnknown,
                                   "the port went away while it waited"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
