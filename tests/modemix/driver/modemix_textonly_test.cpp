// Text-mode modems that neither show a text's length nor offer PDU mode:
// each answer that holds a text is read whole once the modem falls quiet.
// A notice the modem writes inside such an answer is a notice, never text.
#include "smsengine.h"
#include "smspdus.h"

#include <QMap>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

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
    // The port's flow control (Handshaking).
    int handshaking = 0;

    void StartTextOnly(int flushMemory = 0, int msPerSecond = kTestMsPerSecond)
    {
        Script([](ModemCore& m) {
            m.setSupportedModes(false, true);
            m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
            m.setIndicationsHonoured(true);
        });
        Start(
            [&](GSMDeviceSettings& d, GlobalDvcSettings&) {
                d.SetMode(1);
                d.SetFlushMemory(flushMemory);
                d.SetHandshaking(handshaking);
            },
            msPerSecond);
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

// What a text holds is text, whatever it reads like, and what the modem
// writes on its own inside the answer is not: a text with a line that reads
// like a start-up banner is stored whole and restarts nothing, and a notice
// after the header or before the final result is no part of the text. The
// texts after it are read too.
struct AnswerLineCase {
    const char* name;
    QByteArray body;
    QByteArray stored; // what the host is to store
    std::function<void(ModemCore&)> habit;
};

void PrintTo(const AnswerLineCase& c, std::ostream* os)
{
    *os << c.name;
}

// Location 1's answer with a line written between its header and its text.
std::function<void(ModemCore&)> AfterTheHeader(const QByteArray& line, const QByteArray& body)
{
    return [=](ModemCore& m) {
        tessel::modemsim::Rule rule;
        rule.pattern = "AT+CMGR=1";
        rule.raw = {{"\r\n+CMGR: \"REC UNREAD\",\"+447700900123\",,\"07/02/27,10:24:03+08\"\r\n" + line + body
                         + "\r\n\r\nOK\r\n",
                     0}};
        m.addRule(rule);
    };
}

class InsideAnAnswer : public TextOnly, public ::testing::WithParamInterface<std::tuple<AnswerLineCase, bool>> {};

TEST_P(InsideAnAnswer, TextIsTextAndNoticesAreNot)
{
    const auto& [c, listed] = GetParam();
    Script([&](ModemCore& m) {
        m.storeMessage(Text(c.body), false);
        m.storeMessage(Text("next", "+447700900124"), false);
        if (c.habit)
            c.habit(m);
    });
    StartTextOnly(listed ? 1 : 0);
    if (listed)
        EXPECT_TRUE(engine->ListMessages());
    else
        Script([](ModemCore& m) { m.sendNotices("SM", {1, 2}); });
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 2 && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString() << Texts().join(" | ").toStdString();
    // A while for a second offer to show.
    PumpUntil([] { return false; }, ModemSeconds(3));
    EXPECT_EQ(Texts(), (QStringList{QString::fromLatin1(c.stored), "next"}));
    EXPECT_EQ(events.received.first().address, "+447700900123");
    EXPECT_TRUE(events.LinesWith("has restarted").isEmpty()) << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("ATZ"), 1);
}

const AnswerLineCase kAnswerLineCases[] = {
    {"ReadyLine", "Your order is\nREADY", "Your order is\nREADY", {}},
    {"RdyLine", "Your order is\r\nRDY", "Your order is\r\nRDY", {}},
    {"SmsReadyLine", "Your order is\r\nSMS Ready", "Your order is\r\nSMS Ready", {}},
    {"CallReadyLine", "Your order is\r\nCall Ready", "Your order is\r\nCall Ready", {}},
    {"CfunLine", "Your order is\r\n+CFUN: 1", "Your order is\r\n+CFUN: 1", {}},
    {"SysstartLine", "Your order is\r\n^SYSSTART", "Your order is\r\n^SYSSTART", {}},
    {"StatusNoticeBeforeTheResult", "MT-cdsi", "MT-cdsi",
     [](ModemCore& m) { m.setNoticeInsideReply("\r\n+CDSI: \"SM\",9\r\n"); }},
    {"RingAfterTheHeader", "MT-ring", "MT-ring", AfterTheHeader("RING\r\n", "MT-ring")},
};

INSTANTIATE_TEST_SUITE_P(Lines, InsideAnAnswer,
                         ::testing::Combine(::testing::ValuesIn(kAnswerLineCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) ? "Listed" : "Announced");
                         });

// The location walk reads every location that may hold a message, whatever
// AT+CPMS? says is in use: a count one short, or one that lags while the SIM
// loads, leaves nothing unread. An empty location is no warning.
struct CountCase {
    const char* name;
    bool wholeRange; // AT+CMGD=? gives the range, not the locations in use
    int shortBy;
    int zeroQueries;
    int emptyUsedLists = 0; // AT+CMGD=? lists no location in use at first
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
        m.setEmptyUsedLists(c.emptyUsedLists);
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
                                           CountCase{"LagsAtFirstLocationsInUse", false, 0, 1},
                                           CountCase{"NoLocationInUseAtFirst", false, 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Error reports where the start-up listing or a read of the location walk
// was due (a SIM that is busy for a moment, "memory full" while it loads):
// the listing or the read is tried again, up to three times, and every
// stored text arrives once and leaves the modem.
struct RefusedCase {
    const char* name;
    bool textOnly; // no lengths, no PDU mode: the location walk
    qint16 mode;
    const char* pattern;
    const char* error;
    int refusals = 1; // of the command in a row
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedAtFirst : public SmsEngineTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAtFirst, IsTriedAgainAndEveryTextArrives)
{
    const RefusedCase c = GetParam();
    Script([&](ModemCore& m) {
        if (c.textOnly) {
            m.setSupportedModes(false, true);
            m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
        }
        if (c.mode == 0) {
            m.storeMessage(StoredMessage::fromPdu(kHelloPdu), false);
            m.storeMessage(StoredMessage::fromPdu(kLettersPdu), false);
        } else {
            m.storeMessage(Text("hello"), false);
            m.storeMessage(Text("abcdefgh", "+447700900124"), false);
        }
        tessel::modemsim::Rule refused;
        refused.pattern = c.pattern;
        refused.result = c.error;
        refused.times = c.refusals;
        m.addRule(refused);
    });
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(c.mode);
        d.SetFlushMemory(1);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 2 && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh"}));
    EXPECT_TRUE(events.LinesWith("did not complete").isEmpty()) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedAtFirst,
    ::testing::Values(RefusedCase{"PduListing500", false, 0, "AT+CMGL=4", "+CMS ERROR: 500"},
                      RefusedCase{"TextListing500", false, 1, "AT+CMGL=\"ALL\"", "+CMS ERROR: 500"},
                      RefusedCase{"TextListing322", false, 1, "AT+CMGL=\"ALL\"", "+CMS ERROR: 322"},
                      RefusedCase{"WalkRead500", true, 1, "AT+CMGR=2", "+CMS ERROR: 500"},
                      RefusedCase{"PduListingTwice500", false, 0, "AT+CMGL=4", "+CMS ERROR: 500", 2},
                      RefusedCase{"TextListingTwice322", false, 1, "AT+CMGL=\"ALL\"", "+CMS ERROR: 322", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A location the modem refuses to read every time is given up, logged once
// and left on the modem; once the modem reads it again, the next state check
// (every engine minute here) has it read, stored and deleted, without a
// notice or a restart.
TEST_F(TextOnly, ALocationGivenUpIsReadAgainAtTheStateCheck)
{
    Script([](ModemCore& m) {
        m.storeMessage(Text("hello"), false);
        m.storeMessage(Text("abcdefgh", "+447700900124"), false);
        tessel::modemsim::Rule refused;
        refused.pattern = "AT+CMGR=2";
        refused.result = "+CMS ERROR: 500";
        m.addRule(refused);
    });
    StartTextOnly(1);
    engine->oGlobalSettings().SetStateChkInterval(1);
    engine->StartStateCheck();
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(PumpUntil([&] { return !events.LinesWith("Cannot read memory location: 2").isEmpty(); }, 20000))
        << events.AllText().toStdString();
    Script([](ModemCore& m) { m.clearRules(); });
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 2 && Indexes().isEmpty(); }, 30000))
        << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh"}));
    EXPECT_EQ(events.LinesWith("Cannot read memory location").size(), 1) << events.AllText().toStdString();
}

// A modem that restarts while the location walk waits for a read's answer:
// the read ends at its banner rather than at the walk's time-out (two
// seconds a location: four minutes here), and the modem, set up again, is
// walked afresh: no location is read before the set-up (echo off first).
// Every text arrives once.
TEST_F(TextOnly, AResetDuringAWalkReadEndsThatRead)
{
    constexpr int kMsPerSecond = 100;
    using SteadyClock = std::chrono::steady_clock;
    // When the modem took each command line, text or escape (under the simulator's lock).
    auto taken = std::make_shared<QList<std::pair<QByteArray, SteadyClock::time_point>>>();
    Script([&](ModemCore& m) {
        m.setSink([taken](const QByteArray& tag, const QByteArray& bytes) {
            if (tag.startsWith("RX"))
                taken->append({bytes, SteadyClock::now()});
        });
        m.store().setStorage("SM", 120);
        m.storeMessage(Text("first"), false);
        m.storeMessage(Text("second", "+447700900124"), false);
        m.storeMessage(Text("third", "+447700900125"), false);
        tessel::modemsim::Rule reset;
        reset.pattern = "AT+CMGR=2";
        reset.action = tessel::modemsim::Rule::Action::Reboot;
        reset.result = "\r\nRDY\r\n";
        reset.delayMs = kMsPerSecond / 2;
        reset.times = 1;
        m.addRule(reset);
    });
    StartTextOnly(1, kMsPerSecond);
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 3 && Indexes().isEmpty(); }, 60 * kMsPerSecond))
        << events.AllText().toStdString() << Texts().join(" | ").toStdString();
    EXPECT_EQ(Texts(), (QStringList{"first", "second", "third"}));
    EXPECT_EQ(events.LinesWith("has restarted").size(), 1) << events.AllText().toStdString();
    // The driver's next command came well short of the walk's time-out.
    const auto lines = sim.with([&](ModemCore&) { return *taken; });
    const auto cut = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.first == "AT+CMGR=2"; });
    ASSERT_TRUE(cut != lines.end() && cut + 1 != lines.end());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>((cut + 1)->second - cut->second).count(),
              60 * kMsPerSecond);
    const auto setUp = std::find_if(cut + 1, lines.end(), [](const auto& l) { return l.first == "ATE0"; });
    const auto nextRead =
        std::find_if(cut + 1, lines.end(), [](const auto& l) { return l.first.startsWith("AT+CMGR="); });
    EXPECT_TRUE(setUp < nextRead) << "a location was read before the restarted modem was set up: "
                                  << (nextRead == lines.end() ? "none" : nextRead->first.toStdString());
}

// A modem that restarts while it writes a read's text, its banner after a
// line of that text: the banner may be the text's, so that read waits its
// time; what comes after tells the restart (the echo back on, the set-up
// lost), and the modem, set up again, is walked afresh. Every text arrives
// once, whole, under its own sender.
TEST_F(TextOnly, AResetInsideAReadsTextIsFoundByWhatFollows)
{
    const QMap<QString, QString> expected{
        {"+447700900123", "first"}, {"+447700900124", "second"}, {"+447700900125", "third"}};
    Script([&](ModemCore& m) {
        m.store().setStorage("SM", 5);
        m.storeMessage(Text("first"), false);
        m.storeMessage(Text("second", "+447700900124"), false);
        m.storeMessage(Text("third", "+447700900125"), false);
        tessel::modemsim::Rule reset;
        reset.pattern = "AT+CMGR=2";
        reset.action = tessel::modemsim::Rule::Action::Reboot;
        reset.result = "\r\n+CMGR: \"REC UNREAD\",\"+447700900124\",,\"07/02/27,10:24:03+08\"\r\nsec\r\nRDY\r\n";
        reset.times = 1;
        m.addRule(reset);
    });
    StartTextOnly(1);
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 3 && Indexes().isEmpty(); }, 60000))
        << events.AllText().toStdString() << Texts().join(" | ").toStdString();
    // A while for a second offer to show.
    PumpUntil([] { return false; }, ModemSeconds(3));
    QMap<QString, QString> stored;
    for (const ReceivedEvent& e : events.received)
        stored.insert(e.address, e.message);
    EXPECT_EQ(stored, expected) << Texts().join(" | ").toStdString();
    EXPECT_EQ(events.received.size(), expected.size()) << Texts().join(" | ").toStdString();
}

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
    PumpUntil([] { return false; }, ModemSeconds(8));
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
    double nextReadSeconds; // how long the next location's answer takes, of the engine's clock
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
        paused.raw = {{header + "two\r\nOK\r\n", 0}, {"rest\r\n\r\nOK\r\n", ModemSeconds(1.2)}};
        m.addRule(paused);
        tessel::modemsim::Rule slow;
        slow.pattern = "AT+CMGR=2";
        slow.action = tessel::modemsim::Rule::Action::Late;
        slow.delayMs = ModemSeconds(c.nextReadSeconds);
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
    // The text cut at the pause never reaches the host.
    EXPECT_EQ(Texts().filter("two").size(), 1) << Texts().join(" | ").toStdString();
    EXPECT_EQ(Texts().count("next"), 1) << Texts().join(" | ").toStdString();
    EXPECT_EQ(events.LinesWith("went on writing its answer for memory location 1").size(), 1)
        << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Walks, PausedAnswer,
                         ::testing::Values(PauseCase{"Announced", false, 0}, PauseCase{"Listed", true, 0},
                                           PauseCase{"ListedRestInTheNextAnswer", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Start-up walks of a modem whose answers pause, or come with noise: every
// text is stored whole, once, under its own sender, and nothing stays on the
// modem. Each log line runs the thread's events, as the relay to the manager
// does; no read may start inside another's.
struct NoisyWalkCase {
    const char* name;
    // Location 1's answer pauses this long after a text line "OK" (engine
    // seconds; 0: no pause), and location 2's answer comes this long after
    // its read.
    double pauseSeconds;
    double nextAnswerSeconds;
    bool nulsBeforeAnswers;
    bool statusReportAt2;
    int garbageBytes; // written a second after location 1's answer
    bool pausesAtEveryRead = false;
    // Location 1's text ends in its line "OK": the rest after the pause is
    // the answer's final result alone.
    bool textEndsInOk = false;
    // Line noise: 1 to 6 random bytes this often (engine seconds; 0: none),
    // over a port with XOn/XOff, where a noise byte may stop our output.
    double noiseEverySeconds = 0;
    // Line noise in location 1's answer, after its header and before its
    // final result.
    QByteArray noiseInside = {};
};

void PrintTo(const NoisyWalkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Printable bytes and line ends, never a line a modem would write.
QByteArray Garbage(int size)
{
    QByteArray bytes;
    quint32 seed = 12345;
    while (bytes.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const int value = int((seed >> 16) % 100);
        bytes.append(value < 2 ? '\n' : char('#' + value % 90));
    }
    return bytes;
}

class NoisyWalk : public TextOnly, public ::testing::WithParamInterface<NoisyWalkCase> {};

TEST_P(NoisyWalk, EveryTextIsStoredOnceUnderItsOwnSender)
{
    const NoisyWalkCase c = GetParam();
    // A slow clock: the pause, the quiet and the keep stay apart on a busy machine.
    constexpr int kMsPerSecond = 200;
    const QByteArray firstText = c.textEndsInOk ? "two\r\nOK" : "two\r\nOK\r\nrest";
    QMap<QString, QString> expected{{"+447700900001", firstText}, {"+447700900003", "third"}};
    if (!c.statusReportAt2)
        expected.insert("+447700900002", "next");
    Script([&](ModemCore& m) {
        m.storeMessage(Text(firstText, "+447700900001"), false);
        if (c.statusReportAt2)
            m.storeMessage(StoredMessage::textStatusReport(
                               "6,17,\"+447700900555\",145,\"24/05/17,10:11:12+04\",\"24/05/17,10:11:15+04\",0"),
                           false);
        else
            m.storeMessage(Text("next", "+447700900002"), false);
        m.storeMessage(Text("third", "+447700900003"), false);
        tessel::modemsim::Rule first;
        first.pattern = "AT+CMGR=1";
        first.times = c.pausesAtEveryRead ? -1 : 1;
        const QByteArray header = "\r\n+CMGR: \"REC UNREAD\",\"+447700900001\",,\"07/02/27,10:24:03+08\"\r\n";
        const QByteArray rest = c.textEndsInOk ? QByteArray("\r\nOK\r\n") : "rest\r\n" + c.noiseInside + "\r\nOK\r\n";
        if (c.pauseSeconds > 0)
            first.raw = {{header + "two\r\nOK\r\n", 0}, {rest, int(c.pauseSeconds * kMsPerSecond)}};
        else
            first.raw = {{header + c.noiseInside + "two\r\nOK\r\n" + rest, 0}};
        if (c.garbageBytes > 0)
            first.raw.append({Garbage(c.garbageBytes), kMsPerSecond});
        m.addRule(first);
        if (c.nextAnswerSeconds > 0) {
            tessel::modemsim::Rule next;
            next.pattern = "AT+CMGR=2";
            next.action = tessel::modemsim::Rule::Action::Late;
            next.delayMs = int(c.nextAnswerSeconds * kMsPerSecond);
            next.times = c.pausesAtEveryRead ? -1 : 1;
            m.addRule(next);
        }
    });
    if (c.noiseEverySeconds > 0)
        handshaking = 1;
    StartTextOnly(1, kMsPerSecond);
    if (c.noiseEverySeconds > 0)
        sim.setLineNoise(int(c.noiseEverySeconds * kMsPerSecond), 7);
    if (c.nulsBeforeAnswers)
        Script([](ModemCore& m) { m.setReplyNotices(QByteArray(4, '\0'), {}); });
    events.relayWaits = true;
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= expected.size() && Indexes().isEmpty(); },
                          120 * kMsPerSecond))
        << events.AllText().toStdString() << Texts().join(" | ").toStdString();
    // A while for a read again or a second offer to show.
    PumpUntil([] { return false; }, 10 * kMsPerSecond);
    QMap<QString, QString> stored;
    for (const ReceivedEvent& e : events.received)
        stored.insert(e.address, e.message);
    EXPECT_EQ(stored, expected) << Texts().join(" | ").toStdString();
    EXPECT_EQ(events.received.size(), expected.size()) << Texts().join(" | ").toStdString();
    EXPECT_TRUE(Indexes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Noise, NoisyWalk,
    ::testing::Values(NoisyWalkCase{"PausedThenNextAnswer", 2, 2.6, false, false, 0},
                      NoisyWalkCase{"PausedNextAnswerAtOnce", 2, 0, false, false, 0},
                      NoisyWalkCase{"PausedAtEveryReadNextAnswerJustAfter", 2, 0.1, false, false, 0, true},
                      NoisyWalkCase{"LongPauseNextAnswerJustAfter", 5, 0.1, false, false, 0},
                      NoisyWalkCase{"RestIsTheResultAloneNextAnswerJustAfter", 2, 0.1, false, false, 0, true, true},
                      NoisyWalkCase{"NulBytesBeforeAnswers", 0, 0, true, false, 0},
                      NoisyWalkCase{"NulBytesInsideAnAnswer", 0, 0, false, false, 0, false, false, 0,
                                    QByteArray("\0\0", 2)},
                      NoisyWalkCase{"StatusReportStored", 0, 0, false, true, 0},
                      NoisyWalkCase{"GarbageBurst", 0, 0, false, false, 70000},
                      NoisyWalkCase{"LineNoise", 0, 0, false, false, 0, false, false, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

// A modem that pauses at the same point of an answer every time it is read:
// the read again waits for a longer quiet, so a pause under a few seconds
// gives the whole text, stored once and deleted; a longer one has the text
// taken as it stands after a bounded number of reads, logged once, and kept
// on the device.
struct SamePauseCase {
    const char* name;
    int pauseMs; // of the engine's clock
    bool whole;
    // A pause is told from a driver that a loaded machine kept waiting only
    // when it lasts longer than such a wait.
    int msPerSecond;
};

void PrintTo(const SamePauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SamePause : public TextOnly, public ::testing::WithParamInterface<SamePauseCase> {};

TEST_P(SamePause, IsReadABoundedNumberOfTimes)
{
    const SamePauseCase c = GetParam();
    const QByteArray header = "\r\n+CMGR: \"REC UNREAD\",\"+447700900123\",,\"07/02/27,10:24:03+08\"\r\n";
    Script([&](ModemCore& m) {
        m.storeMessage(Text("two\r\nOK\r\nrest"), false);
        tessel::modemsim::Rule paused;
        paused.pattern = "AT+CMGR=1";
        paused.raw = {{header + "two\r\nOK\r\n", 0}, {"rest\r\n\r\nOK\r\n", c.pauseMs * c.msPerSecond / 1000}};
        m.addRule(paused);
    });
    StartTextOnly(0, c.msPerSecond);
    Script([](ModemCore& m) { m.sendNotices("SM", {1}); });
    if (c.whole) {
        ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << events.AllText().toStdString();
        EXPECT_EQ(Texts().count("two\r\nOK\r\nrest"), 1) << Texts().join(" | ").toStdString();
        EXPECT_EQ(CountCommands("AT+CMGR=1"), 2);
        EXPECT_EQ(events.LinesWith("went on writing its answer for memory location 1").size(), 1);
        return;
    }
    ASSERT_TRUE(PumpUntil([&] { return !events.LinesWith("at the same point").isEmpty(); }, 60000))
        << events.AllText().toStdString();
    // Twenty seconds of the engine's clock: nothing more is read or deleted.
    PumpUntil([] { return false; }, 20 * c.msPerSecond);
    EXPECT_EQ(CountCommands("AT+CMGR=1"), 3);
    EXPECT_EQ(CountCommands("AT+CMGD=1"), 0);
    EXPECT_EQ(Indexes(), QList<int>{1});
    EXPECT_EQ(events.LinesWith("at the same point").size(), 1);
    EXPECT_EQ(events.LinesWith("went on writing its answer for memory location 1").size(), 1);
    EXPECT_FALSE(Texts().isEmpty());
    EXPECT_EQ(Texts().filter("rest").size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pauses, SamePause,
                         ::testing::Values(SamePauseCase{"UnderASecond", 800, true, kTestMsPerSecond},
                                           SamePauseCase{"LongerThanTheLongQuiet", 4000, false, kTestMsPerSecond}),
                         [](const auto& info) { return std::string(info.param.name); });

// The keep itself: a single stored text whose answer pauses after a line
// "OK", its delete due at once (the host stores it at once). The rest of the
// answer arrives inside the keep: nothing is deleted before it, the location
// is read again and the text stored whole once. The rest never comes: the
// location is deleted, but only once the keep is over.
struct KeepCase {
    const char* name;
    bool restComes;
};

void PrintTo(const KeepCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuietKeep : public TextOnly, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(QuietKeep, NoDeleteBeforeTheKeepIsOver)
{
    const KeepCase c = GetParam();
    // A second of the engine's clock, so that the pause, the quiet (half a
    // second) and the keep (5 seconds) stay well apart on a busy machine.
    constexpr int kMsPerSecond = kTestMsPerSecond;
    constexpr int kPauseMs = kMsPerSecond;
    constexpr int kKeepMs = 5 * kMsPerSecond;
    const QByteArray header = "\r\n+CMGR: \"REC UNREAD\",\"+447700900123\",,\"07/02/27,10:24:03+08\"\r\n";
    using SteadyClock = std::chrono::steady_clock;
    // When the modem took each command line (under the simulator's lock).
    auto taken = std::make_shared<QList<std::pair<QByteArray, SteadyClock::time_point>>>();
    Script([&](ModemCore& m) {
        m.setSink([taken](const QByteArray& tag, const QByteArray& bytes) {
            if (tag == "RX")
                taken->append({bytes, SteadyClock::now()});
        });
        m.storeMessage(Text(c.restComes ? "two\r\nOK\r\nrest" : "two"), false);
        tessel::modemsim::Rule paused;
        paused.pattern = "AT+CMGR=1";
        paused.times = 1;
        paused.raw = {{header + "two\r\nOK\r\n", 0}};
        m.addRule(paused);
    });
    StartTextOnly(0, kMsPerSecond);
    Script([](ModemCore& m) { m.sendNotices("SM", {1}); });
    if (c.restComes) {
        // Written by the test rather than queued behind the first part, so
        // that the modem answers the engine's other commands meanwhile.
        std::optional<SteadyClock::time_point> cut;
        ASSERT_TRUE(PumpUntil(
            [&] {
                sim.with([&](ModemCore&) {
                    for (const auto& [bytes, at] : *taken) {
                        if (bytes == "AT+CMGR=1")
                            cut = at;
                    }
                });
                return cut.has_value();
            },
            20000));
        PumpUntil([&] { return SteadyClock::now() - *cut >= std::chrono::milliseconds(kPauseMs); }, 20000);
        Script([](ModemCore& m) { m.writeRaw("rest\r\n\r\nOK\r\n"); });
    }
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << events.AllText().toStdString();

    const auto lines = sim.with([&](ModemCore&) { return *taken; });
    auto firstAt = [&](const QByteArray& line, int nth = 1) -> std::optional<SteadyClock::time_point> {
        for (const auto& [bytes, at] : lines) {
            if (bytes == line && --nth == 0)
                return at;
        }
        return std::nullopt;
    };
    const std::optional<SteadyClock::time_point> read = firstAt("AT+CMGR=1");
    const std::optional<SteadyClock::time_point> deleted = firstAt("AT+CMGD=1");
    ASSERT_TRUE(read && deleted);
    if (c.restComes) {
        // Read again once its rest came, and deleted only after that read.
        const std::optional<SteadyClock::time_point> again = firstAt("AT+CMGR=1", 2);
        ASSERT_TRUE(again.has_value()) << events.AllText().toStdString();
        EXPECT_LT(*again, *deleted);
        EXPECT_EQ(Texts().count("two\r\nOK\r\nrest"), 1) << Texts().join(" | ").toStdString();
        EXPECT_EQ(CountCommands("AT+CMGD=1"), 1);
    } else {
        EXPECT_EQ(Texts(), QStringList{"two"});
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(*deleted - *read).count(), kKeepMs);
        EXPECT_EQ(CountCommands("AT+CMGR=1"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rest, QuietKeep,
                         ::testing::Values(KeepCase{"ComesInsideTheKeep", true}, KeepCase{"NeverComes", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
