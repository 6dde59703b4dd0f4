/*
 * Checks the SMS-SUBMIT PDUs that PDUEncoder builds from a number, a text and its settings, mostly
 * by comparing hex text exactly. FixedEncoder supplies an encoder with a fixed message reference,
 * and EncodeWith collects the returned PDU together with the text and length arguments that Encode
 * may change. A text too long for one SMS comes back as several PDUs joined by CR LF, which the
 * tests split and examine by character offset. Settings must be made before Encode is called, and
 * bad ones are reported there by a ComError.
 */
#include "modemix/codec/pduencoder.h"
#include "platform/com/comerror.h"

#include <QStringList>

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

using tessel::ComError;
using tessel::modemix::PDUEncoder;

namespace {

struct Encoded {
    QString pdu;
    QString text;
    // Keeps its marker when Encode gives several PDUs, since one length could not describe them.
    QString length = QStringLiteral("<untouched>");
};

// Encode takes the text by reference and may shorten it, so the copy in e.text shows what was
// really encoded. An exception loses the whole result; tests that look at the arguments after a
// failure call Encode directly.
Encoded EncodeWith(PDUEncoder& encoder, const QString& number, const QString& text, qint16 toa = 129)
{
    Encoded e;
    e.text = text;
    e.pdu = encoder.Encode(number, e.text, e.length, toa);
    return e;
}

// A new encoder has an empty service-centre length; setting 00 puts the one leading octet there on
// which the offsets in these tests count. The constant reference 2A makes the headers of parts
// predictable.
PDUEncoder FixedEncoder(const QString& coding = QStringLiteral("00"))
{
    PDUEncoder encoder;
    encoder.SetSMSCInfoLength(QStringLiteral("00"));
    encoder.SetDataCoding(coding);
    encoder.SetReferenceSource([] { return 0x2A; });
    return encoder;
}

TEST(Encode, DefaultsWhenCreated)
{
    PDUEncoder encoder;
    EXPECT_EQ(encoder.MessageReference(), QStringLiteral("00"));
    EXPECT_EQ(encoder.ProtocolID(), QStringLiteral("00"));
    EXPECT_EQ(encoder.DataCoding(), QStringLiteral("00"));
    EXPECT_EQ(encoder.ValidityPeriod(), QStringLiteral("AA"));
    EXPECT_EQ(encoder.SMSCInfoLength(), QString());
}

// Single PDUs, byte for byte.
TEST(Encode, SinglePdus)
{
    // The length is a decimal count of the PDU's octets without the leading service-centre octet.
    // The first row has 36 characters, so 18 octets and length 17.
    struct Row {
        const char* name;
        QString number;
        qint16 toa;
        QString coding;
        QString text;
        QString pdu;
        QString length;
    };
    // Type 145 is 91 hex and 129 is 81 hex; type 0 also comes out as 81, and a leading plus
    // overrides 129. The digits are swapped in pairs and an odd count is filled with F: 1234567
    // becomes 21 43 65 F7 while its length stays 07. In the extension row four characters make
    // eight septets, hence length 08 and seven octets.
    const Row rows[] = {
        {"hello to an international number", "1234567", 145, "00", "hello",
         "0011000791214365F70000AA05E8329BFD06", "17"},
        {"published hellohello", "46708251358", 145, "00", "hellohello",
         "0011000B916407281553F80000AA0AE8329BFD4697D9EC37", "23"},
        {"a leading plus is international", "+46708251358", 129, "00", "hellohello",
         "0011000B916407281553F80000AA0AE8329BFD4697D9EC37", "23"},
        {"national", "1234567", 129, "00", "hello", "0011000781214365F70000AA05E8329BFD06", "17"},
        {"any other type is national", "1234567", 0, "00", "hello", "0011000781214365F70000AA05E8329BFD06", "17"},
        {"even digit count", "123456", 129, "00", "hello", "00110006812143650000AA05E8329BFD06", "16"},
        {"empty 7-bit text", "1234567", 129, "00", "", "0011000781214365F70000AA00", "12"},
        {"extension table as escape pairs", "1234567", 129, "00", "[{~\u20AC",
         "0011000781214365F70000AA081BDE06B5E96DCA", "19"},
        {"8-bit is Windows-1252", "1234567", 129, "04", "Ab\u20AC", "0011000781214365F70004AA03416280", "15"},
        {"12 selects 8-bit", "1234567", 129, "12", "Ab", "0011000781214365F70012AA024162", "14"},
        {"UCS2", "1234567", 129, "08", "A\u20AC", "0011000781214365F70008AA04004120AC", "16"},
        {"10 selects UCS2", "1234567", 129, "10", "A", "0011000781214365F70010AA020041", "14"},
        {"11 selects UCS2", "1234567", 129, "11", "A", "0011000781214365F70011AA020041", "14"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDUEncoder encoder = FixedEncoder(row.coding);
        const Encoded e = EncodeWith(encoder, row.number, row.text, row.toa);
        EXPECT_EQ(e.pdu, row.pdu);
        EXPECT_EQ(e.length, row.length);
        // A text that fits one SMS comes back unchanged.
        EXPECT_EQ(e.text, row.text);
        EXPECT_EQ(encoder.FirstOctect(), QStringLiteral("11"));
    }
}

// The end of packed septets: seven spare bits hold a carriage return, which
// the length leaves out; a wanted carriage return on an octet boundary is
// doubled, since a receiver drops a last one there.
TEST(Encode, CarriageReturnPadding)
{
    struct Row {
        const char* name;
        QString text;
        QString userData; // length octet and septets
    };
    // Seven septets use 49 of 56 bits, and the carriage return in the last seven gives 1B while
    // the length stays 07. Eight septets ending in a wanted carriage return fill 56 bits exactly,
    // so a second one is added and counted: length 09 and a final 0D. With "ABCDEF" and a carriage
    // return there are again 49 bits, so the padding follows the wanted one and the length remains
    // 07.
    const Row rows[] = {
        {"7 septets", "ABCDEFG", "0741E19058341E1B"},
        {"2 septets, no spare septet", "Hi", "02C834"},
        {"wanted carriage return on the boundary", "ABCDEFG\r", "0941E19058341E1B0D"},
        {"wanted carriage return inside", "ABCDEF\r", "0741E1905834361A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDUEncoder encoder = FixedEncoder();
        const Encoded e = EncodeWith(encoder, QStringLiteral("1234567"), row.text);
        EXPECT_EQ(e.pdu, QStringLiteral("0011000781214365F70000AA") + row.userData);
    }
}

// The first octet: SMS-SUBMIT, never a status report request, the validity
// period format of what ValidityPeriod holds, and TP-UDHI for parts.
TEST(Encode, FirstOctetAndValidityPeriod)
{
    struct Row {
        const char* name;
        QString validity;
        QString single;
        QString part;
    };
    // The octet is a sum of bits: 01 for a submit, 10 hex for a relative or 18 hex for an absolute
    // validity period, and 40 hex for the user-data header. Thus 01 + 10 = 11, and 11 + 40 = 51
    // for a part.
    const Row rows[] = {
        {"relative", "AA", "11", "51"},
        {"none", "", "01", "41"},
        {"absolute", "99309251619580", "19", "59"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDUEncoder encoder = FixedEncoder();
        encoder.SetValidityPeriod(row.validity);
        Encoded e = EncodeWith(encoder, QStringLiteral("1234567"), QStringLiteral("Hi"));
        EXPECT_EQ(e.pdu, QStringLiteral("00") + row.single + QStringLiteral("000781214365F70000") + row.validity
                             + QStringLiteral("02C834"));
        EXPECT_EQ(encoder.FirstOctect(), row.single);
        EXPECT_EQ(e.pdu.mid(2, 2).toInt(nullptr, 16) & 0x20, 0); // TP-SRR
        // 200 septets exceed the 160 of one SMS, so this gives parts with the same validity
        // setting.
        e = EncodeWith(encoder, QStringLiteral("1234567"), QString(200, u'a'));
        for (const QString& pdu : e.pdu.split(QStringLiteral("\r\n")))
            EXPECT_EQ(pdu.mid(2, 2), row.part);
    }
    // The widely published submit without a validity period, less its
    // service-centre address.
    PDUEncoder published = FixedEncoder();
    published.SetValidityPeriod({});
    EXPECT_EQ(EncodeWith(published, QStringLiteral("+85291234567"), QStringLiteral("It is easy to send text messages."))
                  .pdu,
              QStringLiteral("0001000B915892214365F7000021493A283D0795C3F33C88FE06CDCB6E32885EC6D341EDF27C1E3E97E72E"));
    // A validity period must be empty, one octet or seven octets of hex. The first three have 1, 4
    // and 13 digits; "ZZ" has a fitting length but is not hex.
    for (const char* bad : {"A", "AAAA", "9930925161958", "ZZ"}) {
        SCOPED_TRACE(bad);
        PDUEncoder encoder = FixedEncoder();
        encoder.SetValidityPeriod(QString::fromLatin1(bad));
        // The setter accepts the bad value without complaint, and the exception comes from Encode.
        EXPECT_THROW(EncodeWith(encoder, QStringLiteral("1234567"), QStringLiteral("Hi")), ComError);
    }
}

TEST(Encode, ConcatenatedSevenBitPartsByteForByte)
{
    PDUEncoder encoder = FixedEncoder();
    // One septet more than a single SMS holds, which leaves 153 for the first part and 8 for the
    // second.
    const Encoded e = EncodeWith(encoder, QStringLiteral("1234567"), QString(161, u'a'));
    const QStringList pdus = e.pdu.split(QStringLiteral("\r\n"));
    ASSERT_EQ(pdus.size(), 2);
    // The header's 48 bits need one fill bit to reach the next septet, so the first "a" (61 hex)
    // appears shifted left by one as C2.
    EXPECT_EQ(pdus[0], QStringLiteral("0051000781214365F70000AAA00500032A0201C2E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3E170381C0E87C3"));
    // 7 header septets and 8 of text: the spare bits hold a carriage return.
    EXPECT_EQ(pdus[1], QStringLiteral("0051000781214365F70000AA0F0500032A0202C2E170381C0E871B"));
    EXPECT_EQ(e.length, QStringLiteral("<untouched>"));
    EXPECT_EQ(encoder.FirstOctect(), QStringLiteral("51"));
}

// Where a longer text is cut into parts, and the user-data length of each.
TEST(Encode, PartSizes)
{
    struct Row {
        const char* name;
        QString coding;
        QString text;
        QStringList lengths; // user-data length octet of each PDU
    };
    // One SMS holds 140 octets, and the header takes 6 of them or 7 septets. That leaves 153
    // septets, 134 octets or 67 UCS2 units for a part. So 161 septets give 153 + 8, and the last
    // length is 7 + 8 = 0F; 141 octets give 134 + 7, and 6 + 7 = 0D; 71 units give 67 + 4, and 6 +
    // 8 = 0E.
    const Row rows[] = {
        {"160 septets fit one SMS", "00", QString(160, u'a'), {"A0"}},
        {"161 septets", "00", QString(161, u'a'), {"A0", "0F"}},
        {"80 escape pairs fit one SMS", "00", QString(80, u'{'), {"A0"}},
        {"141 octets", "04", QString(141, u'a'), {"8C", "0D"}},
        {"71 UCS2 characters", "08", QString(71, u'a'), {"8C", "0E"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDUEncoder encoder = FixedEncoder(row.coding);
        const QStringList pdus = EncodeWith(encoder, QStringLiteral("1234567"), row.text).pdu.split(QStringLiteral("\r\n"));
        ASSERT_EQ(pdus.size(), row.lengths.size());
        for (qsizetype i = 0; i < pdus.size(); ++i) {
            // 00 FO MR 07 81, 8 characters of digits, PID DCS VP, then the length.
            EXPECT_EQ(pdus[i].mid(24, 2), row.lengths[i]);
            if (pdus.size() > 1) {
                // The base is 10 although the PDU is hex. Both agree while a row has fewer than
                // ten parts; a longer row would need base 16.
                EXPECT_EQ(pdus[i].mid(26, 12), QStringLiteral("0500032A%1%2")
                                                   .arg(pdus.size(), 2, 10, QLatin1Char('0'))
                                                   .arg(i + 1, 2, 10, QLatin1Char('0')));
            }
        }
    }
}

TEST(Encode, SplitKeepsAnEscapeWithItsCharacter)
{
    // 152 septets, then "{" (two septets) that would straddle the 153-septet part.
    PDUEncoder encoder = FixedEncoder();
    // Filling the first part to 153 would leave the escape at its end and the rest of the pair in
    // the second part. The pair moves over whole, and the first part stays one septet short.
    const QString text = QString(152, u'a') + u'{' + QString(10, u'b');
    const QStringList pdus = EncodeWith(encoder, QStringLiteral("1"), text).pdu.split(QStringLiteral("\r\n"));
    ASSERT_EQ(pdus.size(), 2);
    // Number "1": 00 51 00 01 81 1F 00 00 AA, so the length octet is at 18.
    EXPECT_EQ(pdus[0].mid(18, 2), QStringLiteral("9F")); // 152 + 7
    EXPECT_EQ(pdus[1].mid(18, 2), QStringLiteral("13")); // 2 + 10 + 7
}

TEST(Encode, SplitKeepsASurrogatePairTogether)
{
    // 66 units, then an emoji (two units) that would straddle the 67-unit part.
    PDUEncoder encoder = FixedEncoder(QStringLiteral("08"));
    // The emoji is the surrogate pair D83D DE00. A cut between its halves would leave neither part
    // with a valid character.
    const QString text = QString(66, u'x') + QStringLiteral("\U0001F600") + QString(10, u'y');
    const QStringList pdus = EncodeWith(encoder, QStringLiteral("1"), text).pdu.split(QStringLiteral("\r\n"));
    ASSERT_EQ(pdus.size(), 2);
    EXPECT_EQ(pdus[0].mid(18, 2), QStringLiteral("8A")); // 6 + 2 * 66
    EXPECT_TRUE(pdus[0].endsWith(QStringLiteral("0078")));
    // Length 1E is 30: 6 for the header, 4 for the pair and 20 for the ten "y".
    EXPECT_EQ(pdus[1].mid(18), QStringLiteral("1E0500032A0202D83DDE00") + QStringLiteral("0079").repeated(10));
}

TEST(Encode, CapsAt255Parts)
{
    PDUEncoder encoder = FixedEncoder();
    // 255 parts of 153 septets hold 39015, so this text is one character too long.
    const Encoded e = EncodeWith(encoder, QStringLiteral("1234567"), QString(39016, u'a'));
    const QStringList pdus = e.pdu.split(QStringLiteral("\r\n"));
    ASSERT_EQ(pdus.size(), 255);
    // Count and number are one octet each, so FF FF marks part 255 of 255, the highest that fits.
    EXPECT_EQ(pdus.last().mid(26, 12), QStringLiteral("0500032AFFFF"));
    // No error is raised for the excess. The caller learns of it through the text argument, which
    // is cut to what the PDUs contain.
    EXPECT_EQ(e.text.size(), 39015);
}

// Every part of one message carries the same reference; the next message
// gets the next one, so that 255 long messages in a row never repeat one,
// and 255 itself is never used.
TEST(Encode, ReferencesFollowOneAnotherBelow255)
{
    // No reference source is set here, so the encoder's own numbering is under test. 256 messages
    // are one more than the 255 distinct references, which shows the wrap as well.
    PDUEncoder encoder;
    encoder.SetSMSCInfoLength(QStringLiteral("00"));
    QList<int> references;
    for (int i = 0; i < 256; ++i) {
        // 307 septets are 2 * 153 + 1, the shortest text of "a" that needs three parts.
        const QString pdu = EncodeWith(encoder, QStringLiteral("1"), QString(307, u'a')).pdu;
        const QStringList pdus = pdu.split(QStringLiteral("\r\n"));
        ASSERT_EQ(pdus.size(), 3);
        for (const QString& part : pdus)
            ASSERT_EQ(part.mid(26, 2), pdus.front().mid(26, 2));
        references.append(pdus.front().mid(26, 2).toInt(nullptr, 16));
    }
    for (qsizetype i = 1; i < references.size(); ++i) {
        EXPECT_NE(references[i], 255);
        // The remainder makes 0 follow 254, so 255 is skipped.
        EXPECT_EQ(references[i], (references[i - 1] + 1) % 255) << "message " << i;
    }
    EXPECT_EQ(references[255], references[0]);
}

TEST(EncodeFailure, DataCodingsWithoutAnAlphabet)
{
    struct Row {
        const char* coding;
        int number;
        bool addressTypeSet;
    };
    // The two error numbers mark two stages. A coding that is not two decimal digits fails with 13
    // before the address type is set. One that is well formed but selects no alphabet fails with
    // 5, by which time the address type is already 91 (145 in hex).
    const Row rows[] = {{"F4", 13, false}, {"", 13, false}, {" 4", 13, false}, {"4\r", 13, false},
                       {"4", 13, false},  {"01", 5, true},   {"16", 5, true},   {"18", 5, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.coding);
        PDUEncoder encoder = FixedEncoder(QString::fromLatin1(row.coding));
        encoder.SetFirstOctect(QStringLiteral("<fo>"));
        QString text = QStringLiteral("hello");
        QString length = QStringLiteral("<len>");
        try {
            encoder.Encode(QStringLiteral("1234567"), text, length, 145);
            // Without this the test would pass silently if Encode returned normally.
            ADD_FAILURE() << "Encode accepted data coding " << row.coding;
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), row.number);
        }
        // On failure the caller's text and length and the previous first octet survive; the
        // address type alone may have changed.
        EXPECT_EQ(text, QStringLiteral("hello"));
        EXPECT_EQ(length, QStringLiteral("<len>"));
        EXPECT_EQ(encoder.FirstOctect(), QStringLiteral("<fo>"));
        EXPECT_EQ(encoder.AddressType(), row.addressTypeSet ? QStringLiteral("91") : QString());
    }
}

TEST(EncodeFailure, NumbersThatAreNotDigits)
{
    // A plus is accepted once, in front, and must be followed by digits. It does not count towards
    // the limit: 21 digits are refused with and without it, and the 20 digits after a plus below
    // are accepted.
    for (const char* number : {"12a4", "1+2", "++12", "12 34", "*100#", "\r\nAT", "", "+",
                               "123456789012345678901", "+123456789012345678901"}) {
        SCOPED_TRACE(number);
        PDUEncoder encoder = FixedEncoder();
        QString text = QStringLiteral("hello");
        QString length;
        EXPECT_THROW(encoder.Encode(QString::fromLatin1(number), text, length, 129), ComError);
    }
    // Twenty digits are the most an address holds.
    PDUEncoder encoder = FixedEncoder();
    QString text = QStringLiteral("hello");
    QString length;
    EXPECT_NO_THROW(encoder.Encode(QStringLiteral("+12345678901234567890"), text, length, 145));
}

} // namespace
