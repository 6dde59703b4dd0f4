// The simulator's behaviours of real modules, each off until switched on.
#include "coretesting.h"
#include "modemsim/atreply.h"
#include "modemsim/directives.h"

#include <gtest/gtest.h>

using namespace tessel::modemsim;
using tessel::modemsim::testing::exchange;
using tessel::modemsim::testing::quietEcho;

namespace {

// The first octet, 07, counts the service centre octets after it, so 8 of the 32 octets stay out
// of the length that a listing shows, which leaves 24.
const QByteArray kPdu = "0791448720003023040C9144770009103200007020720142308005E8329BFD06";

TEST(NumericResults, NumbersForResultsAndNoLeadingLineEnd)
{
    ModemCore m;
    quietEcho(m);
    m.setNumericResults(true);
    EXPECT_EQ(exchange(m, "AT\r"), "0\r");
    // An information line keeps its closing line end but loses the one in front, while a result is
    // its digit and a lone CR.
    EXPECT_EQ(exchange(m, "AT+CSQ\r"), "+CSQ: 15,99\r\n0\r");
    EXPECT_EQ(exchange(m, "AT+NOPE\r"), "4\r");
    EXPECT_EQ(exchange(m, "AT+CMGR=9\r"), "+CMS ERROR: 321\r");
    // ATV1 changes the current form only, and is itself answered in words already.
    EXPECT_EQ(exchange(m, "ATV1\r"), "\r\nOK\r\n");
    EXPECT_EQ(exchange(m, "AT\r"), "\r\nOK\r\n");
    // a reset brings the stored profile back
    EXPECT_EQ(exchange(m, "ATZ\r"), "0\r");
    EXPECT_TRUE(m.numericResults());
    EXPECT_EQ(exchange(m, "ATE0\r"), "ATE0\r0\r") << "the echo is back on too";
}

TEST(Notices, InsideRepliesWithLinesAndAfterThePrompt)
{
    ModemCore m;
    quietEcho(m);
    m.setNoticeInsideReply("\r\nRING\r\n");
    m.setNoticeAfterPrompt("\r\n+CMTI: \"SM\",2\r\n");
    EXPECT_EQ(exchange(m, "AT\r"), "\r\nOK\r\n") << "a bare result has no inside";
    EXPECT_EQ(exchange(m, "AT+CSQ\r"), "\r\n+CSQ: 15,99\r\n\r\nRING\r\n\r\nOK\r\n");
    // The notice follows the prompt directly, so "> " need not be the last bytes a reader gets.
    EXPECT_EQ(exchange(m, "AT+CMGS=23\r"), "\r\n> \r\n+CMTI: \"SM\",2\r\n");
    m.setPrompt("\r\n>");
    // Escape leaves the open prompt; otherwise the next AT+CMGS would be taken as message text.
    exchange(m, "\x1b");
    EXPECT_EQ(exchange(m, "AT+CMGS=23\r"), "\r\n>\r\n+CMTI: \"SM\",2\r\n");
}

TEST(Acknowledgements, AnUnacknowledgedDeliveryTurnsDirectDeliveryOff)
{
    ModemCore m;
    quietEcho(m);
    m.setIndicationsHonoured(true);
    m.requireAcks(1000);
    EXPECT_EQ(exchange(m, "AT+CSMS?\r"), "\r\n+CSMS: 1,1,1,1\r\n\r\nOK\r\n");
    const StoredMessage message = StoredMessage::fromPdu(kPdu);
    EXPECT_FALSE(m.deliver(message)) << "not while +CNMI asks for no delivery";
    exchange(m, "AT+CNMI=2,2,0,0,0\r");
    // Delivered at 100 with 1000 allowed, so the acknowledgement at 500 is in time; at 600 none is
    // waited for any more.
    m.setNow(100);
    ASSERT_TRUE(m.deliver(message));
    EXPECT_FALSE(m.deliver(message)) << "one waits for its acknowledgement";
    m.takeOutput();
    EXPECT_EQ(exchange(m, "AT+CNMA\r", false, 500), "\r\nOK\r\n");
    EXPECT_EQ(exchange(m, "AT+CNMA\r", false, 600), "\r\n+CMS ERROR: 340\r\n");
    m.setNow(700);
    ASSERT_TRUE(m.deliver(message));
    m.takeOutput();
    // The delivery at 700 may wait until 1700. At 1800 it counts as missed, and the second +CNMI
    // value drops from 2 to 0.
    m.setNow(1800);
    EXPECT_EQ(m.missedAcks(), 1);
    EXPECT_EQ(m.indications()[1], 0);
    EXPECT_FALSE(m.deliver(message));
    EXPECT_EQ(m.acknowledged(), 1);
    // Three refusals make this count: before +CNMI asked for delivery, while one was waiting, and
    // after the missed acknowledgement. The missed delivery itself is not among them.
    EXPECT_EQ(m.undelivered(), 3);
    // phase 2: nothing to acknowledge
    EXPECT_EQ(exchange(m, "AT+CSMS=0\r"), "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n");
    // The missed acknowledgement cleared the delivery setting, so it has to be asked for again.
    exchange(m, "AT+CNMI=2,2,0,0,0\r");
    EXPECT_TRUE(m.deliver(message));
    EXPECT_TRUE(m.deliver(message));
}

TEST(Indications, NoStoredNoticeAfterAResetUntilAskedAgain)
{
    ModemCore m;
    quietEcho(m);
    m.setIndicationsHonoured(true);
    m.takeOutput();
    m.storeMessage(StoredMessage::fromPdu(kPdu), true);
    EXPECT_TRUE(m.takeOutput().isEmpty());
    exchange(m, "AT+CNMI=2,1,0,0,0\r");
    m.storeMessage(StoredMessage::fromPdu(kPdu), true);
    const QList<OutputChunk> out = m.takeOutput();
    ASSERT_EQ(out.size(), 1);
    // Slot 2 shows that the first message was stored although its notice was held back.
    EXPECT_EQ(out.first().bytes, "\r\n+CMTI: \"SM\",2\r\n");
}

TEST(Listing, BlankLinesAndTrailingBlanksWhenAsked)
{
    ModemCore m;
    quietEcho(m);
    m.setListingQuirks(true, true);
    m.storeMessage(StoredMessage::fromPdu(kPdu), false);
    // Two blanks follow the PDU, and one more empty line comes before OK.
    EXPECT_EQ(exchange(m, "AT+CMGL=4\r"), "\r\n+CMGL: 1,0,,24\r\n" + kPdu + "  \r\n\r\n\r\nOK\r\n");
}

TEST(Sim, AbsentAnswersCmeErrorTen)
{
    ModemCore m;
    quietEcho(m);
    m.setSimAbsent(true);
    EXPECT_EQ(exchange(m, "AT+CPIN?\r"), "\r\n+CME ERROR: 10\r\n");
    EXPECT_EQ(exchange(m, "AT+CPIN=?\r"), "\r\nOK\r\n");
}

TEST(Directives, SwitchTheBehaviours)
{
    ModemCore m;
    quietEcho(m);
    QString error;
    // The doubled backslashes reach the directive as written escapes, and it turns them into real
    // line ends, as the AT+CSQ reply below shows.
    for (const char* line : {"numeric-results on", "notice-inside \"\\r\\nRING\\r\\n\"", "prompt \"\\r\\n>\"",
                             "notice-after-prompt \"\\r\\n+CREG: 1\\r\\n\"", "ack-required 2000",
                             "listing-quirks on off", "sim-absent off", "honour-indications on"})
        EXPECT_TRUE(applyDirective(m, line, &error)) << line << ": " << error.toStdString();
    EXPECT_TRUE(m.numericResults());
    EXPECT_EQ(m.messageService(), 1);
    EXPECT_EQ(exchange(m, "AT+CSQ\r"), "+CSQ: 15,99\r\n\r\nRING\r\n0\r");
    EXPECT_FALSE(applyDirective(m, "ack-required soon", &error));
    EXPECT_FALSE(applyDirective(m, "listing-quirks on", &error));
}

} // namespace
