// How a send ends with modems as they behave: unsolicited lines around the
// answer, a network that answers late or never, failures logged with the
// device and the command, and the status raised once the slot is free.
#include "engineaccess.h"
#include "modemix/engine/smsmessagestatus.h"
#include "smsengine.h"
#include "smspdus.h"

#include <QCoreApplication>
#include <tuple>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::SentMessage;

namespace {

using SendAnswer = SmsEngineTest;

struct NoticeCase {
    const char* name;
    const char* before;
    const char* after;
};

class NoticesAroundTheAnswer : public SmsEngineTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticesAroundTheAnswer, NeverTurnASuccessIntoAFailure)
{
    const NoticeCase c = GetParam();
    Start();
    Script([&](ModemCore& m) {
        m.setNextReference(21);
        m.setReplyNotices(c.before, c.after);
    });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    // A wrongly repeated attempt would show itself here.
    PumpUntil([] { return false; }, ModemSeconds(6));

    ASSERT_EQ(Sent().size(), 1) << events.AllText().toStdString();
    ASSERT_EQ(events.statuses.size(), 1);
    EXPECT_EQ(events.statuses[0].status, statDelivered);
    EXPECT_EQ(events.statuses[0].scRef, "21");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticesAroundTheAnswer,
    ::testing::Values(NoticeCase{"RingAfter", "", "\r\nRING\r\n"},
                      NoticeCase{"RegistrationBefore", "\r\n+CREG: 1\r\n", ""},
                      NoticeCase{"VendorNoticesBoth", "\r\n^RSSI: 12\r\n", "\r\n^BOOT:1,0,0,0,0\r\n"},
                      NoticeCase{"StatusReportAfter", "", "\r\n+CDSI: \"SM\",4\r\n"},
                      NoticeCase{"NewMessageAfter", "", "\r\n+CMTI: \"SM\",3\r\n"},
                      NoticeCase{"NoBlankLines", "RING\r\n", "RING\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// "+CMGS: <mr>[,<scts>]" in text mode, "+CMGS: <mr>[,<ackpdu>]" in PDU mode:
// the reference is the first field only.
TEST_F(SendAnswer, TheReferenceIsTheFirstFieldOfTheAnswer)
{
    Start();
    Script([](ModemCore& m) { m.setNextReference(42); });
    const QByteArray extras[] = {",\"24/01/31,23:59:59+04\"", ",0100"};
    for (const QByteArray& extra : extras) {
        SCOPED_TRACE(extra.toStdString());
        Script([&](ModemCore& m) { m.setSendAnswerExtra(extra); });
        const qsizetype before = events.statuses.size();
        ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
        ASSERT_TRUE(WaitForStatuses(int(before) + 1)) << events.AllText().toStdString();
        EXPECT_EQ(events.statuses.last().status, statDelivered);
        EXPECT_EQ(events.statuses.last().scRef, QString::number(42 + before));
    }
}

TEST_F(SendAnswer, AListedNoticeInsideTheAnswerIsReadAfterTheSend)
{
    Start();
    Script([](ModemCore& m) {
        const int index = m.storeMessage(tessel::modemsim::StoredMessage::fromPdu(kHelloPdu), false);
        m.setReplyNotices("", "\r\n+CMTI: \"SM\"," + QByteArray::number(index) + "\r\n");
    });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    EXPECT_EQ(events.statuses[0].status, statDelivered);
    EXPECT_TRUE(WaitForCommand("AT+CMGR=1")) << events.AllText().toStdString();
}

TEST_F(SendAnswer, ANetworkAnswerLaterThanTheCommandTimeOutStillCounts)
{
    // The command time-out is 20 s; the network answers after 40 s.
    Start();
    Script([](ModemCore& m) {
        m.setNextReference(9);
        m.setSendAnswerDelay(ModemSeconds(40));
    });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1, 60000));
    EXPECT_EQ(events.statuses[0].status, statDelivered);
    EXPECT_EQ(events.statuses[0].scRef, "9");
    EXPECT_EQ(Sent().size(), 1);
}

TEST_F(SendAnswer, NoAnswerIsAnUnknownOutcomeNeverSentAgainAndLoggedWithDeviceAndCommand)
{
    Start([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetRetries(3); });
    Script([](ModemCore& m) { m.failNextSends(1, ModemCore::SendFailStage::Body, ""); });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1, 60000));
    PumpUntil([] { return false; }, ModemSeconds(30));

    EXPECT_EQ(events.statuses.size(), 1);
    EXPECT_EQ(events.statuses[0].status, statOutcomeUnknown);
    EXPECT_NE(statOutcomeUnknown, statErrorSending);
    EXPECT_EQ(Sent().size(), 1);
    const QList<LogLine> lines = events.LinesWith("AT+CMGS=23");
    ASSERT_FALSE(lines.isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(lines[0].message.contains("Modem-COM3")) << lines[0].message.toStdString();
    EXPECT_TRUE(lines[0].message.contains("M1")) << lines[0].message.toStdString();
}

// A network that answers a text after the driver's wait: the text is
// reported unknown when the wait ends, and sent once its answer comes.
// Nothing reaches the modem meanwhile, and that answer is never taken for
// the next text's; the same text queued again is not sent again.
struct LateAnswerCase {
    const char* name;
    const char* queuedOnUnknown; // the message the host queues on the unknown status
    bool againAfterNext;         // M1 is queued again once M2 is sent
    QList<std::tuple<QString, qint32, QString>> statuses; // message, status, reference
    int sent;
    // M1 is a message of two parts: its first part is answered late, and a
    // part has no late status (the host queued it again as a part).
    bool twoParts = false;
};

class LateNetworkAnswer : public SmsEngineTest, public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateNetworkAnswer, SettlesTheLateTextAndNoOther)
{
    const LateAnswerCase c = GetParam();
    constexpr int kMsPerSecond = 100;
    Start(
        [&](GSMDeviceSettings& d, GlobalDvcSettings&) {
            if (c.twoParts) {
                d.SetConcatenate(QStringLiteral("1"));
                d.SetMaxSegments(QStringLiteral("3"));
            }
        },
        kMsPerSecond);
    const QString first = c.twoParts ? QString(200, u'x') : QStringLiteral("hellohello");
    // Sixty seconds after the driver's wait of 120.
    Script([](ModemCore& m) {
        m.setNextReference(18);
        m.setSendAnswerDelay(180 * kMsPerSecond);
    });
    auto queue = [&](const QString& id, const QString& text) {
        QString queueId = QStringLiteral("Q1");
        QString messageId = id;
        QString content;
        QString seq = QStringLiteral("7");
        return engine->QueueMessage(queueId, messageId, content, QStringLiteral("+447700900123"), text, seq);
    };
    qsizetype commandsAtUnknown = -1;
    qsizetype commandsAtLateAnswer = -1;
    events.onStatus = [&](const StatusEvent& e) {
        if (e.status == statOutcomeUnknown) {
            commandsAtUnknown = Commands().size();
            Script([](ModemCore& m) { m.setSendAnswerDelay(0); });
            EXPECT_EQ(queue(QString::fromLatin1(c.queuedOnUnknown), QStringLiteral("second")), statQueued);
        } else if (e.messageId == "M1" && commandsAtLateAnswer < 0) {
            commandsAtLateAnswer = Commands().size();
        } else if (e.messageId == "M2" && c.againAfterNext) {
            EXPECT_EQ(queue(QStringLiteral("M1"), QStringLiteral("hellohello")), statQueued);
        }
    };
    ASSERT_EQ(queue(QStringLiteral("M1"), first), statQueued);
    ASSERT_TRUE(WaitForStatuses(int(c.statuses.size()), 120000)) << events.AllText().toStdString();
    // A text sent again, or a further status, would show itself here.
    PumpUntil([] { return false; }, ModemSeconds(10));

    QList<std::tuple<QString, qint32, QString>> seen;
    for (const StatusEvent& e : std::as_const(events.statuses))
        seen.append({e.messageId, e.status, e.scRef});
    EXPECT_EQ(seen, c.statuses) << events.AllText().toStdString();
    EXPECT_EQ(Sent().size(), c.sent);
    EXPECT_GE(commandsAtUnknown, 0);
    if (!c.twoParts) {
        EXPECT_EQ(commandsAtLateAnswer, commandsAtUnknown) << "a command reached the modem inside the late send";
    }
    EXPECT_TRUE(events.AllText().contains("came after about")) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateNetworkAnswer,
    ::testing::Values(LateAnswerCase{"TheNextText",
                                     "M2",
                                     false,
                                     {{"M1", statOutcomeUnknown, ""}, {"M1", statDelivered, "18"},
                                      {"M2", statDelivered, "19"}},
                                     2},
                      LateAnswerCase{"TheSameTextQueuedAgainBeforeTheAnswer",
                                     "M1",
                                     false,
                                     {{"M1", statOutcomeUnknown, ""}, {"M1", statDelivered, "18"}},
                                     1},
                      LateAnswerCase{"TheSameTextQueuedAgainAfterTheAnswer",
                                     "M2",
                                     true,
                                     {{"M1", statOutcomeUnknown, ""}, {"M1", statDelivered, "18"},
                                      {"M2", statDelivered, "19"}, {"M1", statDelivered, "18"}},
                                     2},
                      LateAnswerCase{"TheNextTextAfterAPart",
                                     "M2",
                                     false,
                                     {{"M1", statOutcomeUnknown, ""}, {"M2", statDelivered, "19"}},
                                     2,
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// A send's answer that comes after the driver stopped waiting for it (later
// than its wait and the quiet after it) is no answer to another command:
// logged at level 2 and dropped, the command's own answer still taken.
struct StrayAnswerCase {
    const char* name;
    bool beforePrompt; // in the wait for the next send's prompt, else between commands
    const char* where;
};

class StraySendAnswer : public SmsEngineTest, public ::testing::WithParamInterface<StrayAnswerCase> {};

TEST_P(StraySendAnswer, IsDroppedAndTheNextSendGetsItsOwn)
{
    const StrayAnswerCase c = GetParam();
    Start();
    const QByteArray stray = "\r\n+CMGS: 18\r\n\r\nOK\r\n";
    Script([&](ModemCore& m) {
        m.setNextReference(40);
        if (c.beforePrompt)
            m.setNoticeBeforePrompt(stray);
        else
            m.writeRaw(stray);
    });
    ASSERT_TRUE(sim.waitForWrites(5000));
    PumpUntil([] { return false; }, ModemSeconds(2));
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses[0].status, statDelivered) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses[0].scRef, "40");
    EXPECT_EQ(Sent().size(), 1);
    bool said = false;
    for (const LogLine& line : events.LinesWith("still busy with a send"))
        said = said || (line.type == 2 && line.message.contains("+CMGS: 18") && line.message.contains(c.where));
    EXPECT_TRUE(said) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, StraySendAnswer,
                         ::testing::Values(StrayAnswerCase{"BeforeTheNextPrompt", true, "in the wait for AT+CMGS="},
                                           StrayAnswerCase{"BetweenCommands", false, "between commands"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A shutdown while the modem may still be inside a send whose answer is
// late: the driver waits for it no longer, and does not reset the modem
// under the send.
TEST_F(SendAnswer, AShutdownInsideALateSendEndsWithoutWaitingOrResettingTheModem)
{
    constexpr int kMsPerSecond = 100;
    Start({}, kMsPerSecond);
    Script([](ModemCore& m) { m.setSendAnswerDelay(180 * kMsPerSecond); });
    auto resets = [&] { return Commands().count("ATZ"); };
    qsizetype resetsAtUnknown = -1;
    events.onStatus = [&](const StatusEvent& e) {
        if (e.status != statOutcomeUnknown)
            return;
        resetsAtUnknown = resets();
        engine->Shutdown();
    };
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(PumpUntil([&] { return engine->ShutdownNow(); }, 120000)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses.size(), 1);
    EXPECT_FALSE(events.AllText().contains("came after about")) << events.AllText().toStdString();
    EXPECT_GE(resetsAtUnknown, 0);
    EXPECT_EQ(resets(), resetsAtUnknown) << "the modem was reset under the send";
}

// A driver set up while the modem is still inside a send begun before it
// (by a driver that was ended): the send's late answer, and the answers the
// modem held behind it, are no answers to the set-up's commands.
TEST_F(SendAnswer, ASetUpThatMeetsTheModemInsideAnEarlierSendSaysSoAndDropsItsAnswers)
{
    // The answer comes while the set-up's first commands (five seconds
    // each) still wait; a slow clock keeps that so on a busy machine.
    constexpr int kMsPerSecond = 500;
    Script([](ModemCore& m) {
        m.setNextReference(18);
        m.setSendAnswerDelay(8 * kMsPerSecond);
        m.feed("AT+CMGF=1\r", 0);
        m.feed("AT+CMGS=\"+447700900123\"\r", 0);
        m.feed("left by the driver before\x1a", 0);
        m.setSendAnswerDelay(0);
    });
    Start({}, kMsPerSecond);
    const QString log = events.AllText();
    EXPECT_FALSE(log.contains("Unsupported PIN mode")) << log.toStdString();
    bool said = false;
    for (const LogLine& line : events.LinesWith("still busy with a send"))
        said = said || (line.type == 2 && line.message.contains("+CMGS: 18"));
    EXPECT_TRUE(said) << log.toStdString();
    // Each identity value is the modem's own answer, or none where its
    // command got no answer in time; never another command's.
    const GSMDeviceSettings& d = engine->oMySettings();
    const QList<std::pair<QString, QString>> identity{{d.Manufacturer(), "TESSELSIM"},
                                                      {d.Model(), "GSM Modem Simulator"},
                                                      {d.Revision(), "1.0"},
                                                      {d.SerialNo(), "356938035643809"}};
    for (const auto& [value, own] : identity)
        EXPECT_TRUE(value.isEmpty() || value == own) << value.toStdString();

    // The line is in step: the next text gets its own answer.
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses[0].status, statDelivered);
    EXPECT_EQ(events.statuses[0].scRef, "19");
    EXPECT_EQ(Sent().size(), 2);
}

struct FailureCase {
    const char* name;
    ModemCore::SendFailStage stage;
    const char* result;
    const char* logged;
};

class SendFailureLog : public SmsEngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SendFailureLog, NamesTheDeviceTheCommandAndTheAnswer)
{
    const FailureCase c = GetParam();
    Start([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetRetries(1); });
    Script([&](ModemCore& m) { m.failNextSends(1, c.stage, c.result); });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    EXPECT_EQ(events.statuses[0].status, statErrorSending);
    bool found = false;
    for (const LogLine& line : events.LinesWith("AT+CMGS=23"))
        found = found || (line.message.contains("Modem-COM3") && line.message.contains(c.logged));
    EXPECT_TRUE(found) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendFailureLog,
    ::testing::Values(FailureCase{"PlainErrorAtTheCommand", ModemCore::SendFailStage::Command, "ERROR", "ERROR"},
                      FailureCase{"NetworkRefusal", ModemCore::SendFailStage::Body, "+CMS ERROR: 500",
                                  "+CMS ERROR: 500"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendAnswer, TheStatusComesWhenTheSlotTakesTheNextMessage)
{
    Start();
    QList<qint16> answers;
    events.onStatus = [&](const StatusEvent& e) {
        if (e.messageId == "M1")
            answers.append(Queue("+447700900124", "second"));
    };
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(2)) << events.AllText().toStdString();
    EXPECT_EQ(answers, QList<qint16>{statQueued});
    EXPECT_EQ(Sent().size(), 2);
}

// A host that queues its next message on the answer to the last one (the
// status) gets it sent as soon as that send step ends: when the event loop
// next turns, the send step is already due, not a whole tick away.
TEST_F(SendAnswer, AMessageQueuedOnTheAnswerIsSentWhenTheStepEnds)
{
    Start();
    int dueAfterStep = -1;
    events.onStatus = [&](const StatusEvent& e) {
        if (e.messageId != "M1")
            return;
        ASSERT_EQ(Queue("+447700900124", "second"), statQueued);
        // Runs once the step that raised this status has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                dueAfterStep = GSMCommTestAccess::SendTimerRunning(*engine)
                                   ? GSMCommTestAccess::SendTimerInterval(*engine)
                                   : -2;
            },
            Qt::QueuedConnection);
    };
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(2)) << events.AllText().toStdString();
    EXPECT_EQ(dueAfterStep, 0) << "the next step waited for the tick";
    ASSERT_EQ(Sent().size(), 2);
    EXPECT_EQ(events.statuses[1].status, statDelivered);
}

// Transmit pacing keeps its meaning for the send that starts on the answer:
// its command and its text still go out one character a write.
TEST_F(SendAnswer, TransmitPacingHoldsForTheSendStartedOnTheAnswer)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetTransmitPacing(1); });
    ASSERT_NE(*port, nullptr);
    qsizetype firstWriteOfSecond = -1;
    events.onStatus = [&](const StatusEvent& e) {
        if (e.messageId != "M1")
            return;
        firstWriteOfSecond = (*port)->writes.size();
        ASSERT_EQ(Queue("+447700900124", "second"), statQueued);
    };
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(2)) << events.AllText().toStdString();
    ASSERT_EQ(Sent().size(), 2);
    ASSERT_GE(firstWriteOfSecond, 0);
    const QList<QByteArray> writes = (*port)->writes.mid(firstWriteOfSecond);
    QByteArray written;
    for (const QByteArray& w : writes) {
        EXPECT_EQ(w.size(), 1) << "a write of " << w.toStdString();
        written += w;
    }
    EXPECT_TRUE(written.startsWith("AT+CMGS=")) << written.toStdString();
    EXPECT_TRUE(written.contains(char(26))) << "the text and its Ctrl-Z, paced too";
}

} // namespace
