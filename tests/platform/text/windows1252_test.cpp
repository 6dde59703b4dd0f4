/*
 * Checks the conversion between Windows-1252 bytes and Unicode text in both directions. The iconv
 * program is the reference for the bytes the set assigns; fixed expectations cover what is left:
 * unassigned bytes, characters the set lacks and broken surrogates. Long texts are then checked
 * with one special character at every position, using the single-byte lookup for the expected
 * text, and that lookup is itself pinned to known values at the end.
 */
#include "platform/text/windows1252.h"

#include "common/text/toolrun.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace tessel {
namespace {

using test::toolOutput;

// These five bytes have no character in Windows-1252, so they are kept out of the comparison with
// iconv and checked in the round trip instead.
bool isUnassigned(int byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Gives the other 251 byte values in ascending order, starting with NUL.
QByteArray assignedBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        if (!isUnassigned(b))
            bytes.append(char(b));
    }
    return bytes;
}

TEST(Windows1252, DecodesLikeIconv)
{
    const QByteArray bytes = assignedBytes();
    const QByteArray utf8 = toolOutput("iconv", {"-f", "WINDOWS-1252", "-t", "UTF-8"}, bytes);
    EXPECT_EQ(windows1252::toUnicode(bytes), QString::fromUtf8(utf8));
}

TEST(Windows1252, EncodesLikeIconv)
{
    // The text comes from iconv and not from toUnicode, so a mistake in the decoder cannot cancel
    // out the same mistake in the encoder.
    const QString text = QString::fromUtf8(toolOutput("iconv", {"-f", "WINDOWS-1252", "-t", "UTF-8"}, assignedBytes()));
    const QByteArray expected = toolOutput("iconv", {"-f", "UTF-8", "-t", "WINDOWS-1252"}, text.toUtf8());
    EXPECT_EQ(windows1252::fromUnicode(text), expected);
    // Checks the reference itself: iconv has to return the bytes it was given, or the comparison
    // above would prove little.
    EXPECT_EQ(expected, assignedBytes());
}

TEST(Windows1252, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = windows1252::toUnicode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(windows1252::fromUnicode(text), all);
    // An unassigned byte becomes the control character of the same number, 0x81 giving U+0081,
    // which is what lets it survive the way back.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(text[b].unicode(), b) << "byte " << b;
}

TEST(Windows1252, CharactersTheSetLacksBecomeOneQuestionMarkEach)
{
    struct Case {
        const char* name;
        QString text;
        QByteArray bytes;
    };
    // U+0080 is lacking because byte 0x80 already means the euro sign, unlike U+0081, which has
    // its byte. A surrogate pair counts as one character: the four code units of the sixth case
    // give three bytes, while a lone half gets a question mark of its own.
    const Case cases[] = {
        {"empty", QString(), QByteArray()},
        {"euro and quote", QString::fromUtf8("5\u20AC it\u2019s"), QByteArray("5\x80 it\x92s")},
        {"latin outside the set", QString::fromUtf8("\u0100b"), QByteArray("?b")},
        {"C1 control the set lacks", QString(QChar(0x80)), QByteArray("?")},
        {"CJK", QString::fromUtf8("\u4E2D\u6587"), QByteArray("??")},
        {"surrogate pair is one character", QString::fromUtf8("a\U0001F600b"), QByteArray("a?b")},
        {"lone high surrogate", QString(QChar(0xD83D)) + u'x', QByteArray("?x")},
        {"lone low surrogate at end", QStringLiteral("x") + QChar(0xDE00), QByteArray("x?")},
        {"NUL is kept", QString(QChar(0)), QByteArray(1, '\0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windows1252::fromUnicode(c.text), c.bytes) << c.name;
}

// A character anywhere in a longer text converts as it does alone: the
// text around it is taken in blocks.
TEST(Windows1252, OneCharacterAnywhereInALongText)
{
    const QByteArray plain("0123456789 abcdefghij");
    // Takes both ends of the 0x80 to 0x9F range and their neighbours 0x7F and 0xA0, an unassigned
    // byte, the highest byte and NUL.
    for (const int byte : {0x80, 0x81, 0x92, 0x9F, 0x7F, 0xA0, 0xE9, 0xFF, 0x00}) {
        // The end position is included, so the 21 plain characters give 22 places, and the special
        // one falls at the start, inside and at the end of a block.
        for (qsizetype at = 0; at <= plain.size(); ++at) {
            QByteArray bytes = plain;
            bytes.insert(at, char(byte));
            QString expected = QString::fromLatin1(plain);
            expected.insert(at, QChar(windows1252::toUnicode(quint8(byte))));
            EXPECT_EQ(windows1252::toUnicode(bytes), expected) << byte << " at " << at;
            EXPECT_EQ(windows1252::fromUnicode(expected), bytes) << byte << " at " << at;
        }
    }
    struct Lacking {
        QString character;
        const char* name;
    };
    const Lacking lacking[] = {
        {QString(QChar(0x80)), "C1 control"},
        {QString::fromUtf8("\u4E2D"), "CJK"},
        {QString::fromUtf8("\U0001F600"), "surrogate pair"},
        {QString(QChar(0xDC00)), "lone low surrogate"},
    };
    const QString text = QString::fromLatin1(plain);
    for (const Lacking& c : lacking) {
        for (qsizetype at = 0; at <= text.size(); ++at) {
            QByteArray expected = plain;
            expected.insert(at, '?');
            // The pair makes the text 23 code units long but the result 22 bytes, so whatever
            // follows it must move up by one.
            EXPECT_EQ(windows1252::fromUnicode(text.left(at) + c.character + text.mid(at)), expected)
                << c.name << " at " << at;
        }
    }
    // A null view must still give a QString that is not null, which comparing with an empty string
    // would not show.
    EXPECT_FALSE(windows1252::toUnicode(QByteArrayView()).isNull()) << "empty text, not a missing one";
}

TEST(Windows1252, SingleCharacterLookups)
{
    EXPECT_EQ(windows1252::fromUnicode(char32_t(0x20AC)), 0x80);
    EXPECT_EQ(windows1252::fromUnicode(char32_t(0x0178)), 0x9F);
    // Together with the next check this keeps 0xFF apart from -1, the answer for no such
    // character; a result narrowed to a signed byte would confuse them.
    EXPECT_EQ(windows1252::fromUnicode(char32_t(0x00FF)), 0xFF);
    EXPECT_EQ(windows1252::fromUnicode(char32_t(0x0100)), -1);
    EXPECT_EQ(windows1252::fromUnicode(char32_t(0x1F600)), -1);
    EXPECT_EQ(windows1252::toUnicode(quint8(0x92)), char16_t(0x2019));
}

} // namespace
} // namespace tessel
