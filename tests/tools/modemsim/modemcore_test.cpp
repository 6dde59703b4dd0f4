/*
 * Feeds bytes into a simulated modem and compares what comes out, along with the record it keeps
 * of lines, received pieces and sent messages. Most tests use exchange, which hands over input and
 * returns the joined output; feed and takeOutput serve where separate chunks and their delays
 * matter. Plain replies come from a table, and later tests change start-up, PIN entry, silence,
 * rules and failing sends. Modes, counters and an open prompt last from one command to the next,
 * so tables use a new modem for each case, and a switch is set before the commands it affects.
 */
#include "coretesting.h"
#include "modemsim/atreply.h"

#include <gtest/gtest.h>

using namespace tessel::modemsim;
using tessel::modemsim::testing::exchange;

namespace {

// AT+CMGS has to declare 15 for this PDU: 16 octets less the leading 00, which stands for an
// absent service centre.
const QByteArray CoreSubmitPdu = "0011000B911326880736F40000A70141"; // 15 octets after "00"

// The command is written without its CR, which the test adds; the reply is compared whole, line
// ends included.
struct ReplyCase {
    const char* command;
    const char* reply;
};

// The second value tells whether the input is fed byte by byte or in one piece.
class Replies : public ::testing::TestWithParam<std::tuple<ReplyCase, bool>> {};

TEST_P(Replies, AnswerAsAModemDoes)
{
    const auto& [c, byteWise] = GetParam();
    ModemCore modem;
    modem.setEcho(false);
    // The table's AT+CSCA? row expects this number.
    modem.setServiceCentre("+447785016005");
    EXPECT_EQ(exchange(modem, QByteArray(c.command) + "\r", byteWise), QByteArray(c.reply)) << c.command;
}

// Each row meets a modem in its initial state, so AT+CMGF=1 in one row does not turn the next into
// text mode. A value of the right form but outside its range gets a numbered error:
// AT+CNMI=2,1,1,0,0 asks for 1 where only 0 and 2 are offered. One that cannot be read, as in
// AT+CNMI=x, gets a plain ERROR. Slot 7 is empty, so reading it fails but deleting it is fine,
// while 21 is above the capacity of 20. A line that does not begin with AT gets no answer at all.
const ReplyCase replyCases[] = {
    {"AT", "\r\nOK\r\n"},
    {"at", "\r\nOK\r\n"},
    {"AT+GMI", "\r\nTESSELSIM\r\n\r\nOK\r\n"},
    {"AT+CGMI", "\r\nTESSELSIM\r\n\r\nOK\r\n"},
    {"AT+GMM", "\r\nGSM Modem Simulator\r\n\r\nOK\r\n"},
    {"AT+CGMR", "\r\n1.0\r\n\r\nOK\r\n"},
    {"AT+GSN", "\r\n356938035643809\r\n\r\nOK\r\n"},
    {"ATI", "\r\nTESSELSIM\r\nGSM Modem Simulator\r\n1.0\r\n\r\nOK\r\n"},
    {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
    {"AT+CPIN=?", "\r\nOK\r\n"},
    {"AT+CPIN=\"1234\"", "\r\n+CME ERROR: 3\r\n"}, // no PIN is asked for
    {"AT+CSQ", "\r\n+CSQ: 15,99\r\n\r\nOK\r\n"},
    {"AT+CBC", "\r\n+CBC: 0,80\r\n\r\nOK\r\n"},
    {"AT+CBC=?", "\r\n+CBC: (0-3),(0-100)\r\n\r\nOK\r\n"},
    {"AT+CSMS=?", "\r\n+CSMS: (0,1)\r\n\r\nOK\r\n"},
    {"AT+CSMS=0", "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"},
    {"AT+CMGF=?", "\r\n+CMGF: (0,1)\r\n\r\nOK\r\n"},
    {"AT+CMGF?", "\r\n+CMGF: 0\r\n\r\nOK\r\n"},
    {"AT+CMGF=1", "\r\nOK\r\n"},
    {"AT+CMGF=2", "\r\nERROR\r\n"},
    {"AT+CNMI=?", "\r\n+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n"},
    {"AT+CNMI=2,1,0,0,0", "\r\nOK\r\n"},
    {"AT+CNMI=2,1,1,0,0", "\r\n+CMS ERROR: 303\r\n"},
    {"AT+CNMI=2,4", "\r\n+CMS ERROR: 303\r\n"},
    {"AT+CNMI=x", "\r\nERROR\r\n"},
    {"AT+CMGS=?", "\r\nOK\r\n"},
    {"AT+CMGL=?", "\r\n+CMGL: (0-4)\r\n\r\nOK\r\n"},
    {"AT+CPMS=?", "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n"},
    {"AT+CPMS?", "\r\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n"},
    {"AT+CPMS=\"SM\"", "\r\n+CPMS: 0,20,0,20,0,20\r\n\r\nOK\r\n"},
    {"AT+CPMS=\"ME\",\"SM\",\"SM\"", "\r\n+CPMS: 0,30,0,20,0,20\r\n\r\nOK\r\n"},
    {"AT+CPMS=\"XX\"", "\r\n+CMS ERROR: 302\r\n"},
    {"AT+CSCA?", "\r\n+CSCA: \"+447785016005\",145\r\n\r\nOK\r\n"},
    {"AT+CSCA=\"+441234\"", "\r\nOK\r\n"},
    {"AT+CSCA=\"12ab\"", "\r\nERROR\r\n"},
    {"AT+CMGS=0", "\r\nERROR\r\n"},
    {"AT+CMGS=11.5", "\r\nERROR\r\n"},
    {"AT+CMGR=7", "\r\n+CMS ERROR: 321\r\n"},
    {"AT+CMGD=7", "\r\nOK\r\n"},
    {"AT+CMGD=21", "\r\n+CMS ERROR: 321\r\n"},
    {"AT+XYZ", "\r\nERROR\r\n"},
    {"ATE0V1", "\r\nERROR\r\n"},
    {"hello", ""},
    {"\x1b", ""},
};

// Combine runs every row twice, so a reply that depends on how the input was cut up would show.
INSTANTIATE_TEST_SUITE_P(Commands, Replies,
                         ::testing::Combine(::testing::ValuesIn(replyCases), ::testing::Bool()));

TEST(Echo, RepeatsTheCommandAndItsCrBeforeTheReply)
{
    ModemCore modem;
    // The driver reads identity values as the third piece of the reply cut at
    // CR, which holds only when the echo carries the command's CR.
    EXPECT_EQ(exchange(modem, "AT+GMI\r"), "AT+GMI\r\r\nTESSELSIM\r\n\r\nOK\r\n");
    // A line is echoed under the setting in force when it arrives: ATE0 still appears in its own
    // reply, and ATE1 below does not.
    EXPECT_EQ(exchange(modem, "ATE0\r"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+GMI\r"), "\r\nTESSELSIM\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "ATE1\r"), "\r\nOK\r\n");
    EXPECT_TRUE(modem.echo());
}

TEST(Echo, ComesBackOnAfterAReset)
{
    ModemCore modem;
    modem.setEcho(false);
    exchange(modem, "AT+CMGF=1\r");
    // The echo is still off while ATZ comes in, so the reply has none; it is on again only
    // afterwards. Switching it off with setEcho does not change what the reset restores.
    EXPECT_EQ(exchange(modem, "ATZ\r"), "\r\nOK\r\n");
    EXPECT_TRUE(modem.echo());
    EXPECT_FALSE(modem.textMode());
}

TEST(Framing, IgnoresLineFeedsAndRecordsEveryLine)
{
    ModemCore modem;
    modem.setEcho(false);
    // The line feed after the first CR is dropped; kept, it would stand in front of the second
    // command, which would then not begin with AT.
    EXPECT_EQ(exchange(modem, "AT\r\nAT+CSQ\r\n"), "\r\nOK\r\n\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "\x1b\r\r"), ""); // the escape sequence's lines get no answer
    // The second CR after the escape ends an empty line, and empty lines are not recorded.
    EXPECT_EQ(modem.commandLines(), (QList<QByteArray>{"AT", "AT+CSQ", "\x1b"}));
    // The raw record keeps every byte, line feeds and the empty line's CR included.
    EXPECT_EQ(modem.rawReceived(), "AT\r\nAT+CSQ\r\n\x1b\r\r");
    // The escape line is recorded but does not count as a command, so three lines make a count of
    // 2.
    EXPECT_EQ(modem.commandCount(), 2);
}

TEST(Framing, AnOverlongLineIsAnsweredWithError)
{
    ModemCore modem;
    modem.setEcho(false);
    // The whole line gets a single ERROR, and the next command is read from its own start.
    EXPECT_EQ(exchange(modem, "AT+CSCA=\"" + QByteArray(5000, '1') + "\"\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT\r"), "\r\nOK\r\n");
}

TEST(Pin, IsEnteredBeforeTheSimCanBeUsed)
{
    ModemCore modem;
    modem.setEcho(false);
    modem.requirePin("1234");
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    // Storage commands fail with 311 until the PIN is in, whereas AT+CPIN? answers all the time.
    EXPECT_EQ(exchange(modem, "AT+CPMS=\"SM\"\r"), "\r\n+CMS ERROR: 311\r\n");
    EXPECT_EQ(exchange(modem, "AT+CMGL=4\r"), "\r\n+CMS ERROR: 311\r\n");
    // A wrong PIN gives error 16 and leaves the modem waiting for the right one.
    EXPECT_EQ(exchange(modem, "AT+CPIN=\"4321\"\r"), "\r\n+CME ERROR: 16\r\n");
    EXPECT_FALSE(modem.pinReady());
    EXPECT_EQ(exchange(modem, "AT+CPIN=\"1234\"\r"), "\r\nOK\r\n");
    EXPECT_TRUE(modem.pinReady());
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPMS=\"SM\"\r"), "\r\n+CPMS: 0,20,0,20,0,20\r\n\r\nOK\r\n");
}

TEST(Pin, ThreeWrongEntriesBlockTheSim)
{
    ModemCore modem;
    modem.setEcho(false);
    modem.requirePin("1234");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(modem, "AT+CPIN=\"0000\"\r"), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
    // After three wrong entries even the right PIN is refused, with the same error as a wrong one.
    EXPECT_EQ(exchange(modem, "AT+CPIN=\"1234\"\r"), "\r\n+CME ERROR: 16\r\n");
    EXPECT_FALSE(modem.pinReady());
}

TEST(LateReady, AnswersErrorForTheFirstCommands)
{
    ModemCore modem;
    modem.setEcho(false);
    // The 2 counts commands: two get ERROR whatever they ask, and the third is answered normally.
    modem.setLateReady(2, 0, false);
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
}

TEST(LateReady, StaysSilentWithoutEchoUntilItsTimeHasPassed)
{
    ModemCore modem; // echo on: a modem still starting does not echo either
    modem.setLateReady(0, 3000, true);
    EXPECT_EQ(exchange(modem, "AT\r", false, 0), "");
    EXPECT_EQ(exchange(modem, "AT\r", false, 2999), "");
    // The limit itself counts as ready: 2999 is still silent, 3000 answers with echo.
    EXPECT_EQ(exchange(modem, "AT\r", false, 3000), "AT\r\r\nOK\r\n");
    // Lines that came in during the silence are recorded too.
    EXPECT_EQ(modem.commandLines().size(), 3);
}

TEST(Silence, RecordsButNeverAnswers)
{
    ModemCore modem;
    // The 1 is the number of commands still answered; from the second on there is neither echo nor
    // reply.
    modem.goSilentAfter(1);
    EXPECT_EQ(exchange(modem, "AT\r"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), "");
    modem.sendNotices("SM", {1});
    // A silent modem still stores the message, in slot 1, but its notice is dropped and not kept
    // for later.
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(CoreSubmitPdu), true), 1);
    EXPECT_FALSE(modem.hasOutput());
    EXPECT_EQ(modem.commandLines(), (QList<QByteArray>{"AT", "AT+CSQ"}));

    // A value of -1 lifts the silence, while setSilent below takes effect at once, without a
    // count.
    modem.goSilentAfter(-1);
    EXPECT_EQ(exchange(modem, "AT\r"), "AT\r\r\nOK\r\n");
    modem.setSilent(true);
    EXPECT_EQ(exchange(modem, "AT\r"), "");
}

TEST(Rules, MatchWholeLinesOrPrefixes)
{
    struct Case {
        const char* pattern;
        const char* line;
        bool matches;
    };
    // Letter case does not matter. Without a star the whole line must match: 2,1,0,0,01 begins
    // with the pattern but has a digit more, so it fails. A star at the end accepts whatever
    // follows, which is why AT+CMGS=* also catches the test form AT+CMGS=? and a star alone
    // catches every line.
    const Case cases[] = {
        {"AT+CNMI=2,1,0,0,0", "AT+CNMI=2,1,0,0,0", true},
        {"AT+CNMI=2,1,0,0,0", "at+cnmi=2,1,0,0,0", true},
        {"AT+CNMI=2,1,0,0,0", "AT+CNMI=1,1,0,0,1", false},
        {"AT+CNMI=2,1,0,0,0", "AT+CNMI=2,1,0,0,01", false},
        {"AT+CNMI*", "AT+CNMI=1,1,0,0,1", true},
        {"AT+CNMI*", "AT+CNMI=?", true},
        {"AT+CMGS=*", "AT+CMGS=?", true},
        {"AT+CMGS=1*", "AT+CMGS=?", false},
        {"*", "AT", true},
    };
    for (const Case& c : cases) {
        Rule rule;
        rule.pattern = c.pattern;
        EXPECT_EQ(rule.matches(c.line), c.matches) << c.pattern << " / " << c.line;
    }
}

TEST(Rules, ReplaceTheAnswerForAsManyTimesAsGiven)
{
    ModemCore modem;
    modem.setEcho(false);
    // No number of times is set, so this rule answers each matching line; the one for AT+CSQ is
    // used up after a single match.
    Rule refuse;
    refuse.pattern = "AT+CNMI=2,1,0,0,0";
    refuse.result = cmsError(500);
    modem.addRule(refuse);
    Rule once;
    once.pattern = "AT+CSQ";
    once.action = Rule::Action::Silent;
    once.times = 1;
    modem.addRule(once);

    EXPECT_EQ(exchange(modem, "AT+CNMI=2,1,0,0,0\r"), "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(exchange(modem, "AT+CNMI=2,1,0,0,0\r"), "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(exchange(modem, "AT+CNMI=1,1,0,0,1\r"), "\r\nOK\r\n");
    // A line that no rule matches reaches the normal handling, which stores its five values.
    EXPECT_EQ(modem.indications(), (std::array<int, 5>{1, 1, 0, 0, 1}));
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), "");
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), "\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
}

TEST(Rules, ApplyOnlyAfterTheMatchesLetThrough)
{
    ModemCore modem;
    modem.setEcho(false);
    Rule later;
    later.pattern = "AT+CSQ";
    later.action = Rule::Action::Silent;
    // The first two matches pass and the third is silent. With no limit in times, the fourth is
    // silent as well.
    later.after = 2;
    modem.addRule(later);

    const QByteArray answer = "\r\n+CSQ: 15,99\r\n\r\nOK\r\n";
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), answer);
    EXPECT_EQ(exchange(modem, "AT\r"), "\r\nOK\r\n"); // other commands count for nothing
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), answer);
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), "");
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), "");
}

TEST(Rules, MidwayEndsTheRealAnswerWithAnError)
{
    ModemCore modem;
    modem.setEcho(false);
    // Without a stored message the listing would be empty, and nothing would come before the
    // error.
    modem.storeMessage(StoredMessage::fromPdu(CoreSubmitPdu), false);
    Rule rule;
    rule.pattern = "AT+CMGL*";
    rule.action = Rule::Action::Midway;
    rule.result = cmsError(500);
    modem.addRule(rule);
    // The entry goes out in full and only the final OK is replaced by the error.
    EXPECT_EQ(exchange(modem, "AT+CMGL=4\r"), "\r\n+CMGL: 1,0,,15\r\n" + CoreSubmitPdu + "\r\n\r\n+CMS ERROR: 500\r\n");
}

TEST(Rules, MidwayOnASendLeavesNoPromptBehind)
{
    ModemCore modem;
    modem.setEcho(false);
    Rule rule;
    rule.pattern = "AT+CMGS=*";
    rule.action = Rule::Action::Midway;
    rule.result = "ERROR";
    rule.times = 1;
    modem.addRule(rule);
    EXPECT_EQ(exchange(modem, "AT+CMGS=15\r"), "\r\n> \r\nERROR\r\n");
    // Were the prompt still open, the AT below would be taken as message text and get no OK.
    EXPECT_FALSE(modem.inPrompt());
    EXPECT_EQ(exchange(modem, "AT\r"), "\r\nOK\r\n");
    ASSERT_EQ(modem.sentMessages().size(), 1);
    // The send is recorded as refused although no text ever arrived for it.
    EXPECT_EQ(modem.sentMessages().at(0).outcome, SentMessage::Outcome::Refused);
}

TEST(Rules, RawChunksGoOutAsGivenWithTheirDelays)
{
    ModemCore modem;
    modem.setEcho(false);
    Rule late;
    late.pattern = "AT+CPIN?";
    late.times = 1;
    // Raw chunks replace the answer entirely, so a late READY can follow an ERROR for the same
    // command.
    late.raw = {{"\r\nERROR\r\n", 0}, {"\r\n+CPIN: READY\r\n\r\nOK\r\n", 1500}};
    modem.addRule(late);
    // Fed directly, since exchange joins the chunks and the delays would be lost.
    modem.feed("AT+CPIN?\r", 0);
    const QList<OutputChunk> output = modem.takeOutput();
    ASSERT_EQ(output.size(), 2);
    EXPECT_EQ(output.at(0).bytes, "\r\nERROR\r\n");
    EXPECT_EQ(output.at(0).delayMs, 0);
    EXPECT_EQ(output.at(1).bytes, "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    EXPECT_EQ(output.at(1).delayMs, 1500);
}

TEST(Split, CutsRepliesButNotTheEcho)
{
    ModemCore modem;
    modem.setSplit(4, 25);
    modem.feed("AT+CSQ\r", 0);
    const QList<OutputChunk> output = modem.takeOutput();
    ASSERT_EQ(output.size(), 7); // the echo, then 22 bytes in pieces of 4
    EXPECT_EQ(output.at(0).bytes, "AT+CSQ\r");
    EXPECT_EQ(output.at(0).delayMs, 0);
    QByteArray reply;
    for (qsizetype i = 1; i < output.size(); ++i) {
        // The last piece may be shorter than 4, so the size is only bounded here; the joined bytes
        // are compared below.
        EXPECT_LE(output.at(i).bytes.size(), 4);
        // The first piece follows the echo at once, and each later piece waits 25.
        EXPECT_EQ(output.at(i).delayMs, i == 1 ? 0 : 25);
        reply += output.at(i).bytes;
    }
    EXPECT_EQ(reply, "\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
}

class PduSend : public ::testing::TestWithParam<bool> {};

TEST_P(PduSend, TakesTheExactPduAndAnswersWithAReference)
{
    const bool byteWise = GetParam();
    ModemCore modem;
    modem.setEcho(false);
    modem.setNextReference(17);
    // The prompt has no line end after "> " and no OK, so a reader waiting for a complete line
    // would not see it.
    EXPECT_EQ(exchange(modem, "AT+CMGS=15\r", byteWise), "\r\n> ");
    EXPECT_TRUE(modem.inPrompt());
    EXPECT_EQ(exchange(modem, CoreSubmitPdu + "\x1a", byteWise), "\r\n+CMGS: 17\r\n\r\nOK\r\n");
    // The PDU arrives together with its command here: what follows the CR is taken as message text
    // even within one write. The reference goes up by one, from 17 to 18.
    EXPECT_EQ(exchange(modem, "AT+CMGS=15\r" + CoreSubmitPdu + "\x1a", byteWise), "\r\n> \r\n+CMGS: 18\r\n\r\nOK\r\n");

    ASSERT_EQ(modem.sentMessages().size(), 2);
    const SentMessage& sent = modem.sentMessages().at(0);
    EXPECT_FALSE(sent.textMode);
    EXPECT_EQ(sent.command, "AT+CMGS=15");
    EXPECT_EQ(sent.declaredLength, 15);
    // The closing 0x1A ends the text and is not part of the recorded body.
    EXPECT_EQ(sent.body, CoreSubmitPdu);
    EXPECT_EQ(sent.outcome, SentMessage::Outcome::Accepted);
    EXPECT_EQ(sent.reference, 17);
    // Entry 0 is the command line, and the text after the prompt is an entry of its own.
    EXPECT_EQ(modem.received().at(1).kind, Received::Kind::Body);
}

INSTANTIATE_TEST_SUITE_P(WholeAndByteWise, PduSend, ::testing::Bool());

TEST(PduSend, RefusesAPduThatDoesNotMatchItsCommand)
{
    struct Case {
        const char* command;
        QByteArray body;
    };
    const Case cases[] = {
        {"AT+CMGS=14", CoreSubmitPdu},                  // length one short
        {"AT+CMGS=16", CoreSubmitPdu},                  // length one long
        {"AT+CMGS=15", CoreSubmitPdu + "0"},            // half an octet
        {"AT+CMGS=15", "0011000B911326880736F40000A7014Z"}, // not hex
        {"AT+CMGS=15", "0004000B911326880736F40000A70141"}, // an SMS-DELIVER, not a SUBMIT
        {"AT+CMGS=15", CoreSubmitPdu + "\r"},           // a line end inside the PDU
    };
    for (const Case& c : cases) {
        ModemCore modem;
        modem.setEcho(false);
        // The prompt comes every time, since the declared length can be compared only once the
        // text is complete; each mismatch then ends in 304.
        EXPECT_EQ(exchange(modem, QByteArray(c.command) + "\r" + c.body + "\x1a"), "\r\n> \r\n+CMS ERROR: 304\r\n")
            << c.command << " " << c.body.constData();
        ASSERT_EQ(modem.sentMessages().size(), 1);
        EXPECT_EQ(modem.sentMessages().at(0).outcome, SentMessage::Outcome::Refused);
    }
}

TEST(PduSend, EscapeCancelsAtThePrompt)
{
    ModemCore modem;
    modem.setEcho(false);
    // Escape ends the prompt with OK instead of an error. The CR behind it ends an empty line,
    // which gets no answer.
    EXPECT_EQ(exchange(modem, "AT+CMGS=15\r0011\x1b\r"), "\r\n> \r\nOK\r\n");
    EXPECT_FALSE(modem.inPrompt());
    ASSERT_EQ(modem.sentMessages().size(), 1);
    EXPECT_EQ(modem.sentMessages().at(0).outcome, SentMessage::Outcome::Cancelled);
    // What was typed before the escape is kept in the record, without the escape itself.
    EXPECT_EQ(modem.sentMessages().at(0).body, "0011");
    EXPECT_EQ(modem.received().last().kind, Received::Kind::Cancelled);
    EXPECT_EQ(exchange(modem, "AT\r"), "\r\nOK\r\n");
}

TEST(PduSend, EchoesTheMessageTextWhenEchoIsOn)
{
    ModemCore modem;
    // The text is echoed with its closing 0x1A, so a reader has to skip the PDU before it finds
    // the reference.
    EXPECT_EQ(exchange(modem, "AT+CMGS=15\r" + CoreSubmitPdu + "\x1a"),
              "AT+CMGS=15\r\r\n> " + CoreSubmitPdu + "\x1a\r\n+CMGS: 1\r\n\r\nOK\r\n");
}

TEST(FailedSends, RefuseTheNextSendsAtTheCommandOrAfterTheText)
{
    struct Case {
        ModemCore::SendFailStage stage;
        QByteArray result;
        QByteArray firstAnswer;
    };
    // An empty result means that no answer comes at the chosen stage, which leaves the sender to
    // run into its own timeout.
    const Case cases[] = {
        {ModemCore::SendFailStage::Command, "ERROR", "\r\nERROR\r\n"},
        {ModemCore::SendFailStage::Command, "", ""}, // the prompt never comes
        {ModemCore::SendFailStage::Body, cmsError(500), "\r\n> \r\n+CMS ERROR: 500\r\n"},
        {ModemCore::SendFailStage::Body, "", "\r\n> "},
    };
    for (const Case& c : cases) {
        ModemCore modem;
        modem.setEcho(false);
        // Two sends fail, so the third has to succeed, even after a failure that gave no answer:
        // the closing 0x1A had ended that prompt too.
        modem.failNextSends(2, c.stage, c.result);
        const QByteArray send = "AT+CMGS=15\r" + CoreSubmitPdu + "\x1a";
        // A refused command leaves the text to arrive as a command line, as on a real modem.
        const QByteArray input = c.stage == ModemCore::SendFailStage::Command ? QByteArray("AT+CMGS=15\r") : send;
        EXPECT_EQ(exchange(modem, input), c.firstAnswer);
        EXPECT_EQ(exchange(modem, input), c.firstAnswer);
        // The reference is 1, so the failed sends used none up.
        EXPECT_EQ(exchange(modem, send), "\r\n> \r\n+CMGS: 1\r\n\r\nOK\r\n");
        // Failed sends are recorded as well, even those refused at the command, which makes three.
        ASSERT_EQ(modem.sentMessages().size(), 3);
        EXPECT_EQ(modem.sentMessages().at(0).outcome, SentMessage::Outcome::Refused);
        EXPECT_EQ(modem.sentMessages().at(2).outcome, SentMessage::Outcome::Accepted);
    }
}

TEST(TextSend, PromptsForEveryLineAndKeepsTheTextAsSent)
{
    ModemCore modem;
    modem.setEcho(false);
    exchange(modem, "AT+CMGF=1\r");
    EXPECT_EQ(exchange(modem, "AT+CMGS=\"+31612345678\",145\r"), "\r\n> ");
    // The CR inside the text brings a second prompt, and only 0x1A ends the message. The body
    // keeps the line end as it was sent.
    EXPECT_EQ(exchange(modem, "first line\r\nsecond line\x1a"), "\r\n> \r\n+CMGS: 1\r\n\r\nOK\r\n");
    ASSERT_EQ(modem.sentMessages().size(), 1);
    const SentMessage& sent = modem.sentMessages().at(0);
    EXPECT_TRUE(sent.textMode);
    EXPECT_EQ(sent.destination, "+31612345678");
    EXPECT_EQ(sent.typeOfAddress, 145);
    EXPECT_EQ(sent.body, "first line\r\nsecond line");
}

TEST(TextSend, NeedsAQuotedNumber)
{
    ModemCore modem;
    modem.setEcho(false);
    exchange(modem, "AT+CMGF=1\r");
    // An empty number, an address type that is no number and a field too many are each refused
    // before a prompt appears.
    for (const char* command : {"AT+CMGS=\"\"", "AT+CMGS=\"+3161\",x", "AT+CMGS=\"1\",129,3"})
        EXPECT_EQ(exchange(modem, QByteArray(command) + "\r"), "\r\nERROR\r\n") << command;
    // The address type may be left out.
    EXPECT_EQ(exchange(modem, "AT+CMGS=\"0612\"\r"), "\r\n> ");
}

TEST(Modes, OnlyTheSupportedModesCanBeSelected)
{
    ModemCore modem;
    modem.setEcho(false);
    // The first value is for PDU mode and the second for text mode, so only 1 is offered and 0 is
    // refused.
    modem.setSupportedModes(false, true);
    EXPECT_EQ(exchange(modem, "AT+CMGF=?\r"), "\r\n+CMGF: (1)\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CMGF=0\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CMGF=1\r"), "\r\nOK\r\n");
    // The test form follows the current mode: in text mode it lists status words where PDU mode
    // gives (0-4).
    EXPECT_EQ(exchange(modem, "AT+CMGL=?\r"),
              "\r\n+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")\r\n\r\nOK\r\n");
}

} // namespace
