/*
 * Checks how PDUDecoder turns the hex text of a received SMS into its text, sender, service
 * centre, coding label, time stamp and part flag. Deliver assembles a PDU from the pieces a test
 * varies, and DecodeWith runs the decoder with marker values in the output arguments, so that a
 * written field can be told from an untouched one. The segment fields and the raw PDU fields stay
 * in the decoder object and are read from it after the call. That state outlives a call, so the
 * header tests decode twice with one decoder to see old segment values cleared.
 */
#include "modemix/codec/pdudecoder.h"

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

using tessel::modemix::PDUDecoder;

namespace {

// Service centre +447802000332 (type 91) and sender +447700900123 (type 91),
// time stamp 07/02/27,10:24:03+08, as the vectors below share them.
const QString kDecodedSc = QStringLiteral("0791448720003023");
// The digits of each pair are swapped: 0C counts 12 digits, and 44 77 00 09 10 32 reads as 44 77
// 00 90 01 23.
const QString kSender = QStringLiteral("0C91447700091032");
const QString kDecodedStamp = QStringLiteral("70207201423080");

// Joins the pieces without checking them, so udl may disagree with ud where a test needs a bad
// PDU. With the default sender the character offsets are fixed: first octet at 16, address at 18,
// scheme at 36, time stamp at 38, length at 52 and user data at 54. The malformed rows below cut
// and patch by these offsets, so a change to the layout moves what they hit.
QString Deliver(const QString& firstOctet, const QString& scheme, const QString& udl, const QString& ud,
                const QString& sender = kSender)
{
    return kDecodedSc + firstOctet + sender + QStringLiteral("00") + scheme + kDecodedStamp + udl + ud;
}

// The bracketed markers cannot come out of a decoded PDU, so finding one afterwards means that the
// decoder did not write that field. The text needs no marker because it is the return value.
struct Decoded {
    QString text;
    QString sender = QStringLiteral("<sender>");
    QString sc = QStringLiteral("<sc>");
    QString coding = QStringLiteral("<coding>");
    QString stamp = QStringLiteral("<stamp>");
    // Starts as true so that a false seen by a test must have been written by the decoder.
    bool segment = true;
};

// Takes the decoder by reference because the segment and raw fields are read from the same object
// after the call, and because some tests need what an earlier PDU left in it.
Decoded DecodeWith(PDUDecoder& decoder, const QString& pdu)
{
    Decoded d;
    d.text = decoder.Decode(pdu, d.sender, d.sc, d.coding, d.stamp, d.segment);
    return d;
}

struct ValidCase {
    const char* name;
    QString pdu;
    QString sender;
    QString sc;
    QString coding;
    QString stamp;
    QString text;
    bool segment;
    // The hex digits as they stand in the concatenation header, not numbers: "2A" for an 8-bit
    // reference, "1234" for a 16-bit one. They stay empty for a whole message.
    QString ref, count, num;
};

class DecodeValid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(DecodeValid, GivesFields)
{
    const ValidCase& c = GetParam();
    PDUDecoder decoder;
    const Decoded d = DecodeWith(decoder, c.pdu);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.sender, c.sender);
    EXPECT_EQ(d.sc, c.sc);
    EXPECT_EQ(d.coding, c.coding);
    EXPECT_EQ(d.stamp, c.stamp);
    EXPECT_EQ(d.segment, c.segment);
    // QString compares a null and an empty string as equal, so the {} in the rows matches either
    // kind of empty field.
    EXPECT_EQ(decoder.SegmentRef(), c.ref);
    EXPECT_EQ(decoder.SegmentCount(), c.count);
    EXPECT_EQ(decoder.SegmentNum(), c.num);
}

// These labels are compared literally, including the small "b" in "7-bit" and the capital one in
// "8-Bit".
const QString kDecodedGsm = QStringLiteral("7-bit GSM");
const QString kDecoded8 = QStringLiteral("8-Bit Data");
const QString kDecodedUcs2 = QStringLiteral("UCS2 16-Bit");
const QString kTs = QStringLiteral("07/02/27,10:24:03+08");
const QString kDecodedFrom = QStringLiteral("447700900123");
const QString kScDigits = QStringLiteral("447802000332");

// The length octet counts septets for 7-bit text and octets otherwise. Extension characters take
// two septets, so "Price: 5€ [ok]" has 14 characters but length 11 hex, which is 17. The rows with
// length 8 and length 7 share the same seven octets; the length alone tells whether the eighth
// septet is text. In a part the header counts too: 05 00 03 2A 03 01 is 6 octets or 48 bits,
// rounded up to 7 septets, so length 0F leaves 15 - 7 = 8 septets for "Part one".
INSTANTIATE_TEST_SUITE_P(
    Pdu, DecodeValid,
    ::testing::Values(
        // The widely published SMS-DELIVER example: "hellohello" from 27838890001.
        ValidCase{"published", QStringLiteral("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37"),
                  QStringLiteral("27838890001"), QStringLiteral("27381000015"), kDecodedGsm,
                  QStringLiteral("99/03/29,15:16:59+08"), QStringLiteral("hellohello"), false, {}, {}, {}},
        ValidCase{"international sender has no plus", Deliver("04", "00", "05", "E8329BFD06"), kDecodedFrom, kScDigits,
                  kDecodedGsm, kTs, QStringLiteral("hello"), false, {}, {}, {}},
        ValidCase{"odd digit count drops the fill", Deliver("04", "00", "05", "E8329BFD06", "0B817007900021F3"),
                  QStringLiteral("07700900123"), kScDigits, kDecodedGsm, kTs, QStringLiteral("hello"), false, {}, {}, {}},
        ValidCase{"alphanumeric sender", Deliver("04", "00", "02", "C834", "0BD0D4F27C5E6603"),
                  QStringLiteral("Tessel"), kScDigits, kDecodedGsm, kTs, QStringLiteral("Hi"), false, {}, {}, {}},
        ValidCase{"alphanumeric sender with escapes", Deliver("04", "00", "02", "C834", "10D049B7F9BD41E13729"),
                  QStringLiteral("Info{x}"), kScDigits, kDecodedGsm, kTs, QStringLiteral("Hi"), false, {}, {}, {}},
        ValidCase{"extension table", Deliver("04", "00", "11", "50797A5CD6816A9B3268C37BAF373E"), kDecodedFrom, kScDigits,
                  kDecodedGsm, kTs, QStringLiteral("Price: 5\u20AC [ok]"), false, {}, {}, {}},
        ValidCase{"length 8 in 7 octets", Deliver("04", "00", "08", "61F1985C369FD1"), kDecodedFrom, kScDigits, kDecodedGsm, kTs,
                  QStringLiteral("abcdefgh"), false, {}, {}, {}},
        ValidCase{"length 7 leaves the fill septet", Deliver("04", "00", "07", "61F1985C369FD1"), kDecodedFrom, kScDigits,
                  kDecodedGsm, kTs, QStringLiteral("abcdefg"), false, {}, {}, {}},
        ValidCase{"escape in the eighth septet", Deliver("04", "00", "0A", "31D98C56B3DD36283C"), kDecodedFrom, kScDigits,
                  kDecodedGsm, kTs, QStringLiteral("1234567{x"), false, {}, {}, {}},
        ValidCase{"8-bit reference part", Deliver("44", "00", "0F", "0500032A0301A061391DF4769701"), kDecodedFrom,
                  kScDigits, kDecodedGsm, kTs, QStringLiteral("Part one"), true, "2A", "03", "01"},
        ValidCase{"16-bit reference part", Deliver("44", "00", "0F", "06080412340301D3349E5E2EBB01"), kDecodedFrom,
                  kScDigits, kDecodedGsm, kTs, QStringLiteral("Sixteen"), true, "1234", "03", "01"},
        ValidCase{"UCS2", Deliver("04", "08", "10", "041F04400438043204350442002020AC"), kDecodedFrom, kScDigits, kDecodedUcs2,
                  kTs, QStringLiteral("Привет €"), false, {}, {}, {}},
        ValidCase{"UCS2 part", Deliver("44", "08", "0A", "05000307020204160021"), kDecodedFrom, kScDigits, kDecodedUcs2, kTs,
                  QStringLiteral("Ж!"), true, "07", "02", "02"},
        ValidCase{"8-bit is Windows-1252", Deliver("04", "04", "07", "436166E9208089"), kDecodedFrom, kScDigits, kDecoded8, kTs,
                  QStringLiteral("Café €‰"), false, {}, {}, {}},
        ValidCase{"8-bit part", Deliver("44", "04", "09", "050003070202414243"), kDecodedFrom, kScDigits, kDecoded8, kTs,
                  QStringLiteral("ABC"), true, "07", "02", "02"},
        // Modems that leave the service centre out report its length as 00.
        ValidCase{"service centre left out",
                  QStringLiteral("00") + Deliver("04", "00", "05", "E8329BFD06").mid(kDecodedSc.size()), kDecodedFrom, QString(),
                  kDecodedGsm, kTs, QStringLiteral("hello"), false, {}, {}, {}},
        ValidCase{"lower-case fill digit", Deliver("04", "00", "05", "E8329BFD06", "0B817007900021f3"),
                  QStringLiteral("07700900123"), kScDigits, kDecodedGsm, kTs, QStringLiteral("hello"), false, {}, {}, {}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so "8-bit part" becomes 8_bit_part. Two case names that differ just in
        // punctuation or spaces would collide.
        std::string n = info.param.name;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (char& ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// The alphabet follows the data coding groups of TS 23.038.
TEST(DecodeScheme, LabelsFollowTheCodingGroups)
{
    struct Row {
        const char* scheme;
        QString ud;
        QString udl;
        QString coding;
        QString text;
    };
    const QString hello = QStringLiteral("E8329BFD06");
    const QString bytes = QStringLiteral("414243");
    // Two characters but four octets, hence length 04 in the rows: UCS2 lengths count octets.
    const QString ucs = QStringLiteral("00410042");
    // The high digit picks the group before the low bits are read. 08 and C8 share their low
    // digit, yet the first gives UCS2 and the second 7-bit, while E0 gives UCS2 with a low digit
    // of 0. Within the groups 0, 1 and F the lowest bit changes nothing here, as 04 and 05 or F0
    // and F1 show.
    const Row rows[] = {
        {"00", hello, "05", kDecodedGsm, "hello"},  {"03", hello, "05", kDecodedGsm, "hello"},
        {"01", hello, "05", kDecodedGsm, "hello"},  {"10", hello, "05", kDecodedGsm, "hello"},
        {"11", hello, "05", kDecodedGsm, "hello"},  {"F0", hello, "05", kDecodedGsm, "hello"},
        {"F1", hello, "05", kDecodedGsm, "hello"},  {"0C", hello, "05", kDecodedGsm, "hello"},
        {"C8", hello, "05", kDecodedGsm, "hello"},  {"D1", hello, "05", kDecodedGsm, "hello"},
        {"04", bytes, "03", kDecoded8, "ABC"},      {"05", bytes, "03", kDecoded8, "ABC"},
        {"F4", bytes, "03", kDecoded8, "ABC"},      {"F5", bytes, "03", kDecoded8, "ABC"},
        {"08", ucs, "04", kDecodedUcs2, "AB"},      {"18", ucs, "04", kDecodedUcs2, "AB"},
        {"19", ucs, "04", kDecodedUcs2, "AB"},      {"E0", ucs, "04", kDecodedUcs2, "AB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scheme);
        PDUDecoder decoder;
        const Decoded d = DecodeWith(decoder, Deliver("04", row.scheme, row.udl, row.ud));
        EXPECT_EQ(d.coding, row.coding);
        EXPECT_EQ(d.text, row.text);
    }
    // A compressed text cannot be read: the PDU itself is the message.
    PDUDecoder decoder;
    // The user data is the readable "hello" with its right length, so the scheme 20 is what makes
    // the decoder give up.
    const QString compressed = Deliver("04", "20", "05", hello);
    const Decoded d = DecodeWith(decoder, compressed);
    EXPECT_EQ(d.coding, QStringLiteral("unknown"));
    EXPECT_EQ(d.text, compressed);
}

// Fewer than two characters cannot hold even the first octet. The result is then an empty text,
// not the PDU text, and the part flag keeps the caller's true, unlike the malformed PDUs below.
TEST(DecodeFailure, ShortTextTouchesNothing)
{
    for (const char* pdu : {"", "0"}) {
        PDUDecoder decoder;
        const Decoded d = DecodeWith(decoder, QString::fromLatin1(pdu));
        EXPECT_EQ(d.text, QString());
        EXPECT_EQ(d.sender, QStringLiteral("<sender>"));
        EXPECT_EQ(d.coding, QStringLiteral("<coding>"));
        EXPECT_TRUE(d.segment);
    }
}

// Every malformed PDU gives the fallback: the PDU text itself, "unknown", and
// a whole message.
TEST(DecodeFailure, MalformedPdusGiveThePduText)
{
    // A PDU of 64 characters that decodes properly, so that a row derived from it is bad just
    // through its own change.
    const QString good = Deliver("04", "00", "05", "E8329BFD06");
    struct Row {
        const char* name;
        QString pdu;
    };
    // Several rows sit right at a limit. Length A1 is 161 septets, and the 141 octets supplied are
    // enough for them, so the length itself is what exceeds one SMS. Length 8C is the permitted
    // 140 octets, but 141 follow. Address length 16 hex asks for 22 digits. In the 7-bit header
    // row, six header octets fill 7 septets while the length claims 3. The cut at 40 keeps one
    // octet of the time stamp, and the cut of 12 characters removes the length octet and the five
    // octets after it.
    const Row rows[] = {
        {"service centre too long", QStringLiteral("0C") + good.mid(2)},
        {"odd length", good + QStringLiteral("0")},
        {"not hexadecimal", QString(good).replace(30, 1, QStringLiteral("G"))},
        {"lower-case garbage", QStringLiteral("zz") + good},
        {"cut inside the time stamp", good.left(40)},
        {"cut before the user-data length", good.left(good.size() - 12)},
        {"7-bit user data shorter than its length", Deliver("04", "00", "0A", "E8329BFD06")},
        {"7-bit length beyond one SMS", Deliver("04", "00", "A1", QString(2 * 141, u'0'))},
        {"user data beyond 140 octets", Deliver("04", "04", "8C", QString(2 * 141, u'0'))},
        {"8-bit user data shorter than its length", Deliver("04", "04", "05", "414243")},
        {"address longer than 20 digits", kDecodedSc + QStringLiteral("04") + QStringLiteral("1691") + QString(22, u'1')
                                              + QStringLiteral("0000") + kDecodedStamp + QStringLiteral("00")},
        {"header flag without user data", Deliver("44", "00", "00", "")},
        {"header longer than the 7-bit text", Deliver("44", "00", "03", "0500032A0301")},
        // A part whose coding cannot be read would splice the PDU text into
        // the joined message.
        {"part with a compressed data coding", Deliver("44", "20", "09", "050003070202414243")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDUDecoder decoder;
        const Decoded d = DecodeWith(decoder, row.pdu);
        EXPECT_EQ(d.text, row.pdu);
        EXPECT_EQ(d.coding, QStringLiteral("unknown"));
        EXPECT_FALSE(d.segment);
    }
}

// The X stands inside the service centre, before any field could be completed. The coding is not
// compared with its marker because the fallback overwrites it with "unknown".
TEST(DecodeFailure, UnreadablePduLeavesTheCallersValues)
{
    PDUDecoder decoder;
    const Decoded d = DecodeWith(decoder, QStringLiteral("07914487200030X3"));
    EXPECT_EQ(d.sender, QStringLiteral("<sender>"));
    EXPECT_EQ(d.sc, QStringLiteral("<sc>"));
    EXPECT_EQ(d.stamp, QStringLiteral("<stamp>"));
}

// Headers without a concatenation element that holds give a whole message
// (or, when the header cannot be read, the PDU), and never the previous
// part's segment values.
TEST(DecodeHeader, NoUsableConcatenationElementGivesAWholeMessage)
{
    // A good part, decoded first in each round to leave segment values behind that the next call
    // has to clear.
    const QString part = Deliver("44", "00", "0F", "0500032A0301A061391DF4769701");
    struct Row {
        const char* name;
        QString udl;
        QString ud;
        QString text; // empty: the PDU cannot be read
    };
    // "hello" behind headers of 7 octets (8 septets, no fill) and 1 octet (2
    // septets, 6 fill bits).
    const Row rows[] = {
        {"port addressing", "0D", "06050412340000E8329BFD06", "hello"},
        {"8-bit reference element of length 04", "0D", "0600042A030100E8329BFD06", "hello"},
        {"part number 0", "0D", "060804002A0300E8329BFD06", "hello"},
        {"part number above the count", "0D", "060804002A0204E8329BFD06", "hello"},
        {"part count 0", "0D", "060804002A0000E8329BFD06", "hello"},
        {"empty header", "07", "0000BACC66BF01", "hello"},
        {"element longer than the header", "10", "0300032A0301E8329BFD06", ""},
        {"header length beyond the data", "10", "4000032A0301E8329BFD06", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDUDecoder decoder;
        DecodeWith(decoder, part);
        // Proves that there is something to clear. Without it the empty checks below would also
        // pass for a decoder that had not stored the first part.
        ASSERT_EQ(decoder.SegmentRef(), QStringLiteral("2A"));
        const QString pdu = Deliver("44", "00", row.udl, row.ud);
        const Decoded d = DecodeWith(decoder, pdu);
        EXPECT_EQ(d.text, row.text.isEmpty() ? pdu : row.text);
        EXPECT_EQ(d.coding, row.text.isEmpty() ? QStringLiteral("unknown") : kDecodedGsm);
        EXPECT_FALSE(d.segment);
        EXPECT_EQ(decoder.SegmentRef(), QString());
        EXPECT_EQ(decoder.SegmentCount(), QString());
        EXPECT_EQ(decoder.SegmentNum(), QString());
    }
}

// Here the second PDU has no header at all (first octet 04, not 44), so the clearing must not
// depend on a header being parsed.
TEST(DecodeHeader, WholeMessageAfterAPartClearsTheSegmentFields)
{
    PDUDecoder decoder;
    DecodeWith(decoder, Deliver("44", "00", "0F", "0500032A0301A061391DF4769701"));
    const Decoded d = DecodeWith(decoder, Deliver("04", "00", "05", "E8329BFD06"));
    EXPECT_FALSE(d.segment);
    EXPECT_EQ(decoder.SegmentRef(), QString());
}

TEST(DecodeHeader, HeaderSeptetsFollowTheHeaderLength)
{
    // Header 06 08 04 ref16 count num: 7 octets, 8 septets, no fill bits; a
    // further element after the concatenation element is skipped with it.
    PDUDecoder decoder;
    Decoded d = DecodeWith(decoder, Deliver("44", "00", "0F", "06080412340301D3349E5E2EBB01"));
    EXPECT_EQ(d.text, QStringLiteral("Sixteen"));
    // 00 03 55 02 01 and a 3-octet element behind it: 9 octets, 11 septets (5 fill bits).
    d = DecodeWith(decoder, Deliver("44", "00", "0D", "080003550201700101208603"));
    EXPECT_TRUE(d.segment);
    EXPECT_EQ(decoder.SegmentRef(), QStringLiteral("55"));
    // Length 0D is 13 septets, and 13 - 11 leaves the two of "18". Counting just the concatenation
    // element as header would start the text too early.
    EXPECT_EQ(d.text, QStringLiteral("18"));
}

// The properties give the hex digits as they stand in the PDU, with pairs still swapped and the
// fill digit kept, whereas Decode returns the readable forms.
TEST(DecodeProperties, KeepTheStoredForms)
{
    PDUDecoder decoder;
    DecodeWith(decoder, Deliver("04", "00", "05", "E8329BFD06", "0B817007900021F3"));
    EXPECT_EQ(decoder.SMSCInfoLength(), QStringLiteral("07"));
    EXPECT_EQ(decoder.SMSCAddressType(), QStringLiteral("91"));
    EXPECT_EQ(decoder.SCNumber(), QStringLiteral("448720003023"));
    EXPECT_EQ(decoder.FirstOctect(), QStringLiteral("04"));
    // The PDU says 0B, eleven digits, but the property counts the fill digit as well: 0C is 12,
    // the length of the stored sender 7007900021F3.
    EXPECT_EQ(decoder.AddressLength(), QStringLiteral("0C"));
    EXPECT_EQ(decoder.AddressType(), QStringLiteral("81"));
    EXPECT_EQ(decoder.SenderNumber(), QStringLiteral("7007900021F3"));
    EXPECT_EQ(decoder.DataCodingScheme(), QStringLiteral("00"));
    EXPECT_EQ(decoder.SCTimeStamp(), kDecodedStamp);
    EXPECT_EQ(decoder.UserDataLength(), QStringLiteral("05"));
    EXPECT_EQ(decoder.UserData(), QStringLiteral("E8329BFD06"));
}

} // namespace
