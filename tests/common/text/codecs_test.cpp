/*
 * Checks the mail and character codecs against independent tools (coreutils base64, Python's
 * quopri, iconv) and against fixed tables for the edge cases. The encoders give their result as
 * text in which one character stands for one Windows-1252 byte, and the base64 and
 * quoted-printable ones read their input the same way. singleByte and bytesOf convert between such
 * text and real bytes around the calls. Random data comes from fixed seeds, so a failure can be
 * repeated.
 */
#include "common/text/codecs.h"
#include "platform/com/comerror.h"
#include "platform/text/windows1252.h"

#include "support/testenv.h"
#include "toolrun.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

namespace tessel {
namespace {

using namespace modCodecs;
using test::toolOutput;

// The round trips with all 256 byte values need this and bytesOf to be exact inverses, also for
// bytes such as 0x81 that Windows-1252 leaves unassigned.
QString singleByte(const QByteArray& bytes)
{
    return windows1252::toUnicode(bytes);
}

QByteArray bytesOf(const QString& singleByteText)
{
    return windows1252::fromUnicode(singleByteText);
}

QByteArray sampleBytes(qsizetype length, quint32 seed)
{
    QRandomGenerator generator(seed); // reproducible test data, not a secret
    QByteArray bytes(length, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// coreutils wraps with LF and ends with LF; mail wants CR LF between lines only.
QByteArray coreutilsBase64(const QByteArray& bytes)
{
    QByteArray out = toolOutput("base64", {"-w", "76"}, bytes);
    // Empty input gives empty output without a line feed, hence the check. For 58 bytes the tool
    // gives 76 characters, LF, 4 characters, LF; the last LF goes and the other becomes CR LF.
    if (out.endsWith('\n'))
        out.chop(1);
    return out.replace("\n", "\r\n");
}

// ---- base64 ----

TEST(Base64Encode, MatchesCoreutilsAtLineAndGroupBoundaries)
{
    // Three bytes make four characters, so 57 bytes fill one line of 76, 114 fill two and 171
    // three. The lengths beside these try a group or line that is just short or just begun.
    for (qsizetype length : {0, 1, 2, 3, 4, 56, 57, 58, 59, 113, 114, 115, 171, 1000, 200000}) {
        const QByteArray bytes = sampleBytes(length, quint32(length) + 1);
        EXPECT_EQ(bytesOf(Base64Encode(singleByte(bytes))), coreutilsBase64(bytes)) << "length " << length;
    }
}

TEST(Base64Encode, LineShapes)
{
    struct Case {
        qsizetype length;
        QList<qsizetype> lineLengths;
        const char* ending;
    };
    const Case cases[] = {
        {1, {4}, "=="},
        {57, {76}, ""},
        {58, {76, 4}, "=="},
        {59, {76, 4}, "="},
        {114, {76, 76}, ""},
    };
    for (const Case& c : cases) {
        const QString encoded = Base64Encode(singleByte(QByteArray(c.length, 'x')));
        QList<qsizetype> lengths;
        // A line break at the end would add an entry of length 0 here and fail the comparison. For
        // 59 bytes the entries are 76 and 4, the last group holding two bytes and one equals sign.
        for (const QString& line : encoded.split(QStringLiteral("\r\n")))
            lengths.append(line.size());
        EXPECT_EQ(lengths, c.lineLengths) << "length " << c.length;
        EXPECT_FALSE(encoded.endsWith(u'\n')) << "length " << c.length;
        if (*c.ending)
            EXPECT_TRUE(encoded.endsWith(QLatin1String(c.ending))) << "length " << c.length;
        else
            EXPECT_FALSE(encoded.endsWith(u'=')) << "length " << c.length;
    }
}

TEST(Base64Encode, ReadsTextAsWindows1252Bytes)
{
    EXPECT_EQ(Base64Encode(QString()), QString());
    // "€" is byte 0x80 and "é" byte 0xE9; a character outside the set goes as '?'.
    const QString text = QString::fromUtf8("\u20AC\u00E9\u0100");
    // The bytes 80 E9 3F make one full group of three and come out as gOk/ without padding.
    EXPECT_EQ(bytesOf(Base64Encode(text)), coreutilsBase64(QByteArray("\x80\xE9?")));
}

TEST(Base64Char, Alphabet)
{
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Base64Char(i), alphabet[i]) << i;
    for (int bad : {-1, 64}) {
        try {
            Base64Char(bad);
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
}

// ---- quoted-printable ----

QByteArray pythonQPDecode(const QByteArray& encoded)
{
    return toolOutput(test::pythonProgram(),
                      {"-c", "import sys, quopri; sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))"},
                      encoded);
}

void expectLinesWithin76(const QByteArray& encoded, const char* name)
{
    qsizetype start = 0;
    while (start <= encoded.size()) {
        qsizetype end = encoded.indexOf('\n', start);
        if (end < 0)
            end = encoded.size();
        qsizetype length = end - start;
        // The CR of a CR LF pair does not count towards the 76. A CR at the very end of the text
        // has no LF after it and is counted.
        if (length > 0 && end < encoded.size() && encoded[end - 1] == '\r')
            --length;
        EXPECT_LE(length, 76) << name << ": line at " << start;
        start = end + 1;
    }
}

TEST(QPEncode, Table)
{
    struct Case {
        const char* name;
        QString text;
        QString encoded;
    };
    // A soft break puts its own equals sign on the line. 77 characters therefore split into 75
    // plus the sign, then 2. After 74 characters an escape would need places 75 to 77, so it moves
    // whole to the next line. After 73 it ends exactly at place 76, which is allowed when the line
    // or text ends there.
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"blank kept", QStringLiteral("a b"), QStringLiteral("a b")},
        {"equals sign", QStringLiteral("a=b"), QStringLiteral("a=3Db")},
        {"tab", QStringLiteral("a\tb"), QStringLiteral("a=09b")},
        {"high bytes in upper-case hex", QString::fromUtf8("\u00E9\u20AC\u00FF"), QStringLiteral("=E9=80=FF")},
        {"line breaks kept, a blank ending a line escaped", QStringLiteral("a \r\nb\nc\r"),
         QStringLiteral("a=20\r\nb\nc\r")},
        {"a blank ending the text escaped", QStringLiteral("a  "), QStringLiteral("a =20")},
        {"control characters escaped", QString(QChar(0)) + QStringLiteral("\x01\x1B\x7F"),
         QStringLiteral("=00=01=1B=7F")},
        {"outside the set goes as '?'", QString::fromUtf8("\u4E2D"), QStringLiteral("?")},
        {"76 characters fit on one line", QString(76, u'x'), QString(76, u'x')},
        {"77 characters get a soft break", QString(77, u'x'),
         QString(75, u'x') + QStringLiteral("=\r\nxx")},
        {"escape never split", QString(74, u'x') + QChar(0xE9) + u'y',
         QString(74, u'x') + QStringLiteral("=\r\n=E9y")},
        {"escape ending a line may use the 76th place", QString(73, u'x') + QChar(0xE9),
         QString(73, u'x') + QStringLiteral("=E9")},
        {"escape ending a line before CR LF", QString(73, u'x') + QChar(0xE9) + QStringLiteral("\r\nz"),
         QString(73, u'x') + QStringLiteral("=E9\r\nz")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QPEncode(c.text), c.encoded) << c.name;
}

TEST(QPEncode, PythonDecodesItBackAndLinesStayWithin76)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray everyByteInLines;
    for (int b = 0; b < 256; ++b) {
        // CR and LF are left out as single bytes because the encoder keeps them as line breaks. A
        // CR LF pair follows the values 39, 79 and so on up to 239 instead.
        if (b != '\r' && b != '\n')
            everyByteInLines.append(char(b));
        if (b % 40 == 39)
            everyByteInLines.append("\r\n");
    }
    // An escape takes three places, so at most 25 of them (75 characters) fit beside the sign of a
    // soft break. In the mixed text CR becomes a letter and LF becomes CR LF, so breaks occur just
    // as whole pairs.
    const Case cases[] = {
        {"line of 200 characters", QByteArray(200, 'a')},
        {"line of 200 escapes", QByteArray(200, '=')},
        {"every byte", everyByteInLines},
        {"mixed long text", sampleBytes(300000, 7).replace('\r', 'r').replace('\n', "\r\n")},
        {"blanks before soft breaks", QByteArray(300, ' ') + "end"},
        {"blanks ending lines", QByteArray("one  \r\ntwo \r\n \r\nthree ")},
    };
    for (const Case& c : cases) {
        const QByteArray encoded = bytesOf(QPEncode(singleByte(c.bytes)));
        expectLinesWithin76(encoded, c.name);
        EXPECT_EQ(pythonQPDecode(encoded), c.bytes) << c.name;
    }
}

// ---- UTF-8 ----

TEST(UTF8Encode, MatchesIconv)
{
    const QString texts[] = {
        QString::fromUtf8("plain ascii"),
        QString::fromUtf8("caf\u00E9 5\u20AC it\u2019s \u4E2D\u6587 \u0101 \u8000 \uFFFD"),
        QString::fromUtf8("astral \U0001F600 and \U00010000 \U0010FFFF"),
        QString::fromUtf8("\u00E9").repeated(50000),
    };
    for (const QString& text : texts) {
        // The UTF-16 units are passed as they lie in memory, two bytes each, which matches
        // UTF-16LE on a little-endian machine.
        const QByteArray expected = toolOutput("iconv", {"-f", "UTF-16LE", "-t", "UTF-8"},
                                               QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        EXPECT_EQ(bytesOf(UTF8Encode(text)), expected) << text.left(40).toStdString();
    }
}

TEST(UTF8Encode, Table)
{
    struct Case {
        const char* name;
        QString text;
        QByteArray bytes;
    };
    // A surrogate without its partner gives one question mark, so a reversed pair gives two.
    // U+0101 becomes C4 81, which shows that the unassigned byte 0x81 passes through the text form
    // unharmed.
    const Case cases[] = {
        {"empty", QString(), QByteArray()},
        {"e acute", QString(QChar(0xE9)), QByteArray("\xC3\xA9")},
        {"euro sign", QString(QChar(0x20AC)), QByteArray("\xE2\x82\xAC")},
        {"U+8000", QString(QChar(0x8000)), QByteArray("\xE8\x80\x80")},
        {"bytes that Windows-1252 leaves unassigned", QString(QChar(0x0101)), QByteArray("\xC4\x81")},
        {"surrogate pair gives four bytes", QString::fromUtf8("\U0001F600"), QByteArray("\xF0\x9F\x98\x80")},
        {"lone high surrogate", QString(QChar(0xD83D)) + u'a', QByteArray("?a")},
        {"lone low surrogate", QStringLiteral("a") + QChar(0xDE00), QByteArray("a?")},
        {"reversed pair", QString(QChar(0xDE00)) + QChar(0xD83D), QByteArray("??")},
        {"U+FFFF", QString(QChar(0xFFFF)), QByteArray("?")},
        {"NUL kept", QString(QChar(0)), QByteArray(1, '\0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(UTF8Encode(c.text)), c.bytes) << c.name;
}

TEST(UTF8EncodeChar, Table)
{
    struct Case {
        qint32 code;
        QByteArray bytes;
    };
    // The codes sit at the edges of the encoded lengths: 0x80 and 0x7FF are the first and last
    // with two bytes, 0x800 the first with three, 0x10000 and 0x10FFFF the first and last with
    // four.
    const Case cases[] = {
        {0x41, "A"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFE, "?"},
        {0xD800, "?"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "?"},
        {-1, "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(UTF8EncodeChar(c.code)), c.bytes) << std::hex << c.code;
}

TEST(Shift, KeepsEightBits)
{
    // Bits pushed past the eighth are dropped: 0xFF shifted left by 1 is 0x1FE and leaves 0xFE.
    EXPECT_EQ(ShiftLeft(0xFF, 1), 0xFE);
    EXPECT_EQ(ShiftLeft(0x81, 7), 0x80);
    EXPECT_EQ(ShiftLeft(0x01, 8), 0x00);
    EXPECT_EQ(ShiftRight(0xFF, 2), 0x3F);
    EXPECT_EQ(ShiftRight(0x80, 9), 0x00);
    EXPECT_EQ(ShiftRight(0x80, 0), 0x80);
    EXPECT_THROW(ShiftLeft(1, -1), ComError);
}

// ---- UCS-2 hexadecimal ----

TEST(UCS2HexDecode, Table)
{
    struct Case {
        const char* name;
        QString hex;
        QString text;
    };
    // Four digits make one UTF-16 unit. Three left over are still read, so 0E9 gives U+00E9, while
    // one or two are dropped without an error.
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"A and euro", QStringLiteral("004120AC"), QString::fromUtf8("A\u20AC")},
        {"lower-case digits", QStringLiteral("20ac00e9"), QString::fromUtf8("\u20AC\u00E9")},
        {"from U+8000 up", QStringLiteral("8000FFFF"), QString(QChar(0x8000)) + QChar(0xFFFF)},
        {"surrogate pair", QStringLiteral("D83DDE00"), QString::fromUtf8("\U0001F600")},
        {"last group of three is read", QStringLiteral("00410E9"), QStringLiteral("A") + QChar(0x0E9)},
        {"one left over is ignored", QStringLiteral("00411"), QStringLiteral("A")},
        {"two left over are ignored", QStringLiteral("004112"), QStringLiteral("A")},
        {"short text of two", QStringLiteral("41"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UCS2HexDecode(c.hex), c.text) << c.name;
}

TEST(UCS2HexDecode, FailsOnAGroupThatIsNotHexadecimal)
{
    // QString::toInt with base 16 would accept a leading blank, a sign or 0x, so these groups
    // check that the decoder is stricter than that.
    for (const QString& bad : {QStringLiteral("00G1"), QStringLiteral("0041 041"), QStringLiteral("00410x4"),
                               QStringLiteral("-041"), QStringLiteral("00410ZZ")}) {
        try {
            UCS2HexDecode(bad);
            ADD_FAILURE() << "no failure for " << bad.toStdString();
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), 13) << bad.toStdString();
        }
    }
}

// Random input gives a result or the type-mismatch failure, never anything else.
TEST(UCS2HexDecode, RandomInputGivesTextOrTypeMismatch)
{
    const QString alphabet = QStringLiteral("0123456789abcdefABCDEF xg-\r\n") + QChar(0xD800) + QChar(0x20AC);
    QRandomGenerator generator(1234); // reproducible test data
    int decoded = 0;
    for (int round = 0; round < 5000; ++round) {
        QString input;
        const int length = generator.bounded(24);
        const bool hexOnly = round % 2 == 0;
        // The first 22 characters of the alphabet are the hexadecimal digits in both cases, so
        // even rounds draw from those alone.
        for (int i = 0; i < length; ++i)
            input.append(alphabet[generator.bounded(hexOnly ? 22 : int(alphabet.size()))]);
        try {
            const QString text = UCS2HexDecode(input);
            // 23 digits give 5 full groups and a last one of three, so 6 characters.
            EXPECT_EQ(text.size(), input.size() / 4 + (input.size() % 4 == 3 ? 1 : 0)) << input.toStdString();
            ++decoded;
        } catch (const ComError& e) {
            EXPECT_FALSE(hexOnly) << input.toStdString();
            EXPECT_EQ(e.number(), 13);
        }
    }
    // The 2500 even rounds must all decode; mixed rounds can only add to that.
    EXPECT_GE(decoded, 2500);
}

} // namespace
} // namespace tessel
