// SMS-DELIVER PDUs as networks send them, each worked out from the bit layout
// of the standard (and the widely published examples), never from our encoder.
#include "modemix/codec/pdudecoder.h"

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

using tessel::modemix::PDUDecoder;

namespace {

// One PDU and what Decode must give for it. The last three fields have defaults, so a row for a
// whole message leaves them out; the empty ref then also says that segment must come back false.
struct Expected {
    const char* name;
    QString pdu;
    QString sender;
    QString sc;
    // The signed number at the end is the zone in quarter hours, not hours. Octet 0A has 0 units
    // in its high half, and A in its low half is the sign bit and two tens: "-20", five hours
    // behind. Octet 32 gives 3 units and 2 tens, "+23". The sign is kept without quarters too:
    // octet 08 gives "-00" and octet 00 gives "+00".
    QString stamp;
    QString coding;
    QString text;
    // The reference is hexadecimal text as wide as in the header: "2A" for an 8-bit one, "1234"
    // for a 16-bit one. Count and number keep their leading zero, so they are compared as text.
    QString ref = {}; // empty: not a part
    QString count = {};
    QString num = {};
};

// Decode names the alphabet with these exact texts. With "unknown" it could not read the PDU and
// returns the PDU itself, so a caller must look at the coding before taking the result for a
// message.
const QString kGsm = QStringLiteral("7-bit GSM");
const QString k8 = QStringLiteral("8-Bit Data");
const QString kUcs2 = QStringLiteral("UCS2 16-Bit");
const QString kUnknown = QStringLiteral("unknown");
// Service centre 07 91 7283010010F5 and sender 0B 91 7238880900F1, time
// stamp 99309251619580 of the published example, shared by most rows.
const QString kSc = QStringLiteral("27381000015");
// Each octet holds two digits, swapped: 72 38 88 09 00 F1 reads 27 83 88 90 00 1, with F as
// filler. The sender's length 0B counts digits, eleven in six octets, whereas the service centre's
// 07 counts octets, its type octet included. No plus is put in front, although type 91 marks an
// international number.
const QString kFrom = QStringLiteral("27838890001");
// The digits of each octet are swapped here as well: 30 is month 03, 92 is day 29, and the last
// octet 80 gives 08 quarter hours, two hours ahead.
const QString kStamp = QStringLiteral("99/03/29,15:16:59+08");

class NetworkPdu : public ::testing::TestWithParam<Expected> {};

TEST_P(NetworkPdu, Decodes)
{
    const Expected& e = GetParam();
    PDUDecoder decoder;
    // Sender and service centre start with marks, so a decoder that left them alone would fail
    // even where an empty text is expected, as in the row without a service centre.
    QString sender = QStringLiteral("<sender>"), sc = QStringLiteral("<sc>"), coding, stamp;
    // The opposite of what is expected: the decoder must set it.
    bool segment = e.ref.isEmpty();
    const QString text = decoder.Decode(e.pdu, sender, sc, coding, stamp, segment);
    EXPECT_EQ(coding, e.coding);
    // Seven septets leave seven spare bits in their last octet, which a sender pads with a
    // carriage return. Length 07 does not reach it; at length 08 it is the eighth septet and is
    // dropped, giving "ABCDEFG". At length 09 both carriage returns stay, and so does one that
    // follows an escape. An escape as the last septet gives nothing, two in a row give one space,
    // and one before a septet missing from the extension table gives that septet's plain
    // character.
    EXPECT_EQ(text, e.text);
    // For an alphanumeric sender the length counts half octets, not characters: 14 hexadecimal is
    // 20 halves or 80 bits, room for 11 septets. Length 09 is 36 bits or 5 septets, which give the
    // 4 characters "A@{b" because the brace takes an escape pair. In a number the halves A and B
    // stand for "*" and "#".
    EXPECT_EQ(sender, e.sender);
    EXPECT_EQ(sc, e.sc);
    EXPECT_EQ(stamp, e.stamp);
    // True only with a valid concatenation element. A part number of 0, or an 8-bit reference
    // element with length 4 instead of 3, spoils that element alone: the text behind the header
    // still decodes and the message counts as whole.
    EXPECT_EQ(segment, !e.ref.isEmpty());
    EXPECT_EQ(decoder.SegmentRef(), e.ref);
    EXPECT_EQ(decoder.SegmentCount(), e.count);
    EXPECT_EQ(decoder.SegmentNum(), e.num);
}

std::string Name(const ::testing::TestParamInfo<Expected>& info)
{
    std::string n = info.param.name;
    // Test names may hold only letters, digits and underscores, so "8-bit reference" becomes
    // "8_bit_reference". Names within one suite must still differ after this. The cast is needed
    // because isalnum is undefined for a negative char.
    for (char& ch : n)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
}

// The 21 characters help to check the header rows by hand, since the user-data length counts
// septets from the header on. 6 header octets are 48 bits, so the text starts after one fill bit,
// 7 septets in, and the length is 7 + 21 = 28, written 1C. With 12 header octets it is 14 + 21 =
// 35, written 23. A wrong count of fill bits would garble the whole text.
const QString kAfterHeader = QStringLiteral("Text after the header");

INSTANTIATE_TEST_SUITE_P(
    Addresses, NetworkPdu,
    ::testing::Values(
        Expected{"published hellohello",
                 "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37", kFrom, kSc, kStamp,
                 kGsm, "hellohello"},
        // Service centre +31624000000, sender +31641600986; the zone octet 08
        // has the sign bit set and no quarters.
        Expected{"published how are you",
                 "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07",
                 "31641600986", "31624000000", "02/08/26,19:37:41-00", kGsm, "How are you?"},
        // Hong Kong numbers; zone 23: 32 quarter hours, +8h.
        Expected{"published read via AT commands",
                 "07915892000000F0040B915892214365F700007040213252242331493A283D0795C3F33C88FE06C9CB6132885EC6D341EDF2"
                 "7C1E3E97E7207B3A0C0A5241E377BB1D7693E72E",
                 "85291234567", "85290000000", "07/04/12,23:25:42+32", kGsm,
                 "It is easy to read text messages via AT commands."},
        Expected{"service centre left out", "00040B917238880900F100009930925161958002C834", kFrom, "", kStamp,
                 kGsm, "Hi"},
        // Type D0: alphanumeric, 11 characters in 20 semi-octets (77 bits).
        Expected{"alphanumeric of 11 characters",
                 "07917283010010F50414D049B7F93D2DCBEDE9711900009930925161958011D9775D0E1ABFC965507A0E8AC96634",
                 "InfoService", kSc, kStamp, kGsm, "Your code is 1234"},
        Expected{"alphanumeric of 7 characters",
                 "07917283010010F5040DD0457CB80D67970100009930925161958002C834", "Example", kSc, kStamp, kGsm,
                 "Hi"},
        // Length 0E counts the seven spare bits, which hold the carriage
        // return a sender pads them with: it is no part of the name.
        Expected{"alphanumeric of 7 characters with its padding counted",
                 "07917283010010F5040ED0457CB80D67971B00009930925161958002C834", "Example", kSc, kStamp, kGsm,
                 "Hi"},
        Expected{"alphanumeric with commercial at and an extension character",
                 "07917283010010F50409D041C006250600009930925161958002C834", "A@{b", kSc, kStamp, kGsm, "Hi"},
        Expected{"national number", "07917283010010F5040AA1602143658700009930925161958002C834", "0612345678", kSc,
                 kStamp, kGsm, "Hi"},
        Expected{"unknown type, odd length with fill",
                 "07917283010010F50405812143F500009930925161958002C834", "12345", kSc, kStamp, kGsm, "Hi"},
        Expected{"star and hash digits", "07917283010010F5040481A1B200009930925161958002C834", "1*2#", kSc, kStamp,
                 kGsm, "Hi"}),
    Name);

// The zone octet: units in the high semi-octet, tens in the low three bits of
// the low one, its top bit the sign; counted in quarter hours.
INSTANTIATE_TEST_SUITE_P(
    TimeZones, NetworkPdu,
    ::testing::Values(
        Expected{"minus five hours", "07917283010010F5040B917238880900F100009921133295950A02C834", kFrom, kSc,
                 "99/12/31,23:59:59-20", kGsm, "Hi"},
        Expected{"plus five and three quarters", "07917283010010F5040B917238880900F100009921133295953202C834", kFrom,
                 kSc, "99/12/31,23:59:59+23", kGsm, "Hi"},
        Expected{"minus three and a half", "07917283010010F5040B917238880900F100009921133295954902C834", kFrom, kSc,
                 "99/12/31,23:59:59-14", kGsm, "Hi"},
        Expected{"plus ten hours", "07917283010010F5040B917238880900F100009921133295950402C834", kFrom, kSc,
                 "99/12/31,23:59:59+40", kGsm, "Hi"},
        Expected{"universal time", "07917283010010F5040B917238880900F100009921133295950002C834", kFrom, kSc,
                 "99/12/31,23:59:59+00", kGsm, "Hi"},
        Expected{"minus seven hours", "07917283010010F5040B917238880900F100009921133295958A02C834", kFrom, kSc,
                 "99/12/31,23:59:59-28", kGsm, "Hi"}),
    Name);

// Headers: the concatenation element wherever it stands, other elements
// skipped, the text starting on the septet after the header's fill bits.
INSTANTIATE_TEST_SUITE_P(
    Headers, NetworkPdu,
    ::testing::Values(
        // 6 header octets, 7 septets: 1 fill bit.
        Expected{"8-bit reference",
                 "07917283010010F5440B917238880900F10000993092516195801C0500032A0301A8653C1D1436D3CB72101D5D06A1CB6172"
                 "590E",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader, "2A", "03", "01"},
        // 7 header octets, 8 septets: no fill.
        Expected{"16-bit reference",
                 "07917283010010F5440B917238880900F10000993092516195801D06080412340302D4329E0E0A9BE96539888E2E83D0E530"
                 "B92C07",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader, "1234", "03", "02"},
        // 12 header octets, 14 septets: 2 fill bits.
        Expected{"port addressing before the concatenation",
                 "07917283010010F5440B917238880900F1000099309251619580230B05040B8423F00003A7020150CB783A286CA697E5203A"
                 "BA0C4297C3E4B21C",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader, "A7", "02", "01"},
        // 10 header octets, 12 septets: 4 fill bits.
        Expected{"port addressing after the concatenation",
                 "07917283010010F5440B917238880900F100009930925161958021090003A7020204021020402DE3E9A0B0995E9683E8E832"
                 "085D0E93CB72",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader, "A7", "02", "02"},
        // 12 header octets as above.
        Expected{"unknown element skipped",
                 "07917283010010F5440B917238880900F1000099309251619580230B70030102030804BEEF090950CB783A286CA697E5203A"
                 "BA0C4297C3E4B21C",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader, "BEEF", "09", "09"},
        Expected{"port addressing alone is a whole message",
                 "07917283010010F5440B917238880900F10000993092516195801D0605040B8423F0D4329E0E0A9BE96539888E2E83D0E530"
                 "B92C07",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader},
        // 3 header octets, 4 septets: 4 fill bits.
        Expected{"unknown element alone",
                 "07917283010010F5440B917238880900F100009930925161958019027000402DE3E9A0B0995E9683E8E832085D0E93CB72",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader},
        // A part number of 0 makes the element void, not the message.
        Expected{"void concatenation element",
                 "07917283010010F5440B917238880900F10000993092516195801C0500032A0300A8653C1D1436D3CB72101D5D06A1CB6172"
                 "590E",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader},
        Expected{"8-bit reference element of the wrong length",
                 "07917283010010F5440B917238880900F10000993092516195801D0600042A000301D4329E0E0A9BE96539888E2E83D0E530"
                 "B92C07",
                 kFrom, kSc, kStamp, kGsm, kAfterHeader},
        Expected{"UCS2 part with 16-bit reference and a surrogate pair",
                 "07917283010010F5440B917238880900F10008993092516195800D060804123402010416D83DDE00", kFrom, kSc, kStamp,
                 kUcs2, "Ж😀", "1234", "02", "01"},
        Expected{"8-bit data behind port addressing",
                 "07917283010010F5440B917238880900F10004993092516195800C0605040B8423F04180E900FF", kFrom, kSc, kStamp,
                 k8, QStringLiteral("A€é") + QChar(0) + QStringLiteral("ÿ")}),
    Name);

// The default alphabet, its extension table and the end of a packed text.
INSTANTIATE_TEST_SUITE_P(
    Alphabet, NetworkPdu,
    ::testing::Values(
        Expected{"every extension character",
                 "07917283010010F5040B917238880900F1000099309251619580141BC586B2416D529BD786B7E96D7C1BE0A60C", kFrom,
                 kSc, kStamp, kGsm, "\f^{}\\[~]|€"},
        Expected{"escape as the last septet", "07917283010010F5040B917238880900F10000993092516195800361F106", kFrom,
                 kSc, kStamp, kGsm, "ab"},
        Expected{"two escapes show a space", "07917283010010F5040B917238880900F100009930925161958004E1CD460C",
                 kFrom, kSc, kStamp, kGsm, "a b"},
        Expected{"escape before a septet the table lacks",
                 "07917283010010F5040B917238880900F1000099309251619580049BE00600", kFrom, kSc, kStamp, kGsm, "A@"},
        Expected{"commercial at is septet 0", "07917283010010F5040B917238880900F1000099309251619580040040100000",
                 kFrom, kSc, kStamp, kGsm, "@@A@"},
        // 7 septets and a carriage return in the 7 spare bits.
        Expected{"carriage return padding not counted",
                 "07917283010010F5040B917238880900F10000993092516195800741E19058341E1B", kFrom, kSc, kStamp, kGsm,
                 "ABCDEFG"},
        Expected{"carriage return padding counted is dropped",
                 "07917283010010F5040B917238880900F10000993092516195800841E19058341E1B", kFrom, kSc, kStamp, kGsm,
                 "ABCDEFG"},
        Expected{"15 septets and the padding",
                 "07917283010010F5040B917238880900F10000993092516195800F41E19058341E9149E592D9743E1B", kFrom, kSc,
                 kStamp, kGsm, "ABCDEFGHIJKLMNO"},
        Expected{"a wanted carriage return doubled by the sender",
                 "07917283010010F5040B917238880900F10000993092516195800941E19058341E1B0D", kFrom, kSc, kStamp, kGsm,
                 "ABCDEFG\r\r"},
        Expected{"an escaped carriage return on the boundary stays",
                 "07917283010010F5040B917238880900F10000993092516195800841E19058346E1A", kFrom, kSc, kStamp, kGsm,
                 "ABCDEF\r"},
        Expected{"UCS2 with a surrogate pair",
                 "07917283010010F5040B917238880900F10008993092516195800A004800690020D83DDE00", kFrom, kSc, kStamp,
                 kUcs2, "Hi 😀"},
        Expected{"UCS2 with an odd octet count drops the half character",
                 "07917283010010F5040B917238880900F10008993092516195800B004800690020D83DDE0041", kFrom, kSc, kStamp,
                 kUcs2, "Hi 😀"},
        // Turkish single shift in a UCS2 text changes nothing.
        Expected{"language shift element in UCS2",
                 "07917283010010F5440B917238880900F10008993092516195800E0324010100530065006C0061006D", kFrom, kSc,
                 kStamp, kUcs2, "Selam"}),
    Name);

// Data coding groups of TS 23.038, with the text each alphabet gives.
TEST(NetworkDataCoding, GroupsChooseTheAlphabet)
{
    const QString head = QStringLiteral("07917283010010F5040B917238880900F100");
    const QString stamp = QStringLiteral("99309251619580");
    // The same two letters in three alphabets, so each readable scheme must give "Hi". "H" is 48
    // and "i" is 69: packed, the low bit of "i" becomes the top bit of the first octet, C8, and
    // the rest is 34. The length is 02 for septets and for 8-bit data but 04 in UCS2, where it
    // counts octets and not characters.
    const QString hi7 = QStringLiteral("02C834");
    const QString hi8 = QStringLiteral("024869");
    const QString hiUcs2 = QStringLiteral("0400480069");
    struct Row {
        const char* scheme;
        QString userData;
        QString coding;
    };
    // Below 80, bits 3 and 2 choose the alphabet: 16 is 0001 0110, where 01 gives 8-bit data, and
    // 18 has 10 there for UCS2. The high groups have their own rules: E0 is UCS2 although these
    // bits are 00, and in the F group bit 2 alone turns the text into 8-bit data.
    const Row rows[] = {
        {"00", hi7, kGsm},    {"10", hi7, kGsm},     {"11", hi7, kGsm},    {"12", hi7, kGsm},
        {"0C", hi7, kGsm},    // reserved alphabet: the default one
        {"04", hi8, k8},      {"16", hi8, k8},       {"08", hiUcs2, kUcs2}, {"18", hiUcs2, kUcs2},
        {"40", hi7, kGsm},    {"44", hi8, k8},       {"48", hiUcs2, kUcs2}, // marked for automatic deletion
        {"80", hi7, kGsm},    {"B4", hi7, kGsm},     // reserved groups
        {"C0", hi7, kGsm},    {"C8", hi7, kGsm},     {"D0", hi7, kGsm},    {"DB", hi7, kGsm}, // message waiting
        {"E0", hiUcs2, kUcs2}, {"EB", hiUcs2, kUcs2},
        {"F0", hi7, kGsm},    {"F3", hi7, kGsm},     {"F4", hi8, k8},      {"F6", hi8, k8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scheme);
        PDUDecoder decoder;
        QString sender, sc, coding, ts;
        bool segment = false;
        const QString pdu = head + QString::fromLatin1(row.scheme) + stamp + row.userData;
        EXPECT_EQ(decoder.Decode(pdu, sender, sc, coding, ts, segment), QStringLiteral("Hi"));
        EXPECT_EQ(coding, row.coding);
    }
    // Compressed text (bit 5 of the general groups) cannot be read.
    for (const char* scheme : {"20", "24", "28", "30", "60", "76"}) {
        SCOPED_TRACE(scheme);
        PDUDecoder decoder;
        QString sender, sc, coding, ts;
        bool segment = false;
        const QString pdu = head + QString::fromLatin1(scheme) + stamp + hi8;
        // Bit 5 means compression only in the schemes below 80: 20 is 0010 0000 and gives the PDU
        // back, while B4, 1011 0100, has the bit set too and still reads as the default alphabet
        // in the rows above.
        EXPECT_EQ(decoder.Decode(pdu, sender, sc, coding, ts, segment), pdu);
        EXPECT_EQ(coding, kUnknown);
    }
}

// What is no SMS-DELIVER, or cannot be read whole, is passed on as its PDU.
TEST(NetworkUndecodable, GivesThePduText)
{
    struct Row {
        const char* name;
        QString pdu;
    };
    // Several rows claim more than is there. In 05 00 03 42 the header wants five octets and three
    // follow. In 04 00 03 2A 03 the element wants three octets and the header has two left. Ten
    // septets need nine octets, and five are given. Address length 14 is twenty digits in ten
    // octets, and three follow. The shift elements ask for a national table, which a 7-bit text
    // depends on, whereas a UCS2 text is read without it.
    const Row rows[] = {
        {"status report", "07917283010010F5062A0B917238880900F19930925161958099309251710580"
                          "00"},
        {"submit report type", "07917283010010F5012A0B917238880900F100009930925161958002C834"},
        {"header length beyond the user data", "07917283010010F5440B917238880900F10004993092516195800405000342"},
        {"element beyond the header", "07917283010010F5440B917238880900F1000499309251619580080400032A03014142"},
        {"Turkish single shift in a 7-bit text",
         "07917283010010F5440B917238880900F10000993092516195800A032401019896D9E136"},
        {"locking shift in a 7-bit text", "07917283010010F5440B917238880900F10000993092516195800A032501019896D9E136"},
        {"user-data length beyond the text", "07917283010010F5040B917238880900F10000993092516195800AE8329BFD46"},
        {"address length beyond the PDU", "07917283010010F5041491727382"},
        {"non-hexadecimal octet", "07917283010010F5040B917238880900F10000993092516195800AE8329BFD4697D9EC3X"},
        {"a blank inside", "07917283010010F5040B917238880900F10000993092516195800AE8329B FD4697D9EC37"},
        {"odd length", "07917283010010F5040B917238880900F10000993092516195800AE8329BFD4697D9EC3"},
        {"service centre of 12 octets", "0C917283010010F5040B917238880900F100009930925161958002C834"},
        {"compressed part", "07917283010010F5440B917238880900F1002099309251619580090500030A0201414243"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDUDecoder decoder;
        QString sender, sc, coding, stamp;
        bool segment = true;
        EXPECT_EQ(decoder.Decode(row.pdu, sender, sc, coding, stamp, segment), row.pdu);
        EXPECT_EQ(coding, kUnknown);
        EXPECT_FALSE(segment);
        // The compressed part carries a well-formed element with reference 0A, yet neither segment
        // nor SegmentRef may show it: a PDU that cannot be read must not be taken for one part of
        // a longer message.
        EXPECT_EQ(decoder.SegmentRef(), QString());
    }
}

} // namespace
