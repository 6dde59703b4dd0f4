// The driver in its own process against modems that behave as real modules
// do: echo still on at the start, numeric result codes, bare CR line ends,
// replies in many small reads, unsolicited lines inside replies and after
// the send prompt, a prompt without its blank, a slow or refusing network,
// other storages and locations beyond 255, untidy listings, a full SIM and
// direct deliveries that must be acknowledged. Each modem stores a message
// before the start, gets a new one while the driver listens, and takes one
// message to send.
#include "realmodemfixture.h"
#include "smspdus.h"

using namespace tessel;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Rule;
using tessel::modemsim::SentMessage;
using tessel::modemsim::StoredMessage;

namespace {

// Where the test puts the messages the modem receives.
struct Arrival {
    QByteArray storage = "SM";
    int startIndex = 0;   // 0: the lowest free location
    int liveIndex = 0;
    bool direct = false;  // the live message comes as +CMT instead of being stored
    QByteArray liveStorage; // where the live message is stored, when not in `storage`
};

struct ModemCase {
    const char* name;
    std::function<void(ModemCore&)> configure;
    QMap<QString, QString> device;
    QMap<QString, QString> global;
    Arrival arrival;
    // How the live message announces itself; by default a +CMTI (or +CMT).
    std::function<void(modemsim::ModemSim&, int index)> announce;
    int sendsExpected = 1; // AT+CMGS exchanges the one message takes
};

void PrintTo(const ModemCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealModem : public DriverProcessTest, public ::testing::WithParamInterface<ModemCase> {};

TEST_P(RealModem, MessagesGoBothWaysOnce)
{
    const ModemCase c = GetParam();
    const Arrival& a = c.arrival;
    const bool textMode = c.device.value("Mode") == "1";
    // The same message in the form the modem's mode shows.
    auto message = [&](const QByteArray& pdu, const QByteArray& text) {
        return textMode ? StoredMessage::fromText("+447700900123", kStamp, text) : StoredMessage::fromPdu(pdu);
    };
    StartSim([&](ModemCore& m) {
        m.setNextReference(77);
        if (c.configure)
            c.configure(m);
        const StoredMessage first = message(kHelloPdu, "hello");
        if (a.startIndex > 0)
            m.store().put(a.storage, a.startIndex, first);
        else
            m.storeMessage(first, false, a.storage);
    });
    QMap<QString, QString> device{{"DeviceName", "Real"}, {"FlushMemory", "1"}};
    device.insert(c.device);
    WriteDevice(1, device);
    for (auto it = c.global.cbegin(); it != c.global.cend(); ++it)
        WriteGlobal(it.key(), it.value());

    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool()) << Log();
    ASSERT_TRUE(manager->call("StartListening").toBool()) << Log();
    ASSERT_TRUE(Wait([&] { return received.size() >= 1; })) << Log();
    EXPECT_EQ(received, QStringList{"hello"});
    ASSERT_TRUE(Wait([&] { return sim.with([&](ModemCore& m) { return m.store().used(a.storage) == 0; }); }))
        << "the listed message is deleted once stored\n" << Log();

    // A message arrives while the driver listens.
    const QByteArray liveStorage = a.liveStorage.isEmpty() ? a.storage : a.liveStorage;
    const StoredMessage live = message(kLettersPdu, "abcdefgh");
    if (a.direct) {
        ASSERT_TRUE(sim.with([&](ModemCore& m) { return m.deliver(live); }));
    } else {
        const int index = sim.with([&](ModemCore& m) {
            if (a.liveIndex > 0)
                return m.store().put(liveStorage, a.liveIndex, live) ? a.liveIndex : -1;
            return m.storeMessage(live, false, liveStorage);
        });
        ASSERT_GT(index, 0);
        if (c.announce)
            c.announce(sim, index);
        else
            sim.with([&](ModemCore& m) { m.sendNotices(liveStorage, {index}); });
    }
    // ... and one goes out.
    EXPECT_EQ(Send(*manager, "M1", "hellohello"), 0);
    ASSERT_TRUE(Wait([&] { return !statuses.isEmpty(); })) << Log();
    ASSERT_TRUE(Wait([&] { return received.size() >= 2; })) << Log();
    EXPECT_EQ(received, (QStringList{"hello", "abcdefgh"}));
    if (!a.direct) {
        EXPECT_TRUE(Wait([&] { return sim.with([&](ModemCore& m) { return m.store().used(liveStorage) == 0; }); }))
            << Log();
    }

    EXPECT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses.first().at(9).toInteger(), 1) << Log();
    const QList<SentMessage> sent = Sent();
    ASSERT_EQ(sent.size(), c.sendsExpected) << Log();
    EXPECT_EQ(sent.last().outcome, SentMessage::Outcome::Accepted);
    EXPECT_EQ(statuses.first().at(7).toString(), QString::number(sent.last().reference));

    EXPECT_TRUE(manager->call("Shutdown").toBool());
    EXPECT_TRUE(DriverProcessGone(*manager, 10000));
    EXPECT_EQ(received.size(), 2) << "each message raised once";
}

const QByteArray kNoise = "\r\nRING\r\n\r\n+CREG: 1\r\n\r\n^RSSI: 12\r\n\r\n^BOOT:1,0,0,0,0\r\n\r\n+CDSI: \"SM\",9\r\n"
                          "\r\n+CDS: 25\r\n0006D60B911326880736F4111011719551401110117195714000\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RealModem,
    ::testing::Values(
        ModemCase{"Plain", {}, {}, {}, {}, {}},
        ModemCase{"NumericResultCodes", [](ModemCore& m) { m.setNumericResults(true); }, {}, {}, {}, {}},
        ModemCase{"BareCrLineEnds", [](ModemCore& m) { m.setLineEnd("\r"); }, {}, {}, {}, {}},
        ModemCase{"NumericResultsAndBareCr",
                  [](ModemCore& m) {
                      m.setNumericResults(true);
                      m.setLineEnd("\r");
                  },
                  {}, {}, {}, {}},
        ModemCase{"ByteAtATime", [](ModemCore& m) { m.setSplit(2, 1); }, {}, {}, {}, {}},
        ModemCase{"NoticesInsideAndAroundReplies",
                  [](ModemCore& m) {
                      m.setNoticeInsideReply(kNoise);
                      m.setReplyNotices("", "\r\n^RSSI: 9\r\n\r\nRING\r\n");
                  },
                  {}, {}, {}, {}},
        ModemCase{"NewMessageNoticeInsideAReply", {}, {}, {}, {},
                  [](modemsim::ModemSim& sim, int index) {
                      // The notice comes inside the answer to the next command.
                      sim.with([&](ModemCore& m) {
                          m.setNoticeInsideReply("\r\n+CMTI: \"SM\"," + QByteArray::number(index) + "\r\n");
                      });
                  }},
        ModemCase{"NewMessageNoticeAfterThePrompt", {}, {}, {}, {},
                  [](modemsim::ModemSim& sim, int index) {
                      sim.with([&](ModemCore& m) {
                          m.setNoticeAfterPrompt("\r\n+CMTI: \"SM\"," + QByteArray::number(index) + "\r\n");
                      });
                  }},
        ModemCase{"PromptWithoutItsBlank", [](ModemCore& m) { m.setPrompt("\r\n>"); }, {}, {}, {}, {}},
        ModemCase{"SlowNetwork", [](ModemCore& m) { m.setSendAnswerDelay(8000); }, {}, {}, {}, {}},
        ModemCase{"NetworkOutOfOrderRetried",
                  [](ModemCore& m) { m.failNextSends(1, ModemCore::SendFailStage::Body, "+CMS ERROR: 38"); },
                  {}, {{"Retries", "3"}}, {}, {}, 2},
        ModemCase{"CongestionRetried",
                  [](ModemCore& m) { m.failNextSends(2, ModemCore::SendFailStage::Body, "+CMS ERROR: 42"); },
                  {}, {{"Retries", "3"}}, {}, {}, 3},
        ModemCase{"MeStorageBeyondLocation255", [](ModemCore& m) { m.setStorage("ME", 400); },
                  {{"Memory1", "ME"}, {"Memory2", "ME"}, {"Memory3", "ME"}}, {}, Arrival{"ME", 300, 301, false, {}}, {}},
        ModemCase{"MtStorageWithNoticesNamingTheSim", [](ModemCore& m) { m.setStorage("MT", 40); },
                  {{"Memory1", "MT"}, {"Memory2", "MT"}, {"Memory3", "MT"}}, {}, Arrival{"MT", 0, 0, false, "SM"}, {}},
        ModemCase{"UntidyListing", [](ModemCore& m) { m.setListingQuirks(true, true); }, {}, {}, {}, {}},
        ModemCase{"FullSim", [](ModemCore& m) {
                      m.setStorage("SM", 1); // the message stored at the start fills it
                  },
                  {}, {}, {}, {}},
        ModemCase{"TextMode", {}, {{"Mode", "1"}}, {}, {}, {}},
        ModemCase{"TextModeNumericResultsAndBareCr",
                  [](ModemCore& m) {
                      m.setNumericResults(true);
                      m.setLineEnd("\r");
                  },
                  {{"Mode", "1"}}, {}, {}, {}},
        ModemCase{"TextModePromptWithoutItsBlankAndANoticeAfterIt",
                  [](ModemCore& m) {
                      m.setPrompt("\r\n>");
                      m.setNoticeAfterPrompt("\r\n+CREG: 1\r\n");
                  },
                  {{"Mode", "1"}}, {}, {}, {}},
        ModemCase{"TextModeCharacterSetRefused",
                  [](ModemCore& m) {
                      Rule refuse;
                      refuse.pattern = "AT+CSCS*";
                      m.addRule(refuse);
                  },
                  {{"Mode", "1"}}, {}, {}, {}},
        ModemCase{"TextModeDirectDeliveryAcknowledged",
                  [](ModemCore& m) {
                      m.requireAcks(4000);
                      m.setIndicationsHonoured(true);
                  },
                  {{"Mode", "1"}, {"MT", "2"}}, {}, Arrival{"SM", 0, 0, true, {}}, {}},
        ModemCase{"DirectDeliveryAcknowledged",
                  [](ModemCore& m) {
                      m.requireAcks(4000);
                      m.setIndicationsHonoured(true);
                  },
                  {{"MT", "2"}}, {}, Arrival{"SM", 0, 0, true, {}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A phase 2+ modem drops direct delivery when a message goes unacknowledged:
// the second message after an acknowledged first still arrives.
TEST_F(DriverProcessTest, DirectDeliveriesKeepComingWhenEachIsAcknowledged)
{
    StartSim([](ModemCore& m) {
        m.requireAcks(3000);
        m.setIndicationsHonoured(true);
    });
    WriteDevice(1, {{"DeviceName", "Real"}, {"MT", "2"}});
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool()) << Log();
    ASSERT_TRUE(manager->call("StartListening").toBool()) << Log();
    for (const QByteArray& pdu : {kHelloPdu, kLettersPdu, kDigitsPdu}) {
        const qsizetype before = received.size();
        ASSERT_TRUE(sim.with([&](ModemCore& m) { return m.deliver(StoredMessage::fromPdu(pdu)); }))
            << "direct delivery was turned off\n" << Log();
        ASSERT_TRUE(Wait([&] { return received.size() > before; })) << Log();
        // The modem's patience passes before the next one comes.
        Wait([] { return false; }, 3500);
    }
    EXPECT_EQ(received, (QStringList{"hello", "abcdefgh", "1234567{x"}));
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.missedAcks(); }), 0);
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.acknowledged(); }), 3);
}

} // namespace
