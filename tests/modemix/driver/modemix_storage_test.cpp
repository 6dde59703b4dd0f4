// Where a notified message is: the storage the notice names (ME as well as
// SM), location 0, and a delete the modem refuses, tried again later.
#include "smsengine.h"
#include "smspdus.h"

#include <QTimer>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Rule;
using tessel::modemsim::StoredMessage;

namespace {

using Storage = SmsEngineTest;

TEST_F(Storage, AMessageNotifiedInAnotherStorageIsReadAndDeletedThere)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true, "ME"); });
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{"hello"});
    ASSERT_TRUE(PumpUntil([&] { return sim.with([](ModemCore& m) { return m.store().indexes("ME").isEmpty(); }); }));
    // Reading goes on in the first storage afterwards.
    ASSERT_TRUE(PumpUntil([&] { return sim.with([](ModemCore& m) { return m.memories().at(0); }) == "SM"; }));
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kLettersPdu), true); });
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_EQ(Texts().last(), "abcdefgh");
}

// Memory1 left empty before two set storages does not move them up a
// place: a new text announced where the modem keeps it is read.
TEST_F(Storage, AnEmptyFirstStorageDoesNotShiftTheOthers)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMemory1(QString());
        d.SetMemory2(QStringLiteral("ME"));
        d.SetMemory3(QStringLiteral("ME"));
    });
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.memories().at(0); }), "SM");
    events.answer = [](const ReceivedEvent&) { return true; };
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true); });
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{"hello"});
    EXPECT_TRUE(events.LinesWith("Cannot read memory location").isEmpty()) << events.AllText().toStdString();
}

TEST_F(Storage, LocationZeroIsRead)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    sim.with([](ModemCore& m) {
        m.store().setCountFromZero(true);
        m.store().put("SM", 0, StoredMessage::fromPdu(kHelloPdu));
        m.writeRaw("\r\n+CMTI: \"SM\",0\r\n");
    });
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_TRUE(WaitForCommand("AT+CMGD=0"));
}

TEST_F(Storage, ARefusedDeleteIsTriedAgainLaterAndLoggedOnce)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    Rule refuse;
    refuse.pattern = "AT+CMGD=1";
    refuse.result = "ERROR";
    refuse.times = 6;
    Script([&](ModemCore& m) {
        m.addRule(refuse);
        m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true);
    });
    ASSERT_TRUE(WaitForReceived(1));
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("AT+CMGD=1"), 7);
    const QList<LogLine> lines = events.LinesWith("Cannot remove message");
    ASSERT_EQ(lines.size(), 1) << events.AllText().toStdString();
    EXPECT_TRUE(lines[0].message.contains("Modem-COM3"));
    EXPECT_EQ(Texts(), QStringList{"hello"}) << "a message is never raised again for a delete";
}

// The manager stops a device with calls that the engine serves inside the
// wait of the command it is running: they return at once, the command and
// the deletes after it finish, and the device shuts down after them.
TEST_F(Storage, AShutdownDuringADeleteLetsTheDeletesFinishFirst)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    Rule late;
    late.pattern = "AT+CMGD=1";
    late.action = Rule::Action::Late;
    late.delayMs = ModemSeconds(6);
    Script([&](ModemCore& m) {
        m.addRule(late);
        m.storeMessage(StoredMessage::fromPdu(kHelloPdu), false);
        m.storeMessage(StoredMessage::fromPdu(kLettersPdu), false);
        m.sendNotices("SM", {1, 2});
    });
    bool stopped = false;
    bool listening = false;
    // Ticks while the stop runs mean it served events, waiting.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopped || CountCommands("AT+CMGD=1") == 0)
            return;
        stopped = true;
        const int ticksBefore = ticks;
        listening = engine->StopListening();
        engine->Shutdown();
        engine->SetShutdownNow(true);
        EXPECT_EQ(ticks, ticksBefore) << "the stop waited, serving events";
        // Still inside the delete's wait: its answer has not come yet.
        EXPECT_EQ(CountCommands("AT+CMGD=2"), 0);
    });
    watch.start(1);
    ASSERT_TRUE(PumpUntil([&] { return stopped && Indexes().isEmpty(); })) << events.AllText().toStdString();
    EXPECT_TRUE(listening);
    // The start-up wrote an ATZ too: the shutdown's is the one after the
    // last delete.
    const auto resetAfterTheDeletes = [&] {
        const QList<QByteArray> commands = Commands();
        return commands.contains("AT+CMGD=2") && commands.lastIndexOf("ATZ") > commands.lastIndexOf("AT+CMGD=2");
    };
    EXPECT_TRUE(PumpUntil(resetAfterTheDeletes, 20000)) << events.AllText().toStdString();
    EXPECT_TRUE(events.LinesWith("Cannot remove").isEmpty()) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh"}));
}

// Messages the host does not take stay on the modem; once they fill its
// storage, no further message can arrive, and the log says so once.
struct FullCase {
    const char* name;
    bool listed;         // full already when the storage is listed, else filled by arrivals
    bool textLengthless; // a text-mode modem without PDU mode that shows no length
};

void PrintTo(const FullCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullStorage : public SmsEngineTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullStorage, IsLoggedOnceAsAnError)
{
    const FullCase c = GetParam();
    const StoredMessage message = c.textLengthless
                                      ? StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", "a\r\nOK\r\nb")
                                      : StoredMessage::fromPdu(kHelloPdu);
    Script([&](ModemCore& m) {
        m.store().setStorage("SM", 3);
        if (c.textLengthless) {
            m.setSupportedModes(false, true);
            m.setTextLengths(ModemCore::TextLengths::CommandRefused);
        }
        for (int i = 0; c.listed && i < 3; ++i)
            m.storeMessage(message, false);
    });
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetFlushMemory(c.listed ? 1 : 0);
        d.SetMode(c.textLengthless ? 1 : 0);
    });
    events.answer = [](const ReceivedEvent&) { return false; };
    EXPECT_TRUE(engine->ListMessages());
    for (int i = 0; !c.listed && i < 3; ++i) {
        EXPECT_TRUE(events.LinesWith("is full").isEmpty()) << i;
        Script([&](ModemCore& m) { m.storeMessage(message, true); });
        ASSERT_TRUE(WaitForReceived(i + 1)) << events.AllText().toStdString();
    }
    // Offered again while they stay: still one line.
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 6; }, 20000)) << events.AllText().toStdString();
    const QList<LogLine> lines = events.LinesWith("is full");
    ASSERT_EQ(lines.size(), 1) << events.AllText().toStdString();
    EXPECT_EQ(lines[0].type, 2);
    EXPECT_TRUE(lines[0].message.contains("SM")) << lines[0].message.toStdString();
}

// A SIM still loading answers AT+CPMS with a storage of 0 locations, for a
// while: the size is asked again, the stored messages are read once it is
// known, and a notice beyond the size known so far has it asked again. No
// message is left on the modem, none is raised twice and no notice ignored.
struct LoadingCase {
    const char* name;
    int zeroAnswers;  // AT+CPMS answers that show a size of 0
    bool walk;        // a start-up walk over the storage
    bool textOnly;    // a text-mode modem without PDU mode that shows no length
};

void PrintTo(const LoadingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadingSim : public SmsEngineTest, public ::testing::WithParamInterface<LoadingCase> {};

TEST_P(LoadingSim, EveryMessageIsReadOnceTheSizeIsKnown)
{
    const LoadingCase c = GetParam();
    auto message = [&](const QByteArray& pdu, const QByteArray& text) {
        return c.textOnly ? StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", text)
                          : StoredMessage::fromPdu(pdu);
    };
    Script([&](ModemCore& m) {
        m.setIndicationsHonoured(true);
        m.setStorageLoading(c.zeroAnswers);
        if (c.textOnly) {
            m.setSupportedModes(false, true);
            m.setTextLengths(ModemCore::TextLengths::CommandRefused);
        }
        if (c.walk) {
            m.storeMessage(message(kHelloPdu, "hello"), false);
            m.storeMessage(message(kLettersPdu, "abcdefgh"), false);
        }
    });
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetFlushMemory(c.walk ? 1 : 0);
        d.SetMode(c.textOnly ? 1 : 0);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    EXPECT_TRUE(engine->ListMessages());
    Script([&](ModemCore& m) { m.storeMessage(message(kDigitsPdu, "1234567{x"), true); });
    const QStringList expected = c.walk ? QStringList{"hello", "abcdefgh", "1234567{x"} : QStringList{"1234567{x"};
    ASSERT_TRUE(PumpUntil([&] { return Texts().size() >= expected.size() && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString() << Texts().join(" | ").toStdString();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Texts(), expected);
    EXPECT_TRUE(events.LinesWith("Ignored a new message notice").isEmpty()) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sims, LoadingSim,
                         ::testing::Values(LoadingCase{"ZeroAtTheSetUp", 1, true, false},
                                           LoadingCase{"StillZeroAtTheWalk", 3, true, false},
                                           LoadingCase{"NoWalkANoticeBeyondTheSize", 1, false, false},
                                           LoadingCase{"TextOnlyStillZeroAtTheWalk", 3, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// New messages go to the third storage AT+CPMS names: the warning is about
// that one, whatever the fill of the storage messages are read from.
struct ReceivingCase {
    const char* name;
    bool readingFull;
    bool receivingFull;
};

void PrintTo(const ReceivingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReceivingStorage : public SmsEngineTest, public ::testing::WithParamInterface<ReceivingCase> {};

TEST_P(ReceivingStorage, TheWarningIsAboutTheStorageThatReceives)
{
    const ReceivingCase c = GetParam();
    Script([&](ModemCore& m) {
        m.store().setStorage("SM", 2);
        m.store().setStorage("ME", 2);
        for (int i = 0; i < 2; ++i) {
            if (c.readingFull)
                m.storeMessage(StoredMessage::fromPdu(kHelloPdu), false, "SM");
            if (c.receivingFull)
                m.storeMessage(StoredMessage::fromPdu(kLettersPdu), false, "ME");
        }
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetFlushMemory(1);
        d.SetMemory1(QStringLiteral("SM"));
        d.SetMemory2(QStringLiteral("SM"));
        d.SetMemory3(QStringLiteral("ME"));
    });
    ASSERT_EQ(sim.with([](ModemCore& m) { return m.memories(); }), (QList<QByteArray>{"SM", "SM", "ME"}));
    events.answer = [](const ReceivedEvent&) { return false; };
    EXPECT_TRUE(engine->ListMessages());
    PumpUntil([&] { return events.received.size() >= (c.readingFull ? 2 : 0); }, 5000);
    const QList<LogLine> lines = events.LinesWith("is full");
    if (!c.receivingFull) {
        EXPECT_TRUE(lines.isEmpty()) << events.AllText().toStdString();
        return;
    }
    ASSERT_EQ(lines.size(), 1) << events.AllText().toStdString();
    EXPECT_TRUE(lines[0].message.contains("ME")) << lines[0].message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Storages, ReceivingStorage,
                         ::testing::Values(ReceivingCase{"OnlyTheReadingOneFull", true, false},
                                           ReceivingCase{"OnlyTheReceivingOneFull", false, true},
                                           ReceivingCase{"BothFull", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Modems, FullStorage,
                         ::testing::Values(FullCase{"AtTheListing", true, false}, FullCase{"ByArrivals", false, false},
                                           FullCase{"TextOnlyAtTheListing", true, true},
                                           FullCase{"TextOnlyByArrivals", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
