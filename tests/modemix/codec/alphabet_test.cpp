/*
 * Checks the text coding of short messages against fixed examples, from characters to septets,
 * from septets to packed octets, and back. Text first becomes one septet per byte, with an escape
 * septet before characters of the extension table, and is then packed so that eight septets fill
 * seven octets. Phone numbers and time stamps take another path, as digits swapped in pairs. Most
 * cases are tables of input and expected result, so a new case is usually one more row.
 */
#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/semioctets.h"
#include "modemix/codec/septets.h"
#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

namespace {

using namespace tessel::modemix;

// One septet per byte, not yet packed. Building the array from numbers lets it hold 0x00, which is
// a valid septet here and not an end mark.
QByteArray Septets(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

TEST(Septets, PublishedPacking)
{
    // The low bits of each septet fill the top of the octet before it: h is 0x68 and e is 0x65, so
    // the lowest bit of e turns the first octet into 0xE8 and the rest gives 0x32.
    EXPECT_EQ(PackSeptets(u"hellohello"), QStringLiteral("E8329BFD4697D9EC37"));
    EXPECT_EQ(PackSeptets(u"hello"), QStringLiteral("E8329BFD06"));
    EXPECT_EQ(PackSeptets(u""), QString());
    const QByteArray octets = *ParseHexOctets(u"E8329BFD4697D9EC37");
    // Ten septets take 70 of the 72 bits. The count has to be passed in, as the octets alone do
    // not say where the text ends.
    EXPECT_EQ(SeptetsToText(UnpackSeptets(octets, 10)), QStringLiteral("hellohello"));
    // Nine octets hold ten whole septets; a limit above that is not reached.
    EXPECT_EQ(UnpackSeptets(octets, 200).size(), 10);
}

TEST(Septets, FillBitsAndHeaderSeptets)
{
    // Behind a 6-octet header one fill bit aligns the text to septet 7.
    const QByteArray packed = PackSeptetOctets(TextToSeptets(u"abc"), 1);
    // Six octets are 48 bits and seven septets are 49, hence the one fill bit. The limit of 10
    // counts the seven header septets and the three of the text, and the header's share is cut off
    // after unpacking.
    QByteArray stream = QByteArray(6, '\0') + packed;
    EXPECT_EQ(SeptetsToText(UnpackSeptets(stream, 10).mid(HeaderSeptets(6))), QStringLiteral("abc"));
    // Octets times 8 divided by 7, rounded up: 9 octets are 72 bits and touch 11 septets, while 7
    // and 14 octets divide evenly into 8 and 16.
    const struct {
        int octets, septets;
    } rows[] = {{1, 2}, {6, 7}, {7, 8}, {9, 11}, {14, 16}};
    for (const auto& r : rows)
        EXPECT_EQ(HeaderSeptets(r.octets), r.septets) << r.octets;
}

TEST(Alphabet, EscapesWhenReading)
{
    // An escape uses up the septet after it. In 61 1B 1B 62 the two escapes together make one
    // space, so 62 is read as a plain b again.
    const struct {
        const char* name;
        QByteArray septets;
        QString text;
    } rows[] = {
        {"euro", Septets({0x1B, 0x65}), QStringLiteral("\u20AC")},
        {"brace", Septets({0x1B, 0x28}), QStringLiteral("{")},
        {"escaped @ is the @", Septets({0x1B, 0x00}), QStringLiteral("@")},
        {"bar", Septets({0x1B, 0x40}), QStringLiteral("|")},
        {"caret", Septets({0x1B, 0x14}), QStringLiteral("^")},
        {"page break is a form feed", Septets({0x1B, 0x0A}), QStringLiteral("\f")},
        {"second escape is a space", Septets({0x61, 0x1B, 0x1B, 0x62}), QStringLiteral("a b")},
        {"unlisted septet keeps its character", Septets({0x1B, 0x41, 0x42}), QStringLiteral("AB")},
        {"escape at the end stands for nothing", Septets({0x61, 0x1B}), QStringLiteral("a")},
        {"Greek capitals stay", Septets({0x10, 0x12, 0x1A}), QStringLiteral("\u0394\u03A6\u039E")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SeptetsToText(r.septets), r.text);
    }
}

TEST(Alphabet, CharactersWhenWriting)
{
    // Six characters become nine septets, because the brace, the euro sign and the form feed each
    // need an escape in front.
    EXPECT_EQ(TextToSeptets(u"@£\u0394{\u20AC\f"), Septets({0x00, 0x01, 0x10, 0x1B, 0x28, 0x1B, 0x65, 0x1B, 0x0A}));
    // Outside the alphabet: a blank for Windows-1252 characters, "?" otherwise.
    EXPECT_EQ(TextToSeptets(u"\u00E1`\u0105\U0001F600"), Septets({0x20, 0x20, 0x3F, 0x3F}));
    EXPECT_EQ(SeptetCost(U'{'), 2);
    EXPECT_EQ(SeptetCost(U'\f'), 2);
    EXPECT_EQ(SeptetCost(U'a'), 1);
    // A character outside the alphabet costs one septet, the size of its replacement.
    EXPECT_EQ(SeptetCost(U'\u0105'), 1);
}

TEST(SemiOctets, ReadAndWrite)
{
    // Digits are swapped in pairs, and an odd count is filled up with F: 12, 34, 5 become 21, 43,
    // F5.
    EXPECT_EQ(WriteSemiOctets(u"12345"), QStringLiteral("2143F5"));
    EXPECT_EQ(WriteSemiOctets(u""), QString());
    EXPECT_EQ(ReadSemiOctets(u"2143F5"), QStringLiteral("12345"));
    EXPECT_EQ(ReadSemiOctets(u"2143f5"), QStringLiteral("12345")); // modems write the fill in either case
}

TEST(SemiOctets, TimeStamps)
{
    // Each pair is swapped, so 70 20 72 reads 07/02/27. In the zone the top bit of the tens digit
    // is the minus sign: 0A swaps to A0, and A is 8 plus 2, which gives -20. A wrong length or a
    // character that is no digit gives an empty string.
    const struct {
        const char* stored;
        const char* formatted;
    } rows[] = {
        {"70207201423080", "07/02/27,10:24:03+08"},
        {"70207201423000", "07/02/27,10:24:03+00"},
        {"7020720142300A", "07/02/27,10:24:03-20"},
        {"702072014230", ""},
        {"7020720142308", ""},
        {"7020720142F080", ""},
        {"70207201423G80", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatTimeStamp(QString::fromLatin1(r.stored)), QString::fromLatin1(r.formatted)) << r.stored;
}

TEST(SemiOctets, DestinationNumbers)
{
    // A leading plus is taken off the digits and gives type 145; without it the type is 129.
    // Twenty digits are the most allowed, and only plain ASCII digits count, so the Arabic-Indic
    // ones are refused.
    const struct {
        const char* number;
        bool ok;
        const char* digits;
        qint16 toa;
    } rows[] = {
        {"+447700900123", true, "447700900123", 145}, {"07700900123", true, "07700900123", 129},
        {"", false, "", 0},                            {"+", false, "", 0},
        {"12345678901234567890", true, "12345678901234567890", 129},
        {"+123456789012345678901", false, "", 0},
        {"12-34", false, "", 0},                       {"+44 77", false, "", 0},
        {"++44", false, "", 0},                        {"44+", false, "", 0},
        {"*100#", false, "", 0},                       {"\u0661\u0662", false, "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.number);
        DestinationAddress d;
        ASSERT_EQ(ResolveDestination(QString::fromUtf8(r.number), &d), r.ok);
        // Digits and type are compared only for accepted numbers. In the refused rows those two
        // columns are just filler.
        if (r.ok) {
            EXPECT_EQ(d.digits, QString::fromLatin1(r.digits));
            EXPECT_EQ(d.typeOfAddress, r.toa);
        }
    }
}

} // namespace
