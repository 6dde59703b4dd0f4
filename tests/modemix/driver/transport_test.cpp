// The AT command transport against the simulator: replies, time-outs, the
// command lock, pacing, the port trace and unsolicited text.
#include "enginefixture.h"
#include "modemix/engine/atwords.h"
#include "modemix/serial/lineevents.h"

#include <QTimer>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::OutputChunk;
using tessel::modemsim::Rule;

namespace {

// The text and delay of each chunk go out as given, so the caller writes the line ends and the
// final OK, or leaves them out to make an unfinished reply.
Rule RawRule(const QByteArray& pattern, const QList<OutputChunk>& chunks)
{
    Rule r;
    r.pattern = pattern;
    r.action = Rule::Action::Reply;
    r.raw = chunks;
    return r;
}

// Sets the result alone and leaves the action at the rule's default, so the simulator frames the
// answer itself.
Rule Answer(const QByteArray& pattern, const QByteArray& result)
{
    Rule r;
    r.pattern = pattern;
    r.result = result;
    return r;
}

// The command is accepted without an answer, which leaves the engine waiting until something other
// than the modem ends the wait.
Rule Silence(const QByteArray& pattern)
{
    Rule r;
    r.pattern = pattern;
    r.action = Rule::Action::Silent;
    return r;
}

// Most tests build the engine, open it to idle, script the simulator and then send through
// A::Send. The rules go in after OpenIdle, so the opening sequence does not meet them. Echo is off
// from the start, so the expected replies hold no copy of the command.
class Transport : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Script([](ModemCore& m) { m.setEcho(false); });
    }
};

// Trimming takes the line ends around the reply and leaves those inside it: the CSQ answer keeps
// the blank line between its value and OK.
TEST_F(Transport, RepliesAreCompleteOnTheirEndingAndTrimmed)
{
    MakeEngine();
    OpenIdle();
    EXPECT_EQ(A::Send(*engine, "AT"), "OK");
    EXPECT_EQ(A::Send(*engine, "AT+CSQ"), "+CSQ: 15,99\r\n\r\nOK");
    Script([](ModemCore& m) { m.addRule(Answer("AT+FOO", "ERROR")); });
    // This send waits for the prompt "> ", which does not come. The error line has to end the wait
    // in its place.
    EXPECT_EQ(A::Send(*engine, "AT+FOO", "> ", "+CMGS", false), "ERROR")
        << "an error line completes any command";
    // The poll that reads unasked text must be running again after the commands, or later notices
    // would stay unread.
    EXPECT_TRUE(A::BufferPollRunning(*engine));
}

// An answer read up to the modem's quiet (a text of unknown length may follow
// its header) ends at its final result at once when it holds no header: the
// modem's chatter after it does not hold it up.
TEST_F(Transport, AQuietEndAnswerWithoutAHeaderIsCompleteAtItsResult)
{
    MakeEngine();
    OpenIdle();
    engine->SetTimeOut(5);
    Rule empty;
    empty.pattern = "AT+CMGR=4";
    // The error comes first and a hundred signal reports trail it. A reader that waited for the
    // line to fall quiet would be kept busy by them. The expected value is the bare ERROR, without
    // the number and without any report.
    empty.raw = {{"\r\n+CMS ERROR: 321\r\n", 0}};
    for (int i = 0; i < 100; ++i)
        empty.raw.append({"\r\n^RSSI: 5\r\n", 10});
    Script([&](ModemCore& m) { m.addRule(empty); });
    EXPECT_EQ(A::Send(*engine, "AT+CMGR=4", kQuietEnd, "+CMGR", true), "ERROR");
}

// The pieces do not line up with the lines of a reply, so the transport has to collect text until
// the ending is there and cannot judge a single read by itself.
TEST_F(Transport, RepliesInSmallPiecesAreJoined)
{
    MakeEngine();
    OpenIdle();
    Script([](ModemCore& m) { m.setSplit(3, 5); });
    EXPECT_EQ(A::Send(*engine, "AT+GMI"), "TESSELSIM\r\n\r\nOK");
    EXPECT_EQ(A::Send(*engine, "AT+GMM"), "GSM Modem Simulator\r\n\r\nOK");
}

TEST_F(Transport, NoReplyIsATimeOutAndThePartialTextIsThrownAway)
{
    MakeEngine();
    OpenIdle();
    engine->SetTimeOut(2);
    // The reply stops in the middle of a line and has no final result. Were "+CSQ: 1" left in the
    // buffer, it would stand in front of the OK of the next command.
    Script([](ModemCore& m) { m.addRule(RawRule("AT+HALF", {{"\r\n+CSQ: 1", 0}})); });
    EXPECT_EQ(A::Send(*engine, "AT+HALF"), "TIMEOUT ERROR");
    EXPECT_EQ(A::RxBuffer(*engine), "");
    EXPECT_EQ(A::Send(*engine, "AT"), "OK");
}

TEST_F(Transport, AReplyAfterTheTimeOutNeverAnswersTheNextCommand)
{
    MakeEngine();
    OpenIdle();
    engine->SetTimeOut(1);
    // Arrives well after the 1-second time-out.
    Script([](ModemCore& m) { m.addRule(RawRule("AT+LATE", {{"\r\nLATE VALUE\r\n\r\nOK\r\n", ModemSeconds(8)}})); });
    EXPECT_EQ(A::Send(*engine, "AT+LATE"), "TIMEOUT ERROR");
    ASSERT_TRUE(sim.waitForWrites(5000));
    // The condition is always false, so this just runs the event loop for the full time. It gives
    // the poll its chance to take the late text before the next command starts.
    PumpUntil([] { return false; }, ModemSeconds(3)); // the poll sees the late reply while nothing waits
    EXPECT_EQ(A::Send(*engine, "AT+GMI"), "TESSELSIM\r\n\r\nOK");
}

TEST_F(Transport, ACommandRefusedWhileAnotherSequenceHoldsTheLock)
{
    MakeEngine();
    OpenIdle();
    // The last argument, false, keeps the lock after the reply: the sequence still has its message
    // text to send, so "+CMGS" stays the pending command.
    EXPECT_EQ(A::Send(*engine, "AT+CMGS=12", "> ", "+CMGS", false), "> ");
    EXPECT_EQ(A::PendingCommand(*engine), "+CMGS");
    const qsizetype before = CommandCount();
    // A refused command gives an empty string, not an error text. The unchanged command count
    // shows that it was turned away before the port was touched.
    EXPECT_EQ(A::Send(*engine, "AT"), "");
    EXPECT_EQ(CommandCount(), before) << "nothing may be written";
    // The escape takes the lock over and ends the prompt.
    A::Send(*engine, QString(QChar(27)), {}, "ESC", false);
    // The empty send under the same name, now with true, ends the sequence and frees the lock. The
    // pending command is then empty and an ordinary AT goes through.
    A::Send(*engine, QString(), {}, "ESC", true);
    EXPECT_EQ(A::PendingCommand(*engine), "");
    EXPECT_EQ(A::Send(*engine, "AT"), "OK");
}

// An open port is not enough. Until the engine has reached idle, a send returns an empty string
// and leaves the port alone.
TEST_F(Transport, NothingIsWrittenWhileTheDeviceIsNotReady)
{
    MakeEngine();
    ASSERT_TRUE(engine->OpenPort());
    EXPECT_EQ(A::Send(*engine, "AT"), "") << "not idle yet";
    EXPECT_EQ(CommandCount(), 0);
}

TEST_F(Transport, PacingWritesOneCharacterAtATime)
{
    for (qint16 pacing : {1, 0}) {
        MakeEngine([&](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetTransmitPacing(pacing); });
        OpenIdle();
        // Opening has already written its own commands, so the list is cleared to hold the writes
        // of this one AT. With pacing 1 it is three writes, the carriage return being one of them;
        // with 0 it is a single write.
        port->writes.clear();
        EXPECT_EQ(A::Send(*engine, "AT"), "OK");
        if (pacing == 1)
            EXPECT_EQ(port->writes, (QList<QByteArray>{"A", "T", "\r"}));
        else
            EXPECT_EQ(port->writes, (QList<QByteArray>{"AT\r"}));
        // The engine of this round is dropped before the next round builds one with the other
        // setting.
        engine.reset();
    }
}

TEST_F(Transport, ThePortTraceLeavesOutPinCommandsAndListings)
{
    MakeEngine([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetCOMPortLogging(1); });
    OpenIdle();
    A::Send(*engine, "AT+CSQ");
    A::Send(*engine, "AT+CPIN?");
    // Lower case is used here on purpose for the check: the PIN must stay out of the trace however
    // the command is typed.
    A::Send(*engine, "at+cpin=\"7777\"", {}, "+CPIN", true);
    A::Send(*engine, "AT+CMGL=4", {}, "+CMGL", false);
    EXPECT_TRUE(events.HasLine(6, "COM3 [TX] AT+CSQ"));
    EXPECT_TRUE(events.HasLine(6, "COM3 [TX] AT+CMGL=4"));
    EXPECT_TRUE(events.LinesWith("[TX] AT+CPIN").isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(events.LinesWith("[TX] at+cpin").isEmpty()) << events.AllText().toStdString();
    EXPECT_FALSE(events.AllText().contains("7777"));
    // Each line of a reply is traced by itself and blank lines give no entry, so the CSQ reply
    // makes two lines. The PIN query leaves no sent line, yet its reply is traced.
    QStringList received;
    for (const LogLine& line : events.LinesWith("[RX]"))
        received.append(line.message);
    // The PIN command's reply and the listing are not traced.
    EXPECT_EQ(received, (QStringList{"COM3 [RX] +CSQ: 15,99", "COM3 [RX] OK", "COM3 [RX] +CPIN: READY", "COM3 [RX] OK"}));
    for (const LogLine& line : events.logs)
        EXPECT_EQ(line.source, "Com Port Driver");
}

TEST_F(Transport, ALineErrorAnswersTheWaitingCommand)
{
    MakeEngine();
    OpenIdle();
    Script([](ModemCore& m) { m.addRule(Silence("AT+WAIT")); });
    // The timer fires from the event loop while the send below is waiting, so the error meets a
    // command in progress. The modem is silent, which leaves the error as the one thing that can
    // answer before the time-out.
    QTimer::singleShot(30, port, [this] { port->RaiseLineEvent(lineevent::ParityError); });
    EXPECT_EQ(A::Send(*engine, "AT+WAIT"), "COMMUNICATIONS ERROR:1009");
}

// An error raised before the command starts must not be stored as its answer.
TEST_F(Transport, ALineErrorWhileNothingWaitsDoesNotAnswerTheNextCommand)
{
    MakeEngine();
    OpenIdle();
    port->RaiseLineEvent(lineevent::FramingError);
    EXPECT_EQ(A::Send(*engine, "AT"), "OK");
}

// The caller gets the bare word ERROR, and the number survives in the log line alone.
TEST_F(Transport, ModemErrorReportsBecomeAnErrorAndALogLine)
{
    MakeEngine();
    OpenIdle();
    Script([](ModemCore& m) { m.addRule(Answer("AT+X", "+CMS ERROR: 500")); });
    EXPECT_EQ(A::Send(*engine, "AT+X"), "ERROR");
    EXPECT_TRUE(events.HasLine(4, "CMS Error: 500")) << events.AllText().toStdString();
}

TEST_F(Transport, AnErrorReportWhileNothingWaitsIsLoggedAndAnswersNothing)
{
    MakeEngine();
    OpenIdle();
    A::Send(*engine, "AT");
    engine->SetTimeOut(1);
    Script([](ModemCore& m) { m.writeRaw("\r\n+CME ERROR: 10\r\n"); });
    // Waits until the simulator has written the report, so that it is already on its way when the
    // next command is sent. Taken as a reply, it would turn the GMI answer into ERROR.
    ASSERT_TRUE(sim.waitForWrites(5000));
    EXPECT_EQ(A::Send(*engine, "AT+GMI"), "TESSELSIM\r\n\r\nOK");
    EXPECT_TRUE(events.HasLine(4, "CME Error: 10")) << events.AllText().toStdString();
}

// The notice is cut out of the middle of the reply and the two parts around it are joined as if it
// had not been there. The receive side gets it with its line end.
TEST_F(Transport, ANoticeInsideAReplyGoesToTheReceiveSide)
{
    MakeEngine();
    OpenIdle();
    Script([](ModemCore& m) {
        m.addRule(RawRule("AT+CSQ", {{"\r\n+CSQ: 15,99\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n", 0}}));
    });
    EXPECT_EQ(A::Send(*engine, "AT+CSQ"), "+CSQ: 15,99\r\n\r\nOK");
    EXPECT_EQ(engine->NewMessageReports(), QStringList{"+CMTI: \"SM\",3\r\n"});
}

TEST_F(Transport, ANoticeStillArrivingDoesNotAnswerTheCommand)
{
    MakeEngine();
    OpenIdle();
    Script([](ModemCore& m) {
        // This notice has two lines, and the gap falls between them. The engine must neither take
        // the header for the answer nor split the notice; the CSQ value counts as the reply once
        // the second line is in.
        m.addRule(RawRule("AT+CSQ", {{"\r\n+CMT: ,24\r\n", 0},
                                     {"0791AB\r\n", ModemSeconds(1.2)},
                                     {"\r\n+CSQ: 9,99\r\n\r\nOK\r\n", ModemSeconds(0.2)}}));
    });
    EXPECT_EQ(A::Send(*engine, "AT+CSQ"), "+CSQ: 9,99\r\n\r\nOK");
    EXPECT_EQ(engine->NewMessageReports(), QStringList{"+CMT: ,24\r\n0791AB\r\n"});
}

// A time-out drops an unfinished reply but keeps a notice that has begun, since it belongs to a
// received message. Here "07914" and the later "40000" join to "0791440000", and nothing is
// reported until the line is complete.
TEST_F(Transport, ANoticeCutByATimeOutIsKeptUntilComplete)
{
    MakeEngine();
    OpenIdle();
    engine->SetTimeOut(1);
    Script([](ModemCore& m) { m.addRule(RawRule("AT+SLOW", {{"\r\n+CMT: ,24\r\n07914", 0}})); });
    EXPECT_EQ(A::Send(*engine, "AT+SLOW"), "TIMEOUT ERROR");
    EXPECT_TRUE(engine->NewMessageReports().isEmpty());
    Script([](ModemCore& m) { m.writeRaw("40000\r\n"); });
    EXPECT_EQ(A::Send(*engine, "AT"), "OK");
    EXPECT_EQ(engine->NewMessageReports(), QStringList{"+CMT: ,24\r\n0791440000\r\n"});
}

TEST_F(Transport, NoticesBetweenCommandsAreTakenByThePoll)
{
    MakeEngine();
    OpenIdle();
    A::Send(*engine, "AT");
    Script([](ModemCore& m) { m.sendNotices("SM", {1, 2}); });
    // No command is waiting here, so the notices can reach the list through the poll alone, in the
    // order they were sent.
    ASSERT_TRUE(PumpUntil([&] { return engine->NewMessageReports().size() == 2; }, 5000));
    EXPECT_EQ(engine->NewMessageReports(), (QStringList{"+CMTI: \"SM\",1\r\n", "+CMTI: \"SM\",2\r\n"}));
}

} // namespace
