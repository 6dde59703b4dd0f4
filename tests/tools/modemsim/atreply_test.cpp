/*
 * Pins down the exact bytes the simulated modem writes: result codes, listings, notices and the
 * lengths quoted in them. The length helpers work on a hex PDU and leave its leading
 * service-centre part out of the count, and that count appears in the headers of the entries and
 * notices. A StoredMessage is made from either a PDU or a text, and a text-mode flag decides
 * whether it can be shown.
 */
#include "modemsim/atreply.h"

#include <gtest/gtest.h>

using namespace tessel::modemsim;

namespace {

// The service-centre part is the single octet 00, so 15 of the 16 octets count.
const QByteArray SubmitPdu = "0011000B911326880736F40000A70141";
// The leading 07 says that seven service-centre octets follow, so 8 of the 38 octets are skipped
// and 30 count. The TPDU starts at 04.
const QByteArray DeliverPdu
    = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";

TEST(TpduLength, CountsOctetsAfterTheServiceCentrePart)
{
    struct Case {
        QByteArray pdu;
        std::optional<int> length;
    };
    const Case cases[] = {
        {SubmitPdu, 15},
        {SubmitPdu.toLower(), 15},
        {DeliverPdu, 30},
        {"0001", 1},
        {"", std::nullopt},
        {"00", std::nullopt},         // nothing after the service-centre part
        {"001", std::nullopt},        // half an octet
        {"00G1", std::nullopt},       // not hex
        {"0791132604", std::nullopt}, // service-centre part longer than the PDU
    };
    for (const Case& c : cases)
        EXPECT_EQ(tpduLength(c.pdu), c.length) << c.pdu.constData();
}

TEST(TpduFirstOctet, SkipsTheServiceCentrePart)
{
    EXPECT_EQ(tpduFirstOctet(SubmitPdu), 0x11);
    EXPECT_EQ(tpduFirstOctet(DeliverPdu), 0x04);
    // 07 promises seven octets that are not there, so no first octet can be reached.
    EXPECT_FALSE(tpduFirstOctet("07").has_value());
}

TEST(ReplyTexts, FrameEveryLineWithCrLf)
{
    EXPECT_EQ(okReply(), "\r\nOK\r\n");
    EXPECT_EQ(resultReply(cmsError(500)), "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(resultReply(cmeError(16)), "\r\n+CME ERROR: 16\r\n");
    // An empty list gives just the OK frame. Lines given together share one opening CR LF and each
    // end with their own, while OK has a frame to itself, hence the double CR LF before it.
    EXPECT_EQ(infoReply({}), "\r\nOK\r\n");
    EXPECT_EQ(infoReply({"+CSQ: 15,99"}), "\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
    EXPECT_EQ(infoReply({"a", "b"}), "\r\na\r\nb\r\n\r\nOK\r\n");
    EXPECT_EQ(cmgsReply(17), "\r\n+CMGS: 17\r\n\r\nOK\r\n");
    // The prompt ends in a blank without CR LF, so a reader that waits for a whole line would not
    // see it.
    EXPECT_EQ(promptText(), "\r\n> ");
    EXPECT_EQ(cmtiNotice("SM", 3), "\r\n+CMTI: \"SM\",3\r\n");
}

TEST(StatusText, NamesTheFourStatuses)
{
    const std::pair<MessageStatus, const char*> names[] = {{MessageStatus::RecUnread, "REC UNREAD"},
                                                           {MessageStatus::RecRead, "REC READ"},
                                                           {MessageStatus::StoUnsent, "STO UNSENT"},
                                                           {MessageStatus::StoSent, "STO SENT"}};
    for (const auto& [status, name] : names) {
        EXPECT_EQ(statusText(status), name);
        EXPECT_EQ(statusFromText(name), status);
    }
    EXPECT_FALSE(statusFromText("ALL").has_value());
    // The match is case-sensitive, and ALL is a filter for AT+CMGL, not a status a message can
    // have.
    EXPECT_FALSE(statusFromText("rec unread").has_value());
}

TEST(MessageEntries, ShowEachFormInItsOwnModeOnly)
{
    const StoredMessage pdu = StoredMessage::fromPdu(DeliverPdu);
    const StoredMessage text
        = StoredMessage::fromText("+31612345678", "24/01/02,10:00:00+04", "line one\r\nline two", MessageStatus::RecRead);

    // PDU mode writes the status as a number, here the 0 that fromPdu starts with, and then the
    // TPDU length in octets.
    EXPECT_EQ(cmglEntry(4, pdu, false), (QList<QByteArray>{"+CMGL: 4,0,,30", DeliverPdu}));
    EXPECT_EQ(cmgrEntry(pdu, false), (QList<QByteArray>{"+CMGR: 0,,30", DeliverPdu}));
    EXPECT_EQ(cmglEntry(2, text, true),
              (QList<QByteArray>{"+CMGL: 2,\"REC READ\",\"+31612345678\",,\"24/01/02,10:00:00+04\"",
                                 "line one\r\nline two"}));
    EXPECT_EQ(cmgrEntry(text, true),
              (QList<QByteArray>{"+CMGR: \"REC READ\",\"+31612345678\",,\"24/01/02,10:00:00+04\"",
                                 "line one\r\nline two"}));
    // A message held in the other form gives an empty list; it is not converted.
    EXPECT_TRUE(cmglEntry(1, pdu, true).isEmpty());
    EXPECT_TRUE(cmgrEntry(text, false).isEmpty());

    // a stored outgoing message has no time stamp
    const StoredMessage outgoing = StoredMessage::fromText("+3161", {}, "out", MessageStatus::StoUnsent);
    EXPECT_EQ(cmglEntry(5, outgoing, true).value(0), "+CMGL: 5,\"STO UNSENT\",\"+3161\",");
    // with AT+CSDH=1 its empty time stamp keeps the length in its place
    EXPECT_EQ(cmglEntry(5, outgoing, true, true).value(0), "+CMGL: 5,\"STO UNSENT\",\"+3161\",,,145,3");
    // The closing 18 is the length of the text, with CR LF counted as two: 8 + 2 + 8.
    EXPECT_EQ(cmglEntry(2, text, true, true).value(0),
              "+CMGL: 2,\"REC READ\",\"+31612345678\",,\"24/01/02,10:00:00+04\",145,18");
}

TEST(MessageEntries, ShowAListedLengthThatWasGiven)
{
    // A set listedLength wins over the counted 30, so a listing can quote a length that does not
    // fit its PDU.
    StoredMessage message = StoredMessage::fromPdu(DeliverPdu);
    message.listedLength = 99;
    EXPECT_EQ(cmglEntry(1, message, false).value(0), "+CMGL: 1,0,,99");
}

TEST(DirectDelivery, WritesTheMessageAfterItsHeader)
{
    // The header has neither index nor status, because the message itself comes with the notice.
    EXPECT_EQ(cmtNotice(StoredMessage::fromPdu(DeliverPdu), false), "\r\n+CMT: ,30\r\n" + DeliverPdu + "\r\n");
    EXPECT_EQ(cmtNotice(StoredMessage::fromText("+3161", "24/01/02,10:00:00+04", "hi"), true),
              "\r\n+CMT: \"+3161\",,\"24/01/02,10:00:00+04\"\r\nhi\r\n");
    EXPECT_TRUE(cmtNotice(StoredMessage::fromPdu(DeliverPdu), true).isEmpty());
}

} // namespace
