/*
 * Table-driven Google Test checks for turning a received mail message into readable text. Raw
 * message bytes are first widened to a QString with one character per byte, because that is the
 * form the body reader and the encoded-word decoder take; the result is compared with text built
 * from UTF-8 literals. The whole-message tables run the complete path: header fields, choice of a
 * part, transfer decoding, charset decoding and undoing of flowed lines. The later tables call
 * single steps of that path directly, so a failure there narrows down a failure in the whole. The
 * rows share no state and can be added or reordered freely.
 */
#include "common/text/qstringprint.h"
#include "dropbay/mailparse/charsetdecode.h"
#include "dropbay/mailparse/headerfields.h"
#include "dropbay/mailparse/mimeparams.h"
#include "dropbay/mailparse/textbody.h"
#include "platform/text/windows1252.h"

#include <gtest/gtest.h>

namespace tessel::mailparse {
namespace {

// Received text of raw bytes: one character per byte.
QString TextWire(const QByteArray& bytes)
{
    // The two bytes C3 A9 of a UTF-8 "é" arrive as the two characters U+00C3 U+00A9, and byte 80
    // arrives as U+20AC, not U+0080. The code under test therefore has to map characters back to
    // bytes through the same table before it applies a charset.
    return windows1252::toUnicode(bytes);
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

struct BodyCase {
    const char* name;
    // The closing "\r\n." belongs to the transport: the expected texts hold neither that dot nor
    // the line break before it. Built from a string literal, so a row cannot contain a zero byte.
    QByteArray message; // as the SMTP server hands it over, end line included
    // Line ends are CRLF here even when the message uses bare LF. Qt treats a null and an empty
    // QString as equal, so a row expecting QString() accepts either.
    QString text;
};

// Messages shaped as mail clients write them.
TEST(ReadTextBody, MessagesAsClientsWriteThem)
{
    // In the flowed rows the order of steps matters. The line " " loses its stuffed blank first
    // and is then empty, hence a fixed line; tested for a trailing blank first, it would swallow
    // the next line. Likewise quoted-printable drops a raw trailing blank before Unflow looks,
    // while "=20" survives as a real blank and makes the break soft. "-- " stays a line of its own
    // despite its blank. Some literals are split, as in "\x93" "Evet", because a hex escape takes
    // in all hex digits that follow and would swallow the "E".
    const BodyCase cases[] = {
        {"flowed text joins its soft line breaks",
         "Content-Type: text/plain; charset=UTF-8; format=flowed\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "This is a long line that the client \r\nwrapped for the wire.\r\n \r\n From the stuffed line.\r\n"
         "> quoted text \r\n> goes on\r\n-- \r\nJane\r\n.",
         U("This is a long line that the client wrapped for the wire.\r\n\r\nFrom the stuffed line.\r\n"
           "> quoted text goes on\r\n-- \r\nJane")},
        {"flowed with DelSp drops the blank of each soft break",
         "Content-Type: text/plain; charset=us-ascii; format=flowed; delsp=yes\r\n\r\n"
         "Unbroken\x20\r\nword and more \r\ntext.\r\n.",
         U("Unbrokenword and moretext.")},
        {"a blank a transport added to a quoted-printable flowed line does not make it soft",
         "Content-Type: text/plain; charset=utf-8; format=flowed\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "Soft=20\r\nbreak.\r\nFixed line. \r\nNext line.\r\n.",
         U("Soft break.\r\nFixed line.\r\nNext line.")},
        {"text without format=flowed keeps its trailing blanks and breaks",
         "Content-Type: text/plain\r\n\r\nline one \r\nline two\r\n.", U("line one \r\nline two")},
        {"nested multipart: mixed, alternative, attachment; each part its own encoding",
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
         "This is a multi-part message in MIME format.\r\n"
         "--outer\r\nContent-Type: multipart/alternative;\r\n boundary=\"inner\"\r\n\r\n"
         "--inner\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "Gr=C3=BC=C3=9Fe, the report is attached.\r\n"
         "--inner\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "<p>Gr=C3=BC=C3=9Fe</p>\r\n--inner--\r\n\r\n"
         "--outer\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "JVBERi0xLjQK\r\n--outer--\r\n.",
         U("Gr\u00fc\u00dfe, the report is attached.")},
        {"an attachment never becomes the text, even a text file before the body",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\n"
         "secret notes\r\n--b\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<div>Caf\xe9 &amp; more</div>\r\n--b--\r\n.",
         U("Caf\u00e9 &amp; more")},
        {"only attachments: no text",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: image/png\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n.",
         QString()},
        {"an attached message is not the text",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
         "Subject: old\r\nContent-Type: text/plain\r\n\r\nforwarded\r\n--b\r\nContent-Type: text/plain\r\n\r\nmine\r\n--b--\r\n.",
         U("mine")},
        {"a digest's parts without a type are messages, not the text",
         "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n"
         "--d\r\n\r\nSubject: old\r\n\r\nforwarded\r\n--d--\r\n--o\r\nContent-Type: text/plain\r\n\r\nmine\r\n--o--\r\n.",
         U("mine")},
        {"HTML only, base64 in utf-8",
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "PGh0bWw+PGJvZHk+PHA+U2Now7ZuPC9wPjwvYm9keT48L2h0bWw+\r\n.",
         U("Sch\u00f6n")},
        {"a boundary quoted in the text but not at a line start splits nothing",
         "Content-Type: multipart/alternative; boundary=\"=_x\"\r\n\r\n--=_x\r\nContent-Type: text/plain\r\n\r\n"
         "keep --=_x inside\r\n--=_x--\r\n.",
         U("keep --=_x inside")},
        {"RFC 2231 boundary in sections",
         "Content-Type: multipart/alternative; boundary*0=\"ab\"; boundary*1=\"cd\"\r\n\r\n--abcd\r\n"
         "Content-Type: text/plain\r\n\r\nsections\r\n--abcd--\r\n.",
         U("sections")},
        {"iso-8859-15 has its own euro sign",
         "Content-Type: text/plain; charset=ISO-8859-15\r\nContent-Transfer-Encoding: 8bit\r\n\r\nPrice 5\xa4 \xbd\r\n.",
         U("Price 5\u20ac \u0153")},
        {"windows-1252 quotation marks and euro sign",
         "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "=93Hi=94 =80\r\n.",
         U("\u201cHi\u201d \u20ac")},
        {"iso-8859-1", "Content-Type: text/plain; charset=iso-8859-1\r\n\r\ncr\xe8me\r\n.", U("cr\u00e8me")},
        // Labels that mail clients put on text written in a larger set.
        {"GBK text labelled gb2312", "Content-Type: text/plain; charset=gb2312\r\n\r\n\xe9\x46\xc4\xe3\r\n.",
         U("\u9555\u4f60")},
        {"Unified Hangul text labelled ks_c_5601-1987",
         "Content-Type: text/plain; charset=ks_c_5601-1987\r\n\r\n\x8c\x63\xc7\xd1\r\n.", U("\ub620\ud55c")},
        {"so labelled euc-kr", "Content-Type: text/plain; charset=EUC-KR\r\n\r\n\x8c\x63\r\n.", U("\ub620")},
        {"Hong Kong characters labelled big5", "Content-Type: text/plain; charset=big5\r\n\r\n\x87\x40\xa4\xa4\r\n.",
         U("\u43f0\u4e2d")},
        {"Turkish quotation marks labelled iso-8859-9",
         "Content-Type: text/plain; charset=iso-8859-9\r\n\r\n\x93" "Evet\x94 \xfd\r\n.", U("\u201cEvet\u201d \u0131")},
        {"us-ascii", "Content-Type: text/plain; charset=us-ascii\r\n\r\nplain\r\n.", U("plain")},
        {"an unknown charset is read as the single-byte set",
         "Content-Type: text/plain; charset=x-unknown\r\n\r\ncaf\xe9\r\n.", U("caf\u00e9")},
        {"bytes that are no UTF-8 under a utf-8 label read as the single-byte set",
         "Content-Type: text/plain; charset=utf-8\r\n\r\ncaf\xe9 au lait\r\n.", U("caf\u00e9 au lait")},
        {"utf-8 beyond the Basic Multilingual Plane",
         "Content-Type: text/plain; charset=UTF8\r\n\r\nhi \xf0\x9f\x91\x8b\r\n.", U("hi \U0001F44B")},
        {"charset as an RFC 2231 parameter",
         "Content-Type: text/plain; charset*=us-ascii'en'utf-8\r\n\r\n\xc3\xa9t\xc3\xa9\r\n.", U("\u00e9t\u00e9")},
        {"base64 with line breaks and no padding",
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: BASE64\r\n\r\n"
         "SGVsbG8sIHdv\r\ncmxkIOKCrA\r\n.",
         U("Hello, world \u20ac")},
        {"quoted-printable with a broken escape",
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "1+1=3D2, 50=ZZ% and a soft=\r\n break\r\n.",
         U("1+1=2, 50=ZZ% and a soft break")},
        {"header names in any case, folded parameters",
         "content-type: TEXT/PLAIN;\r\n\tCHARSET=\"UTF-8\"\r\nCONTENT-TRANSFER-ENCODING: Quoted-Printable\r\n\r\n"
         "=C2=A1Hola!\r\n.",
         U("\u00a1Hola!")},
        {"bare LF line ends",
         "Subject: lf\nContent-Type: text/plain\n\nfirst\nsecond\n.", U("first\r\nsecond")},
        {"no Content-Type, a subject: the body", "Subject: s\r\n\r\nbody \xe9\r\n.", U("body \u00e9")},
        {"8-bit text without a charset that is UTF-8", "Subject: s\r\n\r\nGr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\r\n.",
         U("Gr\u00fc\u00dfe \u20ac")},
        {"8-bit UTF-8 under a us-ascii label", "Content-Type: text/plain; charset=us-ascii\r\n\r\n\xc3\xa9t\xc3\xa9\r\n.",
         U("\u00e9t\u00e9")},
        {"an explicit single-byte label is trusted", "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n\xc3\xa9\r\n.",
         U("\u00c3\u00a9")},
        {"reply quoting and the signature separator stay",
         "Content-Type: text/plain; charset=utf-8\r\n\r\nYes.\r\n\r\nOn Mon, Jane wrote:\r\n> Lunch?\r\n\r\n-- \r\nBob\r\n.",
         U("Yes.\r\n\r\nOn Mon, Jane wrote:\r\n> Lunch?\r\n\r\n-- \r\nBob")},
        {"a last line ending in a dot keeps it inside a part",
         "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nThe end.\r\n--b--\r\n.",
         U("The end.")},
    };
    // EXPECT_EQ does not stop the loop, so one run reports all failing rows, told apart by name.
    // The charset rows together fix a precedence: with no label or us-ascii, bytes that form valid
    // UTF-8 are read as UTF-8, while under iso-8859-1 the same C3 A9 stays two characters. A utf-8
    // label on invalid bytes falls back to the single-byte set.
    for (const BodyCase& c : cases)
        EXPECT_EQ(ReadTextBody(TextWire(c.message)).Text, c.text) << c.name;
}

// An image part with its own base64 encoding precedes the text part, so type or encoding taken
// from the first part, or from the outer multipart header, would fail the comparison.
TEST(ReadTextBody, ReportsThePickedPartsTypeAndEncoding)
{
    const TextBody body = ReadTextBody(TextWire(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: image/gif\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nR0lG\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 7bit\r\n\r\ntext\r\n--b--\r\n."));
    EXPECT_EQ(body.Text, QStringLiteral("text"));
    // The field value comes back with its parameters, not cut down to "text/plain".
    EXPECT_EQ(body.ContentType, QStringLiteral("text/plain; charset=utf-8"));
    EXPECT_EQ(body.TransferEncoding, QStringLiteral("7bit"));
}

// The innermost part is plain text, yet the expected result is empty: the reader has to give up on
// nesting this deep and return normally instead of descending through all 200 levels.
TEST(ReadTextBody, DeepNestingEndsWithoutText)
{
    QByteArray message;
    // Each round writes a multipart header and then opens its first part, so the next round's
    // header lands inside that part. Round 0 ends in "--b0", and round 1 declares boundary b1
    // within it. The numbers keep the boundaries distinct, and none of them is closed.
    for (int i = 0; i < 200; ++i)
        message += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\r\n\r\n--b"
                   + QByteArray::number(i) + "\r\n";
    message += "Content-Type: text/plain\r\n\r\ndeep\r\n.";
    EXPECT_EQ(ReadTextBody(TextWire(message)).Text, QString());
}

TEST(DecodeEncodedWords, Table)
{
    // Neighbouring words of one charset have their bytes joined before charset decoding: E2 82
    // from one word and AC from the next give a single euro sign. For ISO-2022-JP the joined bytes
    // then hold a switch to ASCII directly followed by a switch back, which the decoder must
    // accept. Words in different charsets are decoded separately. Unlike a body with an unknown
    // charset, which is read as single-byte text, a word with one is left exactly as written.
    const std::pair<QByteArray, QString> cases[] = {
        {"=?UTF-8?B?w6k=?==?UTF-8?B?w6k=?=", U("\u00e9\u00e9")},            // no blank between the words
        {"=?UTF-8?Q?a?= \r\n =?UTF-8?Q?b?= c", U("ab c")},                  // blanks between words go
        {"=?UTF-8?B?4oI=?= =?UTF-8?B?rA==?=", U("\u20ac")},                 // a character split between two words
        {"=?utf-8*en?Q?caf=C3=A9?=", U("caf\u00e9")},                       // a language after the charset
        {"=?ISO-8859-15?Q?5=A4?=", U("5\u20ac")},
        {"=?iso-8859-1?q?caf=E9_cr=E8me?=", U("caf\u00e9 cr\u00e8me")},
        {"Re: =?utf-8?Q?Gr=C3=BC=C3=9Fe?= and more", U("Re: Gr\u00fc\u00dfe and more")},
        {"=?x-none?Q?keep?= as is", U("=?x-none?Q?keep?= as is")},         // unknown charset
        {"=?UTF-8?B?w6k=?= =?ISO-8859-1?Q?=E9?=", U("\u00e9\u00e9")},       // two charsets side by side
        {"=?UTF-8?B?!!!?= x =?UTF-8?Q?y?=", U("=?UTF-8?B?!!!?= x y")},      // a broken word stays
        {"a =?UTF-8?Q?b?= c", U("a b c")},
        {"=?UTF-8?B?w6k?= =?utf-8?q?=c3=a9?=", U("\u00e9\u00e9")},           // no padding; lower-case hex
        {"=?gb2312?B?6UY=?=", U("\u9555")},                                 // GBK under the gb2312 label
        // Words of a stateful charset, each closed as RFC 2047 asks.
        {"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= =?ISO-2022-JP?B?GyRCOGwbKEI=?=", U("\u65e5\u672c\u8a9e")},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DecodeEncodedWords(TextWire(value)), text) << value.toStdString();
}

// The type and the parameter names are compared in lower case, while parameter values keep their
// case: "Charset=UTF-8" is found under "charset" with the value "UTF-8".
TEST(ParseMimeField, Table)
{
    struct Case {
        QString value;
        QString type;
        // Key looked up in the parsed parameters. A row checks this one parameter only; others in
        // the same value go unchecked.
        QString name;
        QString param;
    };
    // Separators count only outside quotes and comments: the semicolon in "a;b=c" splits nothing,
    // nor does the one in "(a; b=c)", and parentheses inside quotes are ordinary characters. In
    // the sectioned filename the first piece is percent-decoded from C3 A9 to "é" and the second
    // is appended as it stands, giving "ét.txt". When a parameter is repeated, the first one wins.
    const Case cases[] = {
        {"Text/Plain; Charset=UTF-8", "text/plain", "charset", "UTF-8"},
        {"multipart/mixed; boundary=\"a;b=c\\\"d\"", "multipart/mixed", "boundary", "a;b=c\"d"},
        {"attachment; filename*=utf-8''%E2%82%AC%20rates.pdf", "attachment", "filename", U("\u20ac rates.pdf")},
        {"attachment; filename*0*=utf-8''%C3%A9; filename*1=\"t.txt\"", "attachment", "filename",
         U("\u00e9t.txt")},
        {"text/plain; charset = \"iso-8859-1\" ; format=flowed", "text/plain", "format", "flowed"},
        {"text/plain; charset=a; charset=b", "text/plain", "charset", "a"},
        // Comments (RFC 2045, 822) are no part of a value.
        {"text/plain; charset=\"utf-8\" (sent by x)", "text/plain", "charset", "utf-8"},
        {"text/plain; charset=us-ascii (Plain text); format=flowed", "text/plain", "charset", "us-ascii"},
        {"text/plain; charset=us-ascii (a; b=c); format=flowed", "text/plain", "format", "flowed"},
        {"text/plain (plain (nested) text); charset=(before)utf-8", "text/plain", "charset", "utf-8"},
        {"multipart/mixed; boundary=\"(not a comment)\"", "multipart/mixed", "boundary", "(not a comment)"},
    };
    for (const Case& c : cases) {
        const MimeField field = ParseMimeField(c.value);
        EXPECT_EQ(field.Value, c.type) << c.value.toStdString();
        EXPECT_EQ(field.Params.value(c.name), c.param) << c.value.toStdString();
    }
}

TEST(Unflow, Table)
{
    // In ">> one \r\n>> two" both lines have quote depth 2, so they join and the second prefix is
    // dropped; "> three" has depth 1 and starts anew. In "a \r\n\r\nb" the soft line takes in the
    // empty line, which is fixed, so a single break is left before "b". Of two leading blanks only
    // the stuffed one goes.
    const std::pair<QString, QString> cases[] = {
        {"a \r\nb", "a b"},
        {"a \r\n\r\nb", "a \r\nb"}, // an empty line ends the paragraph
        {">> one \r\n>> two\r\n> three", ">> one two\r\n> three"},
        {"> a \r\nb", "> a \r\nb"}, // a depth change ends the paragraph
        {"-- \r\nsig", "-- \r\nsig"},
        {"  two blanks", " two blanks"},
    };
    // With false the blank before a soft break is kept, so "a " and "b" give "a b". Removal of
    // that blank is covered by the DelSp row of the ReadTextBody table.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Unflow(in, false), out) << in.toStdString();
}

// The answer is not plain membership in windows-1252. Both U+2019 and U+201C have a byte there (92
// and 93), yet only U+201C needs Unicode here.
TEST(NeedsUnicode, OnlyCharactersBeyondTheSingleByteRange)
{
    EXPECT_FALSE(NeedsUnicode(U("caf\u00e9 \u20ac \u2019")));
    EXPECT_TRUE(NeedsUnicode(U("\u201cquoted\u201d")));
    EXPECT_TRUE(NeedsUnicode(U("\u041f\u0440\u0438\u0432\u0435\u0442")));
}

// Puts one character at each position of a text that otherwise needs no Unicode, so a scan that
// missed the first, the last or some inner character would fail.
TEST(NeedsUnicode, OneCharacterAnywhereInALongText)
{
    struct Case {
        char16_t character;
        bool needs;
    };
    // 0x00FF and 0x0100 sit on either side of the Latin-1 limit. 0x20AC and 0x2019 lie above it
    // and still need no Unicode, so a bare comparison with 0x00FF would not pass.
    const Case cases[] = {{0x0100, true}, {0x201C, true}, {0xFFFD, true}, {0x20AC, false}, {0x2019, false},
                          {0x00FF, false}};
    // The "é" is above ASCII but needs no Unicode, so the result depends on the inserted character
    // alone.
    const QString plain = QStringLiteral("ascii text then Latin-1 \u00e9");
    for (const Case& c : cases) {
        // The bound includes plain.size(), where insert appends: 25 characters give 26 positions.
        for (qsizetype at = 0; at <= plain.size(); ++at) {
            // A fresh copy for each position; otherwise characters from earlier rounds would stay
            // in the text and hide a missed one.
            QString text = plain;
            text.insert(at, QChar(c.character));
            // The cast prints the code as a decimal number, for example 8220 for U+201C.
            EXPECT_EQ(NeedsUnicode(text), c.needs) << int(c.character) << " at " << at;
        }
    }
}

} // namespace
} // namespace tessel::mailparse
