// Sending through one modem engine against the simulator: the send command
// and PDU on the wire, the reference, retries, refusals and text mode.
#include "modemix/codec/pduencoder.h"
#include "modemix/engine/sendtext.h"
#include "modemix/engine/smsmessagestatus.h"
#include "modemsim/atreply.h"
#include "smsengine.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::SentMessage;

namespace {

using Send = SmsEngineTest;

// "hellohello" to +447700900123: SMS-SUBMIT with the stored service centre
// ("00"), international number, 7-bit, relative validity.
const QString kHelloSubmitPdu = QStringLiteral("0011000C914477000910320000AA0AE8329BFD4697D9EC37");

TEST_F(Send, OneMessageLeavesAsItsExactPduAndReportsTheModemsReference)
{
    Start();
    Script([](ModemCore& m) { m.setNextReference(17); });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();

    const QList<SentMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 1);
    // In PDU mode the length counts the octets after the service centre field. kHelloSubmitPdu is
    // 48 hex digits, so 24 octets; without the leading 00 that leaves 23.
    EXPECT_EQ(sent[0].command, "AT+CMGS=23");
    EXPECT_EQ(sent[0].body, kHelloSubmitPdu.toLatin1());
    EXPECT_EQ(sent[0].outcome, SentMessage::Outcome::Accepted);

    const StatusEvent& s = events.statuses[0];
    EXPECT_EQ(s.status, statDelivered);
    EXPECT_EQ(s.scRef, "17");
    EXPECT_EQ(s.device, "Modem");
    EXPECT_EQ(s.queueId, "Q1");
    EXPECT_EQ(s.messageId, "M1");
    EXPECT_EQ(s.seqNum, "7");
    EXPECT_EQ(s.toAddress, "+447700900123");
    EXPECT_EQ(s.message, "hellohello");
    EXPECT_FALSE(s.isSegment);
}

// One retry scenario: the Retries setting, the refusals scripted, and the attempts and final
// status expected.
struct RetryCase {
    const char* name;
    qint16 retries;
    int refusals;
    int attempts;
    qint32 status;
};

class SendRetries : public SmsEngineTest, public ::testing::WithParamInterface<RetryCase> {};

// Retries is the total number of attempts, not the number added to the first. With 3 retries and 2
// refusals, attempts one and two get ERROR and the third is delivered; with 0 there is still one
// attempt.
TEST_P(SendRetries, AModemAnsweringErrorGetsTheSettingsAttemptsThenOneStatus)
{
    const RetryCase c = GetParam();
    Start([&](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetRetries(c.retries); });
    Script([&](ModemCore& m) { m.failNextSends(c.refusals, ModemCore::SendFailStage::Command, "ERROR"); });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    // Let a wrongly repeated attempt show itself.
    PumpUntil([] { return false; }, ModemSeconds(6));

    EXPECT_EQ(events.statuses.size(), 1);
    EXPECT_EQ(events.statuses[0].status, c.status);
    EXPECT_EQ(Sent().size(), c.attempts);
    if (c.status == statErrorSending) {
        EXPECT_TRUE(events.statuses[0].scRef.isEmpty());
    }
    // Every refused prompt is followed by the escape character.
    const QByteArray raw = sim.with([](ModemCore& m) { return m.rawReceived(); });
    // The initialisation's own escape is taken off before comparing. NoRetriesMeansOneTry scripts
    // five refusals but makes one attempt, so the smaller number, 1, is expected;
    // TwoRefusalsThenSent expects 2 from its 3 attempts.
    EXPECT_EQ(raw.count('\x1b') - 1, qMin(c.refusals, c.attempts)) << "one escape starts the initialisation";
}

INSTANTIATE_TEST_SUITE_P(Cases, SendRetries,
                         ::testing::Values(RetryCase{"ThreeRefusalsOfThree", 3, 3, 3, statErrorSending},
                                           RetryCase{"TwoRefusalsThenSent", 3, 2, 3, statDelivered},
                                           RetryCase{"OneTry", 1, 1, 1, statErrorSending},
                                           RetryCase{"NoRetriesMeansOneTry", 0, 5, 1, statErrorSending}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Send, AnErrorAfterTheTextIsAFailedAttempt)
{
    Start([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetRetries(1); });
    // The modem has already taken the text here, but it answers with an explicit error, so the
    // outcome is known and counts as a failure.
    Script([](ModemCore& m) { m.failNextSends(1, ModemCore::SendFailStage::Body, "+CMS ERROR: 500"); });
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    EXPECT_EQ(events.statuses[0].status, statErrorSending);
    EXPECT_EQ(Sent().size(), 1);
}

TEST_F(Send, ASecondMessageWhileTheSlotIsTakenIsRefusedAndTheFirstGoesOut)
{
    Start();
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    // No events have run since the first message was queued, so it still holds the slot and the
    // second is turned away.
    EXPECT_EQ(Queue("+447700900124", "second"), statCommsBusy);
    ASSERT_TRUE(WaitForStatuses(1));
    PumpUntil([] { return false; }, ModemSeconds(4));
    ASSERT_EQ(Sent().size(), 1);
    EXPECT_EQ(Sent()[0].body, kHelloSubmitPdu.toLatin1());
    // One status for two calls: a refused message raises no status event, so the caller learns of
    // it from the return value.
    EXPECT_EQ(events.statuses.size(), 1);
}

TEST_F(Send, AMessageStillWaitingWhenTheDeviceShutsDownIsReportedAsNotSent)
{
    Start();
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    // No events run between Queue() and Shutdown(), so the message is still waiting. The status is
    // checked without pumping, so Shutdown() has to raise it before it returns.
    EXPECT_TRUE(engine->Shutdown());
    ASSERT_EQ(events.statuses.size(), 1);
    EXPECT_EQ(events.statuses[0].status, statErrorSending);
    EXPECT_EQ(events.statuses[0].messageId, "M1");
    EXPECT_FALSE(events.LinesWith("was not sent because the device is shutting down").isEmpty());
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(Send, ALocalOnlyDeviceRefusesOtherNetworksAndKeepsTheInternationalType)
{
    // The prefix is given without a plus sign: 447700900123 starts with 4477, while 33612345678
    // does not.
    prefixSource = LocalPrefixes({"4477"});
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetLocalNW(1); });
    EXPECT_EQ(Queue("+33612345678", "hello"), statNotLocalNW);
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    // The local test took the "+" away; the number stays international.
    EXPECT_EQ(events.statuses[0].toAddress, "447700900123");
    // The expected PDU holds 91, the international number type, ahead of the address digits;
    // losing the plus sign must not change it.
    EXPECT_EQ(Sent()[0].body, kHelloSubmitPdu.toLatin1());
}

// A prefix source that fails in a way no handler of the local test expects.
class BrokenPrefixes : public PrefixSource {
public:
    QList<PrefixRow> GetPrefixes() override { throw 42; }
};

TEST_F(Send, AFailureInsideQueueMessageIsReportedAndNeverReadsAsQueued)
{
    prefixSource = []() -> std::unique_ptr<PrefixSource> { return std::make_unique<BrokenPrefixes>(); };
    Start();
    // The error comes back as the call's own result, so no status event may follow; the host would
    // otherwise get two answers for one message.
    EXPECT_EQ(Queue("+447700900123", "hellohello"), statErrorSending);
    EXPECT_FALSE(events.LinesWith("Unknown failure").isEmpty()) << events.AllText().toStdString();
    PumpUntil([] { return false; }, ModemSeconds(4));
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_TRUE(events.statuses.isEmpty());
}

TEST_F(Send, ARawPduLeavesUnchangedAndABadOneNeverReachesTheModem)
{
    Start();
    // The directive marks the rest as a finished PDU. It is taken off before sending, and the
    // status reports the PDU alone as the message.
    ASSERT_EQ(Queue("+447700900123", "/enc:raw/" + kHelloSubmitPdu), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    ASSERT_EQ(Sent().size(), 1);
    EXPECT_EQ(Sent()[0].command, "AT+CMGS=23");
    EXPECT_EQ(Sent()[0].body, kHelloSubmitPdu.toLatin1());
    EXPECT_EQ(events.statuses[0].status, statDelivered);
    EXPECT_EQ(events.statuses[0].message, kHelloSubmitPdu);

    // Queueing accepts this, and the failure arrives as a status. Written as it stands, its line
    // end would let the modem read AT+CMGD=1 as a separate command, so the message has to fail
    // before any of it is written.
    ASSERT_EQ(Queue("+447700900123", "/enc:raw/0011\r\nAT+CMGD=1"), statQueued);
    ASSERT_TRUE(WaitForStatuses(2));
    EXPECT_EQ(events.statuses[1].status, statErrorSending);
    EXPECT_EQ(Sent().size(), 1);
    EXPECT_FALSE(Commands().contains("AT+CMGD=1"));
}

TEST_F(Send, ACodingChosenByADirectiveLastsForItsMessageOnly)
{
    Start();
    ASSERT_EQ(Queue("+447700900123", "hi /enc:8bit/there"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    ASSERT_EQ(Queue("+447700900123", "hellohello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(2));
    // The octets named below come to 5 + 6 + 1 = 12, or 24 hex digits, hence the offset 24 for the
    // coding octet; 04 there means 8-bit data.
    const QList<SentMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 2);
    // Data coding octet: after "00 11 00 0C 91 <6 octets> 00".
    EXPECT_EQ(sent[0].body.mid(24, 2), "04");
    EXPECT_EQ(events.statuses[0].message, "hi there");
    EXPECT_EQ(sent[1].body, kHelloSubmitPdu.toLatin1());
}

TEST_F(Send, TextModeSendsTheNumberAndEveryLineWithoutControlCharacters)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    Script([](ModemCore& m) { m.setNextReference(40); });
    // At the modem's text prompt 0x1A ends the message and 0x1B cancels it, so either one inside
    // the text would break off the send. The CR LF is kept, and with it both lines.
    ASSERT_EQ(Queue("+447700900123", QStringLiteral("first\x1A line\r\nsecond\x1B line")), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    const QList<SentMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].textMode);
    // 145 is 0x91, the type of an international number, which goes with the leading plus.
    EXPECT_EQ(sent[0].command, "AT+CMGS=\"+447700900123\",145");
    EXPECT_EQ(sent[0].body, "first line\r\nsecond line");
    EXPECT_EQ(events.statuses[0].status, statDelivered);
    EXPECT_EQ(events.statuses[0].scRef, "40");
    EXPECT_EQ(events.statuses[0].message, "first line\r\nsecond line");
}

// A text delivered with +CMT while the send command waits for its prompt,
// holding "> " inside a line and at the start of one: neither passes for the
// prompt, the text arrives whole, and the message goes out.
TEST_F(Send, AReceivedTextHoldingThePromptSignIsNoPrompt)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    // The CR LF puts the second sign directly after a line end, where the modem's real prompt also
    // stands, so looking for a line start is not enough to tell them apart.
    const QByteArray text = "see > here\r\n> quoted";
    Script([&](ModemCore& m) {
        m.setNoticeBeforePrompt(tessel::modemsim::cmtNotice(
            tessel::modemsim::StoredMessage::fromText("+447700900999", "07/02/27,10:24:03+08", text), true, true));
    });
    ASSERT_EQ(Queue("+447700900123", "hello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.statuses[0].status, statDelivered) << events.AllText().toStdString();
    ASSERT_EQ(Sent().size(), 1);
    EXPECT_EQ(Sent()[0].body, "hello");
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{QString::fromLatin1(text)});
}

TEST_F(Send, TextModeRefusesANumberThatIsNotDigits)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    // The first number would close the quoted field and start another command after the CR. The
    // others hold a letter, nothing at all, and a plus without digits.
    for (const char* number : {"+4477\",129\rAT+CMGD=1", "12a4", "", "+"}) {
        ASSERT_EQ(Queue(QString::fromLatin1(number), "hello"), statQueued) << number;
        // Counted after queueing: the refusal belongs to the later send step, so a status raised
        // inside Queue() would make the wait below fail.
        const int before = int(events.statuses.size());
        ASSERT_TRUE(WaitForStatuses(before + 1)) << number;
        EXPECT_EQ(events.statuses.last().status, statErrorSending) << number;
    }
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_FALSE(Commands().contains("AT+CMGD=1"));
    EXPECT_EQ(events.LinesWith("is not a phone number").size(), 4);
}

TEST(TextModeChecks, NumbersAreDigitsWithAnOptionalLeadingPlus)
{
    // A valid number is one or more digits, with at most one plus and that in first place. A quote
    // or CR would end the number field or the command line early, so both make it invalid.
    const struct {
        const char* number;
        bool valid;
    } cases[] = {{"+447700900123", true}, {"07700900123", true}, {"1", true},   {"", false},
                 {"+", false},            {"++44", false},      {"44+7", false}, {"447 700", false},
                 {"4477\"", false},       {"4477\r", false},    {"12a", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsTextModeNumber(QString::fromLatin1(c.number)), c.valid) << c.number;
}

TEST(TextModeChecks, OnlyLineEndsSurviveAmongControlCharacters)
{
    // The characters are joined one by one: in a single literal, \x1A followed by b would be read
    // as the one value 1AB. The tab goes with the other control characters.
    const QString text = QStringLiteral("a") + QChar(0x1A) + u'b' + QChar(0x1B) + u'c' + QChar(0) + u'd' + QChar(0x7F)
                         + QStringLiteral("\te\r\nf");
    EXPECT_EQ(WithoutControlCharacters(text), QStringLiteral("abcde\r\nf"));
    // Letters and signs outside ASCII are not control characters and pass unchanged.
    EXPECT_EQ(WithoutControlCharacters(QStringLiteral("Grüße €")), QStringLiteral("Grüße €"));
}

} // namespace
