// How a send ends with modems as they behave: unsolicited lines around the
// answer, a network that answers late or never, failures logged with the
// device and the command, and the status raised once the slot is free.
#include "engineaccess.h"
#include "modemix/engine/smsmessagestatus.h"
#include "smsengine.h"
#include "smspdus.h"

#include <QCoreApplication>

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
