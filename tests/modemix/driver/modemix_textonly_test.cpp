// Text-mode modems that neither show a text's length nor offer PDU mode:
// each answer that holds a text is read whole once the modem falls quiet.
// A notice the modem writes inside such an answer is a notice, never text.
#include "smsengine.h"
#include "smspdus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

StoredMessage Text(const QByteArray& body, const QByteArray& sender = "+447700900123")
{
    return StoredMessage::fromText(sender, "07/02/27,10:24:03+08", body);
}

class TextOnly : public SmsEngineTest {
protected:
    void StartTextOnly(int flushMemory = 0)
    {
        Script([](ModemCore& m) {
            m.setSupportedModes(false, true);
            m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
            m.setIndicationsHonoured(true);
        });
        Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
            d.SetMode(1);
            d.SetFlushMemory(flushMemory);
        });
        events.answer = [](const ReceivedEvent&) { return true; };
        ASSERT_TRUE(engine->StartListening());
    }
};

// A message that arrives while the modem answers a read or a send: its
// notice comes between the answer's lines and its final result, set off by
// a blank line with verbal results, right after the text with numeric ones
// (ATV0 kept in the modem's profile).
class NoticeInsideRead : public TextOnly, public ::testing::WithParamInterface<bool> {};

TEST_P(NoticeInsideRead, IsANoticeNotText)
{
    Script([](ModemCore& m) { m.setNumericResults(GetParam()); });
    StartTextOnly();
    Script([](ModemCore& m) {
        m.storeMessage(Text("first\r\nline"), false);
        m.receiveInsideNextReply(Text("second", "+447700900124"));
        m.sendNotices("SM", {1});
    });
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 2 && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"first\r\nline", "second"}));
    EXPECT_EQ(events.received.last().address, "+447700900124");
}

INSTANTIATE_TEST_SUITE_P(Results, NoticeInsideRead, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Numeric" : "Verbal"); });

TEST_F(TextOnly, ANoticeInsideASendAnswerIsActedOn)
{
    StartTextOnly();
    Script([](ModemCore& m) { m.receiveInsideNextReply(Text("arrived\r\nduring the send")); });
    Queue("+447700900555", "out");
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.first().status, 1);
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 1 && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    // A read that follows the send carries no notice of its own.
    Script([](ModemCore& m) { m.receive(Text("next")); });
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 2 && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"arrived\r\nduring the send", "next"}));
}

// The location walk reads every location that may hold a message, whatever
// AT+CPMS? says is in use: a count one short, or one that lags while the SIM
// loads, leaves nothing unread. An empty location is no warning.
struct CountCase {
    const char* name;
    bool wholeRange; // AT+CMGD=? gives the range, not the locations in use
    int shortBy;
    int zeroQueries;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsedCount : public TextOnly, public ::testing::WithParamInterface<CountCase> {};

TEST_P(UsedCount, EveryStoredMessageIsRead)
{
    const CountCase c = GetParam();
    Script([&](ModemCore& m) {
        m.setDeleteTestRange(c.wholeRange);
        m.setUsedCountQuirk(c.shortBy, c.zeroQueries);
        m.store().setStorage("SM", 12);
        m.store().put("SM", 3, Text("third\r\nOK\r\nline"));
        m.store().put("SM", 7, Text("seventh", "+447700900124"));
        m.store().put("SM", 8, Text("eighth"));
        m.store().put("SM", 12, Text("twelfth"));
    });
    StartTextOnly(1);
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 4 && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString() << Texts().join(" | ").toStdString();
    EXPECT_EQ(Texts(), (QStringList{"third\r\nOK\r\nline", "seventh", "eighth", "twelfth"}));
    EXPECT_TRUE(events.LinesWith("321").isEmpty()) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Counts, UsedCount,
                         ::testing::Values(CountCase{"Right", true, 0, 0}, CountCase{"OneShort", true, 1, 0},
                                           CountCase{"LagsAtFirst", true, 0, 1},
                                           CountCase{"OneShortLocationsInUse", false, 1, 0},
                                           CountCase{"LagsAtFirstLocationsInUse", false, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A modem that goes on echoing every command after ATE0 is no modem that
// restarted: its echo is passed over, it is set up once, its stored messages
// are read, a send goes out, and a shutdown ends it.
TEST_F(TextOnly, AModemThatKeepsEchoingIsSetUpOnceAndWorks)
{
    Script([](ModemCore& m) {
        m.setEchoKept(true);
        for (int n = 1; n <= 5; ++n)
            m.storeMessage(Text("stored " + QByteArray::number(n)), false);
    });
    StartTextOnly(1);
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_EQ(Queue("+447700900555", "out"), 0);
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 5 && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.first().status, 1);
    // A state check's worth of quiet, the echo of every command meanwhile.
    PumpUntil([] { return false; }, 400);
    EXPECT_EQ(Texts(), (QStringList{"stored 1", "stored 2", "stored 3", "stored 4", "stored 5"}));
    EXPECT_EQ(CountCommands("ATZ"), 1) << events.AllText().toStdString();
    EXPECT_TRUE(events.LinesWith("has restarted").isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(engine->Shutdown());
    EXPECT_TRUE(engine->ShutdownNow());
}

// A modem that pauses inside an answer right after a line "OK" of the text
// has the answer taken there; when it then goes on writing that answer, the
// location is read again, not deleted with the cut text. The rest may come
// alone, or where the answer of the next read is awaited.
struct PauseCase {
    const char* name;
    bool listed;
    int nextReadMs; // how long the next location's answer takes
};

void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class PausedAnswer : public TextOnly, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PausedAnswer, AnAnswerThatGoesOnIsReadAgainNotDeleted)
{
    const PauseCase c = GetParam();
    const QByteArray header = "\r\n+CMGR: \"REC UNREAD\",\"+447700900123\",,\"07/02/27,10:24:03+08\"\r\n";
    Script([&](ModemCore& m) {
        m.storeMessage(Text("two\r\nOK\r\nrest"), false);
        m.storeMessage(Text("next", "+447700900124"), false);
        tessel::modemsim::Rule paused;
        paused.pattern = "AT+CMGR=1";
        paused.times = 1;
        paused.raw = {{header + "two\r\nOK\r\n", 0}, {"rest\r\n\r\nOK\r\n", 60}};
        m.addRule(paused);
        tessel::modemsim::Rule slow;
        slow.pattern = "AT+CMGR=2";
        slow.action = tessel::modemsim::Rule::Action::Late;
        slow.delayMs = c.nextReadMs;
        slow.times = 1;
        m.addRule(slow);
    });
    StartTextOnly(c.listed ? 1 : 0);
    if (c.listed)
        EXPECT_TRUE(engine->ListMessages());
    else
        Script([](ModemCore& m) { m.sendNotices("SM", {1, 2}); });
    ASSERT_TRUE(PumpUntil([&] { return Texts().contains("two\r\nOK\r\nrest") && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("AT+CMGR=1"), 2);
    EXPECT_EQ(Texts().count("next"), 1) << Texts().join(" | ").toStdString();
    EXPECT_EQ(events.LinesWith("went on writing its answer for memory location 1").size(), 1)
        << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Walks, PausedAnswer,
                         ::testing::Values(PauseCase{"Announced", false, 0}, PauseCase{"Listed", true, 0},
                                           PauseCase{"ListedRestInTheNextAnswer", true, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
