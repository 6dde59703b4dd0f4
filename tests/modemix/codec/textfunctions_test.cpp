/*
 * Pins down the small text functions that read modem replies and header fields and that add a
 * footer to a message. Most tests are tables whose rows give an input and the exact result,
 * including results that look odd but are relied on here, such as searches that do not retry a
 * character. The functions are independent of one another and are called directly, with no device.
 */
#include "modemix/codec/atreply.h"
#include "modemix/codec/fieldreader.h"
#include "modemix/codec/footer.h"
#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

namespace {

using namespace tessel::modemix;

const QString CRLF = QStringLiteral("\r\n");

TEST(GetATValue, ValueStartAndLength)
{
    const QString reply = CRLF + QStringLiteral("+CSQ: 15,99") + CRLF + CRLF + QStringLiteral("OK");
    // Neither number is a possible result here, so an output that was never set would be noticed.
    qint16 start = -1, length = -1;
    EXPECT_EQ(GetATValue(reply, QStringLiteral("+CSQ"), start, length, 1, false), QStringLiteral("15,99"));
    // The start is that of the prefix, after the leading CR LF, not of the value.
    EXPECT_EQ(start, 2);
    // The length runs from the prefix through the closing CR LF: 11 characters and 2. A caller can
    // so cut the whole line out of the reply.
    EXPECT_EQ(length, 13);
    EXPECT_EQ(reply.mid(start, length), QStringLiteral("+CSQ: 15,99") + CRLF);
}

TEST(GetATValue, Cases)
{
    struct Row {
        const char* name;
        QString reply;
        QString prefix;
        qint16 occurrence;
        QString value;
    };
    // The occurrence counts CR LFs after the prefix, not prefixes: with 2 the value runs over the
    // first line end to the second. Too few line ends give an empty value, so an incomplete reply
    // is not taken for a whole one. In the last row the second plus sign is compared with C,
    // fails, and the search goes on behind it, so the prefix is missed.
    const Row rows[] = {
        {"prefix in small letters", QStringLiteral("+CPIN: READY") + CRLF, QStringLiteral("+cpin"), 1, QStringLiteral("READY")},
        {"no CR LF after the prefix", QStringLiteral("+CSQ: 15,99"), QStringLiteral("+CSQ"), 1, QString()},
        {"no prefix", QStringLiteral("OK") + CRLF, QStringLiteral("+CSQ"), 1, QString()},
        {"prefix at the last character", QStringLiteral("AT+CSQ:"), QStringLiteral("+CSQ"), 1, QString()},
        {"second occurrence spans the next line",
         QStringLiteral("+CMTI: \"SM\",3") + CRLF + QStringLiteral("text") + CRLF, QStringLiteral("+CMTI"), 2,
         QStringLiteral("\"SM\",3") + CRLF + QStringLiteral("text")},
        {"too few CR LF for the occurrence", QStringLiteral("+CMTI: 3") + CRLF, QStringLiteral("+CMTI"), 2, QString()},
        // "++CSQ:": the second "+" breaks the partial match and is not tried again.
        {"breaking character is not retried", QStringLiteral("++CSQ: 1") + CRLF, QStringLiteral("+CSQ"), 1, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qint16 start = 0, length = 0;
        EXPECT_EQ(GetATValue(row.reply, row.prefix, start, length, row.occurrence, false), row.value);
    }
}

// In raw mode the prefix brings its own separator, here an equals sign, and the blanks around the
// value remain. The other mode drops the colon and the blanks.
TEST(GetATValue, RawKeepsBlanksAndTakesThePrefixAsGiven)
{
    qint16 start = 0, length = 0;
    EXPECT_EQ(GetATValue(QStringLiteral("+CMGS= 7 ") + CRLF, QStringLiteral("+CMGS="), start, length, 1, true),
              QStringLiteral(" 7 "));
}

TEST(TextFunctions, StripQuotesAndDigitsOnly)
{
    EXPECT_EQ(StripQuotes(QStringLiteral("\"+4477\"")), QStringLiteral("+4477"));
    // The single quote is both first and last character and must be removed just once.
    EXPECT_EQ(StripQuotes(QStringLiteral("\"")), QString());
    EXPECT_EQ(StripQuotes(QString()), QString());
    // Each end is handled on its own, so a quote without a partner goes too.
    EXPECT_EQ(StripQuotes(QStringLiteral("\"abc")), QStringLiteral("abc"));
    EXPECT_EQ(StripQuotes(QStringLiteral("abc\"")), QStringLiteral("abc"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("COM3")), QStringLiteral("3"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("COM12")), QStringLiteral("12"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("COM")), QString());
    EXPECT_EQ(DigitsOnly(QStringLiteral("COM\u0663")), QString()); // Arabic-Indic three is no port digit
}

// Text-mode headers of a read, a listing entry and a direct delivery: a
// quoted field is one field whatever commas it holds.
TEST(SplitATFields, QuotedFieldsAreWhole)
{
    struct Row {
        const char* name;
        QString value;
        QStringList fields;
    };
    // A comma splits only outside quotes. A quote inside a quoted field closes it only where a
    // comma or the end follows, blanks aside: in "A,"B", the quote before B stays in the field and
    // the one after it closes. Fields keep their quotes but lose the blanks around them, and an
    // empty value gives one empty field, not an empty list.
    const Row rows[] = {
        {"read with a comma in the sender",
         QStringLiteral(" \"REC READ\",\"Shop,Co\",,\"24/05/17,10:11:12+04\",208,4,0,0,\"+44\",145,5"),
         {"\"REC READ\"", "\"Shop,Co\"", "", "\"24/05/17,10:11:12+04\"", "208", "4", "0", "0", "\"+44\"", "145",
          "5"}},
        {"listing entry with a comma in the name",
         QStringLiteral("3,\"REC UNREAD\",\"+4477\",\"Smith, J\",\"24/05/17,10:11:12+04\",145,2"),
         {"3", "\"REC UNREAD\"", "\"+4477\"", "\"Smith, J\"", "\"24/05/17,10:11:12+04\"", "145", "2"}},
        {"delivery", QStringLiteral("\"Shop,Co\",,\"24/05/17,10:11:12+04\""),
         {"\"Shop,Co\"", "", "\"24/05/17,10:11:12+04\""}},
        {"read with a comma and a quote in the sender",
         QStringLiteral(" \"REC UNREAD\",\"A,\"B\",,\"24/05/17,10:11:12+04\""),
         {"\"REC UNREAD\"", "\"A,\"B\"", "", "\"24/05/17,10:11:12+04\""}},
        {"listing entry with a quote ending the name",
         QStringLiteral("3,\"REC UNREAD\",\"+4477\",\"Jo \"J\"\" ,\"24/05/17,10:11:12+04\",145,2"),
         {"3", "\"REC UNREAD\"", "\"+4477\"", "\"Jo \"J\"\"", "\"24/05/17,10:11:12+04\"", "145", "2"}},
        {"blanks around fields", QStringLiteral(" 1 , 2 "), {"1", "2"}},
        {"empty value", QString(), {""}},
        {"unquoted commas", QStringLiteral("0,0,0,0,0"), {"0", "0", "0", "0", "0"}},
        {"a quote left open keeps the rest", QStringLiteral("1,\"a,b"), {"1", "\"a,b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Whole lists are compared, so a missing or additional empty field fails as well; callers
        // find fields by position.
        EXPECT_EQ(SplitATFields(row.value), row.fields);
    }
}

TEST(GetFieldValue, Cases)
{
    struct Row {
        const char* name;
        QString text;
        QString field;
        qint16 occurrence;
        QString value;
    };
    // The name is sought anywhere in the text, not just at the start of a line. That finds a
    // parameter such as Boundary=, but it also makes the To: within Reply-To: the first occurrence
    // and the real one the second. A line that begins with a TAB belongs to the value above it,
    // and the line end between them is kept. Trimming takes blanks, not tabs, and is left out when
    // fewer occurrences exist than were asked for.
    const Row rows[] = {
        {"name without regard to case", QStringLiteral("From: Ann Smith") + CRLF, QStringLiteral("FROM:"), 1,
         QStringLiteral("Ann Smith")},
        {"value ends at CR LF", QStringLiteral("Subject: Hello") + CRLF + QStringLiteral("To: b@c"),
         QStringLiteral("Subject:"), 1, QStringLiteral("Hello")},
        {"TAB continues the value", QStringLiteral("Subject: one") + CRLF + QStringLiteral("\ttwo") + CRLF + QStringLiteral("X: y"),
         QStringLiteral("Subject:"), 1, QStringLiteral("one") + CRLF + QStringLiteral("\ttwo")},
        {"blank does not continue it", QStringLiteral("Subject: one") + CRLF + QStringLiteral(" two") + CRLF,
         QStringLiteral("Subject:"), 1, QStringLiteral("one")},
        {"found inside another name", QStringLiteral("Reply-To: a@b") + CRLF + QStringLiteral("To: c@d") + CRLF,
         QStringLiteral("To:"), 1, QStringLiteral("a@b")},
        {"second occurrence", QStringLiteral("Reply-To: a@b") + CRLF + QStringLiteral("To: c@d") + CRLF,
         QStringLiteral("To:"), 2, QStringLiteral("c@d")},
        {"quoted parameter", QStringLiteral("Content-Type: multipart/mixed; boundary=\"xyz\"") + CRLF,
         QStringLiteral("Boundary="), 1, QStringLiteral("\"xyz\"")},
        {"missing name", QStringLiteral("Subject: x"), QStringLiteral("From:"), 1, QString()},
        {"name at the last character", QStringLiteral("Subject:"), QStringLiteral("Subject:"), 1, QString()},
        {"breaking letter not retried", QStringLiteral("SSubject: x") + CRLF, QStringLiteral("Subject:"), 1, QString()},
        {"value to the end of the text", QStringLiteral("To: a@b"), QStringLiteral("To:"), 1, QStringLiteral("a@b")},
        {"occurrence 0 means the first", QStringLiteral("To: a") + CRLF + QStringLiteral("To: b"), QStringLiteral("To:"), 0,
         QStringLiteral("a")},
        // Fewer occurrences than asked: the last one found, as it stands.
        {"beyond the last occurrence", QStringLiteral("To:  a") + CRLF, QStringLiteral("To:"), 3, QStringLiteral("  a")},
        {"leading tabs stay", QStringLiteral("To:\t a") + CRLF, QStringLiteral("To:"), 1, QStringLiteral("\t a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetFieldValue(row.text, row.field, row.occurrence), row.value);
    }
}

// The text after the first /smf: is the footer and the text before it the body. The footer has
// priority: it is cut to 32 characters first, and the body gets what remains of the limit.
TEST(ApplyFooter, Cases)
{
    const QString body200(200, u'b');
    struct Row {
        const char* name;
        QString message;
        qint16 limit;
        QString result;
    };
    // With a limit of 160, a footer of 20 leaves 140 for the body and one cut to 32 leaves 128. A
    // footer of 10 under a limit of 4 fills it alone, and the body is dropped. In the row with the
    // surrogate pair, three units would end on half a character, so the result stops at two.
    const Row rows[] = {
        {"footer with a leading blank", QStringLiteral("Hi/smf: -- Acme"), 160, QStringLiteral("Hi -- Acme")},
        {"footer of a lone slash", QStringLiteral("Hi/smf:/"), 160, QStringLiteral("Hi")},
        {"long body cut for the footer", body200 + QStringLiteral("/smf:") + QString(20, u'f'), 160,
         QString(140, u'b') + QString(20, u'f')},
        {"footer cut to 32", QStringLiteral("x/smf:") + QString(40, u'f'), 160, QStringLiteral("x") + QString(32, u'f')},
        {"body cut for a 32-character footer", body200 + QStringLiteral("/smf:") + QString(40, u'f'), 160,
         QString(128, u'b') + QString(32, u'f')},
        {"only the footer", QStringLiteral("/smf:Acme"), 160, QStringLiteral("Acme")},
        {"capital directive is text", QStringLiteral("Hi/SMF:Acme"), 5, QStringLiteral("Hi/SM")},
        {"no directive, cut to the limit", body200, 160, QString(160, u'b')},
        {"second directive belongs to the footer", QStringLiteral("a/smf:b/smf:c"), 160, QStringLiteral("ab/smf:c")},
        {"empty", QString(), 160, QString()},
        {"footer wider than the limit", QStringLiteral("abc/smf:") + QString(10, u'f'), 4, QString(4, u'f')},
        {"a surrogate pair is not split", QStringLiteral("ab\U0001F600"), 3, QStringLiteral("ab")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApplyFooter(row.message, row.limit), row.result);
    }
}

// This form takes a test of whether a text fits instead of a number, for codings in which
// characters differ in cost.
TEST(ApplyFooter, LimitCountedByTheCaller)
{
    // Septet-like counting: "{" costs two.
    auto fits = [](QStringView t) {
        int units = 0;
        for (QChar c : t)
            units += c == u'{' ? 2 : 1;
        return units <= 10;
    };
    // Eight letters and the brace make exactly 10 units, so only the x is cut.
    EXPECT_EQ(ApplyFooter(QStringLiteral("abcdefgh{x"), fits), QStringLiteral("abcdefgh{"));
    // The footer costs 2 and leaves 8 for the body, so eight letters stay. A cut that counted
    // characters would keep nine and reach 11 units.
    EXPECT_EQ(ApplyFooter(QStringLiteral("abcdefghi{/smf:{"), fits), QStringLiteral("abcdefgh{"));
}

} // namespace
