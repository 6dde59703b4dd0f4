/*
 * Checks the received-mail parser from its smallest steps, such as trimming, sender names, dot
 * removal and the transfer decoders, up to ParseMessage, which turns one received text into a
 * ParsedMessage. The tables pair an input with its expected result, so a new case is usually one
 * more row. Raw bytes go through Wire first, because the parser works on text in which one
 * character stands for one received byte. The two tests with random input use fixed seeds, so a
 * failure there comes back on the next run.
 */
#include "common/text/codecs.h"
#include "common/text/qstringprint.h"
#include "common/text/trimcrlf.h"
#include "dropbay/mailparse/bodydecoder.h"
#include "dropbay/mailparse/messageparser.h"
#include "dropbay/mailparse/transferdecode.h"
#include "platform/text/windows1252.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tessel::mailparse {
namespace {

// Received text of raw bytes: one character per byte.
QString Wire(const QByteArray& bytes)
{
    // Expected values go through the same mapping as inputs, so both sides of a comparison agree:
    // byte E9 becomes U+00E9, and byte 80 becomes the euro sign, U+20AC.
    return windows1252::toUnicode(bytes);
}

// Writes CR and LF as visible backslash sequences, since a failed row often differs from its
// expected text only in a line end.
std::string Show(const QString& text)
{
    // QString::replace changes the string in place, so the const argument is copied first.
    QString shown = text;
    shown.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
    return shown.toStdString();
}

// TrimCRLF gives two results: the return value and a change to the caller's string. The return
// value loses one final dot and the CRLF pairs at both ends, while the caller's string loses only
// the dot. In the second row the caller therefore keeps CRLF CRLF word CRLF, and the return value
// is just "word".
TEST(TrimCRLF, Table)
{
    // callerAfter is what the passed variable must hold once the call has returned.
    struct Case {
        QString in, out, callerAfter;
    };
    const Case cases[] = {
        {"", "", ""},
        {"\r\n\r\nword\r\n.", "word", "\r\n\r\nword\r\n"},
        {"two dots..", "two dots.", "two dots."},
        {"\n\r\nx", "\n\r\nx", "\n\r\nx"},          // a lone LF stops the trimming
        {"x\r\n\r", "x\r\n\r", "x\r\n\r"},          // so does a lone CR at the end
        {"\r\n\r\n", "", "\r\n\r\n"},
        {".", "", ""},
    };
    for (const Case& c : cases) {
        // The call changes its argument, so it gets a copy of the const row, and the second check
        // reads that copy afterwards.
        QString text = c.in;
        EXPECT_EQ(TrimCRLF(text), c.out) << Show(c.in);
        EXPECT_EQ(text, c.callerAfter) << Show(c.in);
    }
}

// The name is what stands before the angle bracket, without its quotes. A value with no bracket
// comes back whole, quotes included, and a bare bracketed address gives an empty name rather than
// the address.
TEST(GetFromName, Table)
{
    const std::pair<QString, QString> cases[] = {
        {"\"Jane Roe\" <jane@example.com>", "Jane Roe"},
        {"Jane Roe <jane@example.com>", "Jane Roe"},
        {"jane@example.com", "jane@example.com"},
        {"<jane@example.com>", ""},
        {"\"Only Name\"", "\"Only Name\""}, // the closing quote is the last character
        {"", ""},
    };
    for (const auto& [value, name] : cases)
        EXPECT_EQ(GetFromName(value), name) << Show(value);
}

// CR, LF and TAB are removed, not replaced by a blank, so the folded "part one" and "part two" run
// together. The ParseMessage table expects "first second  third" for a folded subject, so the
// blank there cannot come from this function.
TEST(CleanSubject, RemovesLineBreaksAndTabsAndCuts)
{
    EXPECT_EQ(CleanSubject("part one\r\n\tpart two"), "part onepart two");
    // A control character other than those three stays: the bell, 7, is kept.
    EXPECT_EQ(CleanSubject(QString("bell\x07 stays")), QString("bell\x07 stays"));
    // 300 characters are cut to 255, and exactly 255 pass whole, which fixes the limit from both
    // sides.
    const QString longSubject(300, QLatin1Char('s'));
    EXPECT_EQ(CleanSubject(longSubject), QString(255, QLatin1Char('s')));
    EXPECT_EQ(CleanSubject(QString(255, QLatin1Char('s'))).size(), 255);
    // A character beyond the Basic Multilingual Plane is not cut in half.
    const QString emoji = QString(254, QLatin1Char('s')) + QStringLiteral("\U0001F600 more");
    // The emoji takes two UTF-16 units, at positions 254 and 255 counted from 0. A plain cut after
    // 255 units would keep its first half alone, so the result ends at 254.
    EXPECT_EQ(CleanSubject(emoji), QString(254, QLatin1Char('s')));
}

// Undoes SMTP dot-stuffing, in which the sender doubles a dot that begins a line. One dot goes
// from each such line, so three dots become two, and dots inside or at the end of a line stay.
TEST(UnstuffDots, EveryLineStartingWithADotLosesIt)
{
    const std::pair<QString, QString> cases[] = {
        {"..x\r\n..y\r\n", ".x\r\n.y\r\n"},
        {".x", "x"},
        {"a\r\n..\r\nb", "a\r\n.\r\nb"},
        {"a.b\r\nc. d\r\n", "a.b\r\nc. d\r\n"},
        {"a\r\n...\r\n", "a\r\n..\r\n"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UnstuffDots(in), out) << Show(in);
}

// Four characters give three bytes. A short last group gives as many whole bytes as its bits fill:
// three characters carry 18 bits and give two bytes, two carry 12 and give one, and a single one
// carries 6 and gives none. Padding ends a group but not the text, so two padded groups give
// "HiHi".
TEST(Base64Decode, Table)
{
    // The last row gives its length, 3, because its last byte is zero and a plain C string would
    // end before it. Its characters stand for 63, 62, 60 and 0, whose 24 bits read ff ef 00.
    const std::pair<QString, QByteArray> cases[] = {
        {"SGVs\r\nbG8g\r\nV29y\r\nbGQ=", "Hello World"},
        {"SGVsbG8gV", "Hello "},     // one extra character is ignored
        {"SGk", "Hi"},               // three give two bytes
        {"SGVsbA", "Hel" "l"},       // two give one byte
        {"SGVs bG8g\nV29y\tbGQ=\r\n", "Hello World"}, // blanks, lone LF and TAB carry nothing
        {"SGk=\r\nSGk=", "HiHi"},
        {"", ""},
        {"/+8A", QByteArray("\xff\xef\x00", 3)},
    };
    for (const auto& [in, bytes] : cases)
        EXPECT_EQ(Base64Decode(in), Wire(bytes)) << Show(in);
}

// Three rules meet here. An equals sign with two hexadecimal digits is one byte, an equals sign at
// a line end joins two lines, and any other one stays as written. Literal blanks and tabs at the
// end of a line are dropped, but encoded ones count as text: "kept=20" keeps its blank. The blank
// before a soft line break stays too, since the equals sign ends that line.
TEST(QPDecode, Table)
{
    const std::pair<QString, QByteArray> cases[] = {
        {"soft=\r\nbreak", "softbreak"},
        {"a=3Db", "a=b"},
        {"a=3db", "a=b"}, // lower-case hexadecimal is decoded too
        {"caf=E9 caf=e9", "caf\xe9 caf\xe9"},
        {"ends=", "ends"},
        {"=G1x", "=G1x"}, // a broken escape stays as written
        {"a=4", "a=4"},
        {"x = y", "x = y"},
        {"soft= \t\r\nbreak", "softbreak"}, // blanks a transport added before the line end
        {"lone=\nLF", "loneLF"},
        {"line=0D=0Anext", "line\r\nnext"},
        // Blanks that end a line were added on the way; encoded ones stay.
        {"trailing \t\r\nnext", "trailing\r\nnext"},
        {"lone LF \nend  ", "lone LF\nend"},
        {"kept=20\r\nand=09", "kept \r\nand\t"},
        {"a =\r\nb", "a b"},
    };
    for (const auto& [in, bytes] : cases)
        EXPECT_EQ(QPDecode(in), Wire(bytes)) << Show(in);
}

TEST(QPDecode, LargeTextsDecode)
{
    QString big;
    for (int i = 0; i < 20000; ++i)
        big += QStringLiteral("=41");
    EXPECT_EQ(QPDecode(big), QString(20000, QLatin1Char('A')));
    // Long runs of blanks are costly for a decoder that looks ahead from each blank to see whether
    // the line ends there. The 200000 blanks before the x must stay, and the 200000 between it and
    // the CRLF must go.
    const QString blanks(200000, QLatin1Char(' '));
    EXPECT_EQ(QPDecode(blanks + QStringLiteral("x") + blanks + QStringLiteral("\r\n")), blanks + QStringLiteral("x\r\n"));
}

// The flag stays false for characters that Windows-1252 also has, such as U+20AC and U+2019, and
// turns true for U+4E2D and the emoji, which it lacks. Bad input never fails: a stray byte is
// copied, while overlong, five-byte and cut-off sequences give nothing.
TEST(UTF8Decode, Table)
{
    struct Case {
        QByteArray bytes;
        QString text;
        bool converted;
    };
    const Case cases[] = {
        {"plain", "plain", false},
        {"\xc3\xa9", QString(QChar(0xE9)), false},
        {"\xe2\x82\xac", QString(QChar(0x20AC)), false},
        {"\xe2\x80\x99", QString(QChar(0x2019)), false},
        {"\xe4\xb8\xad", QString(QChar(0x4E2D)), true},
        {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80"), true}, // outside the BMP
        {"\xa9", QString(QChar(0xA9)), false},                             // stray byte copied
        {"\xf8\x88\x80\x80\x80", "", false},                               // five bytes: nothing
        {"\xf0\x80\x80\x80", "", false},                                   // overlong four bytes: nothing
        {"a\xc3", "a", false},                                             // cut at the end
    };
    for (const Case& c : cases) {
        // The decoder sets the flag but does not clear it, so each row needs a fresh one; a shared
        // flag would carry "true" into the rows that follow.
        bool converted = false;
        EXPECT_EQ(UTF8Decode(Wire(c.bytes), converted), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(converted, c.converted) << c.bytes.toHex().toStdString();
    }
}

// ASCII text gives no cause to set the flag, so "true" can only be left from before the call. A
// caller can thus pass one flag through several texts and learn whether one of them set it.
TEST(UTF8Decode, ConvertedIsNeverReset)
{
    bool converted = true;
    UTF8Decode(QStringLiteral("ascii"), converted);
    EXPECT_TRUE(converted);
}

TEST(TransferDecoding, RoundTripsWithTheEncoders)
{
    QRandomGenerator random(20240501);
    for (int round = 0; round < 200; ++round) {
        // bounded leaves out its upper limit, so lengths run from 0 to 399. That includes the
        // empty text and each remainder of a base64 group.
        QByteArray bytes(random.bounded(0, 400), '\0');
        for (char& b : bytes)
            b = char(random.bounded(256));
        const QString text = Wire(bytes);
        EXPECT_EQ(Base64Decode(modCodecs::Base64Encode(text)), text) << bytes.toHex().toStdString();
        EXPECT_EQ(QPDecode(modCodecs::QPEncode(text)), text) << bytes.toHex().toStdString();

        QString unicode;
        const int length = random.bounded(0, 60);
        for (int i = 0; i < length; ++i) {
            char32_t code = 0;
            // Draws again until the code has a UTF-8 form and is a character: D800 to DFFF are
            // surrogate halves, and FFFE and FFFF are noncharacters. The upper limit, 0x110000, is
            // the first value past the end of Unicode.
            do {
                code = char32_t(random.bounded(1, 0x110000));
            } while ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF);
            unicode += QString::fromUcs4(&code, 1);
        }
        // The flag's value depends on the characters drawn, so only the text is compared.
        bool converted = false;
        EXPECT_EQ(UTF8Decode(modCodecs::UTF8Encode(unicode), converted), unicode);
    }
}

// Entities stay as they are. A tag that never closes leaves the text whole when it stands at the
// start, and cuts off the rest when text comes before it. Line ends around the result go, and
// those between paragraphs stay.
TEST(StripTags, Table)
{
    const std::pair<QString, QString> cases[] = {
        {"<b>word</b> &amp;", "word &amp;"},
        {"<unclosed tag and text", "<unclosed tag and text"},
        {"a > b", "a > b"},
        {"\r\n<p>x</p>\r\n", "x"},
        {"before <never closed", "before "},
        {"<p>one</p>\r\n<p>two</p>", "one\r\ntwo"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StripTags(in), out) << Show(in);
}

// Only the boundary parameter is filled in through %1. The delimiter lines are fixed, so the
// argument must be B0UND, with or without quotes.
const QString kPlainAndHtml = QStringLiteral(
    "From: \"Jane Roe\" <jane@example.com>\r\n"
    "Subject: alternative\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=%1\r\n"
    "\r\n"
    "--B0UND\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Plain caf=C3=A9\r\n"
    "--B0UND\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "<p>Html caf=C3=A9</p>\r\n"
    "--B0UND--\r\n.");

// The part comes back still transfer-encoded, with =C3=A9 in place; decoding is a later step.
// Quotes belong to the parameter's syntax, not to the boundary, so both forms must find the same
// delimiter lines.
TEST(ExtractTextPart, QuotedAndUnquotedBoundariesGiveTheSamePart)
{
    const QString unquoted = kPlainAndHtml.arg(QStringLiteral("B0UND"));
    const QString quoted = kPlainAndHtml.arg(QStringLiteral("\"B0UND\""));
    EXPECT_EQ(ExtractTextPart(unquoted), QStringLiteral("Plain caf=C3=A9"));
    EXPECT_EQ(ExtractTextPart(quoted), QStringLiteral("Plain caf=C3=A9"));
}

// The first boundary holds an equals sign itself, so its value must not end or begin at the wrong
// one.
TEST(ExtractTextPart, NotesAndAppleBoundaries)
{
    const QString notes = QStringLiteral(
        "Content-Type: multipart/alternative; boundary=\"0__=ABC\"\r\n\r\n"
        "--0__=ABC\r\nContent-Type: text/plain\r\n\r\nnotes text\r\n--0__=ABC--\r\n");
    EXPECT_EQ(ExtractTextPart(notes), QStringLiteral("notes text"));
    // Without an empty line nothing separates the part's header from its text, so the whole part
    // is returned, header line included.
    const QString partWithoutEmptyLine = QStringLiteral(
        "Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\nContent-Type: text/plain\r\n--zz--\r\n");
    EXPECT_EQ(ExtractTextPart(partWithoutEmptyLine), QStringLiteral("Content-Type: text/plain"));
}

// The expected fields are given by position: date, id, content type, sender's name, subject, body.
// All are texts, so two swapped values would still compile.
struct ParseCase {
    const char* name;
    QString data;
    ParsedMessage expected; // MsgDate empty: must be now
};

// ParseMessage drops the final dot that ended the data together with the CRLF before it, so "The
// end." keeps its own dot. It does not undo dot-stuffing: ".dot line" stays, so that must be done
// before the call.
TEST(ParseMessage, Table)
{
    const QString plainHeaders = QStringLiteral(
        "Date: Tue, 7 May 2024 10:00:00 +0000\r\n"
        "Message-ID: <id-1@example.com>\r\n"
        "From: Jane Roe <jane@example.com>\r\n"
        "Subject: Hello\r\n");
    // Some rows need a closer look. The base64 body decodes to ".line", a lone LF and "two", and
    // the LF must come out as CRLF. Between two encoded words the fold and its blank vanish, so
    // the blank before "café" comes from the underscore inside the second word. In the Latin-1
    // row, E9 could begin a three-byte UTF-8 character, but no continuation bytes follow, so it
    // must be kept as é.
    const ParseCase cases[] = {
        {"plain text, end line kept",
         plainHeaders + "Content-Type: text/plain\r\n\r\nline one\r\n.dot line\r\n.",
         {"Tue, 7 May 2024 10:00:00 +0000", "id-1@example.com", "text/plain", "Jane Roe", "Hello",
          "line one\r\n.dot line"}},
        {"a body whose last line ends in a dot keeps it",
         plainHeaders + "Content-Type: text/plain\r\n\r\nThe end.\r\n.",
         {"Tue, 7 May 2024 10:00:00 +0000", "id-1@example.com", "text/plain", "Jane Roe", "Hello", "The end."}},
        {"whole field names only, id without brackets, folded subject",
         "Resent-Date: Mon, 6 May 2024 09:00:00 +0000\r\nResent-From: \"R\" <r@x>\r\n"
         "X-Original-Subject: not this\r\nDate: Tue, 7 May 2024 10:00:00 +0000\r\n"
         "Message-ID: plain-id\r\nFrom: \"Q\" <q@x>\r\nSubject: first\r\n\tsecond\r\n  third\r\n"
         "Content-Type: text/plain\r\n\r\nb\r\n.",
         {"Tue, 7 May 2024 10:00:00 +0000", "plain-id", "text/plain", "Q", "first second  third", "b"}},
        {"fields quoted in the body never win",
         "From: Jane <jane@x>\r\nContent-Type: text/plain\r\n\r\nSubject: quoted\r\nDate: Mon, 6 May 2024\r\n.",
         {"", "", "text/plain", "Jane", "", "Subject: quoted\r\nDate: Mon, 6 May 2024"}},
        {"encoded words in the subject and the sender's name",
         "From: =?UTF-8?Q?J=C3=B6rg_M?= <j@x>\r\nSubject: =?utf-8?B?R3LDvMOfZQ==?=\r\n =?ISO-8859-1?Q?_caf=E9?= and\r\n"
         "Content-Type: text/plain\r\n\r\nb\r\n.",
         {"", "", "text/plain", QStringLiteral("J\u00f6rg M"), QStringLiteral("Gr\u00fc\u00dfe caf\u00e9 and"), "b"}},
        {"8-bit UTF-8 in the subject and the sender's name",
         Wire("From: \"J\xc3\xb6rg\" <j@x>\r\nSubject: Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 ok\r\n\r\nb\r\n."),
         {"", "", "", QStringLiteral("J\u00f6rg"), QStringLiteral("Gr\u00fc\u00dfe \u2013 ok"), "b"}},
        {"8-bit Latin-1 whose last byte could begin a UTF-8 character",
         Wire("From: \"Ren\xe9\" <r@x>\r\nSubject: Caf\xe9\r\n\r\nb\r\n."),
         {"", "", "", QStringLiteral("Ren\u00e9"), QStringLiteral("Caf\u00e9"), "b"}},
        {"quoted-printable keeps an encoded leading dot",
         plainHeaders + "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                        "=2Estart\r\nsoft=\r\nbreak caf=e9\r\n.",
         {"Tue, 7 May 2024 10:00:00 +0000", "id-1@example.com", "text/plain", "Jane Roe", "Hello",
          QStringLiteral(".start\r\nsoftbreak caf") + QChar(0xE9)}},
        {"base64",
         plainHeaders + "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nLmxpbmUKdHdv\r\n.",
         {"Tue, 7 May 2024 10:00:00 +0000", "id-1@example.com", "text/plain", "Jane Roe", "Hello", ".line\r\ntwo"}},
        {"multipart picks the plain part and its type",
         kPlainAndHtml.arg(QStringLiteral("B0UND")),
         {"", "", "text/plain; charset=utf-8", "Jane Roe", "alternative", QStringLiteral("Plain caf\u00e9")}},
        {"html is transfer-decoded before its tags go",
         "Subject: h\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "<b>bold</b> =3D soft=\r\nbreak.\r\n.",
         {"", "", "text/html", "", "h", "bold = softbreak."}},
        {"another type is no text",
         "Subject: a\r\nContent-Type: application/octet-stream\r\n\r\nAAAA\r\n.",
         {"", "", "application/octet-stream", "", "a", ""}},
        {"no type but a subject: the body", "Subject: s\r\n\r\nbody\r\n.", {"", "", "", "", "s", "body"}},
        {"no headers at all: the whole text", "just text\r\nmore\r\n.", {"", "", "", "", "", "just text\r\nmore"}},
    };
    // Without a Date field the parser fills in the time itself. The test cannot know the exact
    // second, so it checks only the form.
    const QRegularExpression now(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"));
    for (const ParseCase& c : cases) {
        const ParsedMessage m = ParseMessage(c.data);
        if (c.expected.MsgDate.isEmpty())
            EXPECT_TRUE(now.match(m.MsgDate).hasMatch()) << c.name << ": " << m.MsgDate.toStdString();
        else
            EXPECT_EQ(m.MsgDate, c.expected.MsgDate) << c.name;
        EXPECT_EQ(m.MsgID, c.expected.MsgID) << c.name;
        EXPECT_EQ(m.ContentType, c.expected.ContentType) << c.name;
        EXPECT_EQ(m.FromName, c.expected.FromName) << c.name;
        EXPECT_EQ(m.Subject, c.expected.Subject) << c.name;
        EXPECT_EQ(m.Body, c.expected.Body) << c.name << ": " << Show(m.Body);
    }
}

// With no text/plain part the HTML part is used: =41 is decoded to A first, and then the tags go.
TEST(ParseMessage, MultipartWithoutPlainPartGivesItsHtmlText)
{
    const QString data = QStringLiteral(
        "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/html\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n<p>=41</p>\r\n--q--\r\n.");
    EXPECT_EQ(ParseMessage(data).Body, QStringLiteral("A"));
}

// Random input: a result, never a crash, and the outputs keep their shape.
TEST(ParseMessage, RandomInputNeverBreaksIt)
{
    QRandomGenerator random(77);
    // Fragments the parser looks for are mixed with raw bytes, because purely random bytes would
    // hardly ever form a header field or a boundary. The lone C3 and F0 9F are beginnings of UTF-8
    // characters that may be cut off.
    const QByteArray pieces[] = {"\r\n", "\r\n\r\n", "Content-Type: ", "multipart/mixed; boundary=", "text/plain",
                                 "text/html", "--", "=", "Content-Transfer-Encoding: base64", "quoted-printable",
                                 "Subject: ", "From: \"", "<", ">", "\xc3", "\xf0\x9f", "\t", ".", "utf-8"};
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int parts = random.bounded(1, 40);
        for (int i = 0; i < parts; ++i) {
            // About one piece in three is a single random byte; the others come from the list.
            if (random.bounded(3) == 0)
                bytes.append(char(random.bounded(256)));
            else
                bytes.append(pieces[random.bounded(int(std::size(pieces)))]);
        }
        const ParsedMessage m = ParseMessage(Wire(bytes));
        // These two rules hold for any input, so they can be checked without knowing what the
        // parser made of it.
        EXPECT_LE(m.Subject.size(), 255);
        EXPECT_FALSE(m.Subject.contains(QLatin1Char('\r')) || m.Subject.contains(QLatin1Char('\n')));
    }
}

} // namespace
} // namespace tessel::mailparse
