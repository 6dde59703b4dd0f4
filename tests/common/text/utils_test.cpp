/*
 * Checks the text helpers of modUtils: identifiers, mail dates and time zones, address checks, the
 * quoted original message, line ends, hexadecimal and the euro sign. Most tests walk a table of
 * inputs and expected texts; where an independent tool exists, the expected value comes from date
 * or iconv through toolOutput. Tests that depend on the time zone share a fixture that changes TZ
 * for the whole process, so the zone must be set before the call under test and before the tool is
 * started.
 */
#include "common/text/codecs.h"
#include "common/text/utils.h"
#include "platform/com/comerror.h"

#include "toolrun.h"

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <ctime>

namespace tessel {
namespace {

using namespace modUtils;
using test::toolOutput;

TEST(GetDefaultCharSet, IsWindows1252)
{
    EXPECT_EQ(GetDefaultCharSet(), QStringLiteral("Windows-1252"));
}

// ---- identifiers ----

TEST(CreateGUIDString, ThirtyTwoUpperCaseHexDigitsAndNeverTheSame)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = CreateGUIDString();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        // Without hyphens, index 12 is the first digit of the third group, which holds the
        // version. Index 16 opens the fourth group, whose two top bits are 1 and 0, which leaves
        // 8, 9, A or B.
        EXPECT_EQ(id[12], u'4') << "random GUID version: " << id.toStdString();
        EXPECT_TRUE(QStringLiteral("89AB").contains(id[16])) << "variant: " << id.toStdString();
        seen.insert(id);
    }
    // A set drops duplicates, so a single repeated identifier would make it smaller than the
    // number of rounds.
    EXPECT_EQ(seen.size(), 2000);
}

TEST(StripGUIDChars, RemovesBracesAndHyphensOnly)
{
    EXPECT_EQ(StripGUIDChars(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), QStringLiteral("6F9619FF8B86D011B42D00C04FC964FF"));
    // Braces and hyphens go wherever they stand, not only at the places a GUID has them, and the
    // blank stays.
    EXPECT_EQ(StripGUIDChars(u"a-{b}c d"), QStringLiteral("abc d"));
    EXPECT_EQ(StripGUIDChars(u""), QString());
}

// ---- mail dates ----

// Sets TZ for this process (and so for the tools it starts) and restores it.
class TimeZoneTest : public ::testing::Test {
protected:
    // Puts back what useZone saved, and runs even when an ASSERT has ended the test early. A TZ
    // that was unset is removed rather than set to an empty text, because the C library treats the
    // two differently.
    void TearDown() override
    {
        if (hadZone_)
            qputenv("TZ", previousZone_);
        else
            qunsetenv("TZ");
        // The C library keeps the zone it has read; without this call it could go on using the
        // test's zone.
        tzset();
    }

    void useZone(const char* zone)
    {
        // Only the first call saves, so a test that goes through several zones still gets back the
        // one it began with. Saving on later calls would record a zone the test itself had set.
        if (!saved_) {
            hadZone_ = qEnvironmentVariableIsSet("TZ");
            previousZone_ = qgetenv("TZ");
            saved_ = true;
        }
        qputenv("TZ", zone);
        tzset();
    }

    // What `date -R` says of a local date and time, with the day of the month
    // written without its leading zero as our mail dates are.
    static QString dateR(const QString& localDateTime)
    {
        // The tool inherits TZ, because the default environment argument is evaluated anew at each
        // call and so includes what useZone has just set.
        QString out = QString::fromUtf8(toolOutput("date", {"-R", "-d", localDateTime})).trimmed();
        // "Sun, 05 Aug 2007" becomes "Sun, 5 Aug 2007"; a day such as 31 does not match and stays
        // as it is.
        static const QRegularExpression leadingZero(QStringLiteral("^(\\w{3}), 0(\\d) "));
        return out.replace(leadingZero, QStringLiteral("\\1, \\2 "));
    }

private:
    bool saved_ = false;
    bool hadZone_ = false;
    QByteArray previousZone_;
};

TEST_F(TimeZoneTest, MailDateAgreesWithDateOnBothSidesOfDaylightChanges)
{
    struct Case {
        const char* zone;
        const char* local;
    };
    // Berlin skips from 02:00 to 03:00 on 31 March 2024, so the first two cases are neighbouring
    // seconds with the offsets +0100 and +0200. Auckland's changes in 2024 fall on 7 April and 29
    // September. No case lies in an hour that occurs twice, since such a time names two moments
    // and the tool could rightly choose the other one.
    const Case cases[] = {
        {"Europe/Berlin", "2024-03-31 01:59:59"},
        {"Europe/Berlin", "2024-03-31 03:00:00"},
        {"Europe/Berlin", "2024-10-27 01:30:00"},
        {"Europe/Berlin", "2024-10-27 03:30:00"},
        {"Europe/Berlin", "2024-01-05 09:07:03"},
        {"Pacific/Auckland", "2007-08-05 14:05:09"},
        {"Pacific/Auckland", "2024-04-07 01:00:00"},
        {"Pacific/Auckland", "2024-04-07 04:00:00"},
        {"Pacific/Auckland", "2024-09-29 01:59:00"},
        {"Pacific/Auckland", "2024-09-29 03:30:00"},
        {"America/St_Johns", "2024-01-15 23:59:59"},
        {"America/St_Johns", "2024-07-15 00:00:00"},
        {"UTC", "1999-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        useZone(c.zone);
        const QString local = QString::fromLatin1(c.local);
        EXPECT_EQ(FormatRFC822Date(local), dateR(local)) << c.zone << " " << c.local;
    }
}

TEST_F(TimeZoneTest, MailDateFormOfTheExample)
{
    useZone("Pacific/Auckland");
    EXPECT_EQ(FormatRFC822Date(QStringLiteral("2007-08-05 14:05:09")), QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200"));
    // A date alone means midnight, missing seconds count as zero, and either a blank or a T may
    // stand before the time. In December Auckland is 13 hours ahead, so 19:30 UTC on the 24th
    // becomes 08:30 on the 25th.
    EXPECT_EQ(FormatRFC822Date(QStringLiteral("2007-12-25")), QStringLiteral("Tue, 25 Dec 2007 00:00:00 +1300"));
    EXPECT_EQ(FormatRFC822Date(QStringLiteral("2007-12-25T08:30:00")), QStringLiteral("Tue, 25 Dec 2007 08:30:00 +1300"));
    EXPECT_EQ(FormatRFC822Date(QStringLiteral("2007-12-25 08:30")), QStringLiteral("Tue, 25 Dec 2007 08:30:00 +1300"));
    // A moment given in UTC is written in local time.
    EXPECT_EQ(FormatRFC822Date(QStringLiteral("2007-12-24T19:30:00Z")), QStringLiteral("Tue, 25 Dec 2007 08:30:00 +1300"));
}

TEST_F(TimeZoneTest, TimeTheClockSkippedGetsTheOffsetBeforeTheChange)
{
    // `date` refuses these times; we still write the stored fields.
    useZone("Europe/Berlin");
    // Berlin's clocks went from 02:00 straight to 03:00 that day. The hour and minute stay 02:30
    // with the winter offset, rather than moving on to 03:30 +0200.
    EXPECT_EQ(FormatRFC822Date(QStringLiteral("2024-03-31 02:30:00")), QStringLiteral("Sun, 31 Mar 2024 02:30:00 +0100"));
    useZone("Pacific/Auckland");
    EXPECT_EQ(FormatRFC822Date(QStringLiteral("2024-09-29 02:15:00")), QStringLiteral("Sun, 29 Sep 2024 02:15:00 +1200"));
}

TEST_F(TimeZoneTest, EmptyDateMeansNow)
{
    useZone("Europe/Berlin");
    // The text holds whole seconds only, so the parsed moment can lie up to 999 ms before the
    // call. The lower bound is moved back by a second for this; the upper bound needs no slack,
    // since cutting off a fraction never makes a moment later.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    const QString text = FormatRFC822Date(QString());
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime parsed = QDateTime::fromString(text, Qt::RFC2822Date);
    ASSERT_TRUE(parsed.isValid()) << text.toStdString();
    EXPECT_LE(before, parsed) << text.toStdString();
    EXPECT_LE(parsed, after) << text.toStdString();
    // The last five characters are the offset, sign included. It depends on the season, so it is
    // asked of the tool instead of being written here.
    EXPECT_EQ(text.right(5), QString::fromUtf8(toolOutput("date", {"+%z"})).trimmed());
}

TEST_F(TimeZoneTest, NotADateFails)
{
    useZone("UTC");
    // Some of these have the right shape but name no real day or hour, such as 30 February. They
    // must fail rather than roll over into March.
    for (const char* bad : {"not a date", "2024-13-01", "2024-02-30 10:00:00", "31.12.2024", "2024-01-01 25:00:00"}) {
        try {
            FormatRFC822Date(QString::fromLatin1(bad));
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const ComError& e) {
            // The error number is part of what callers can rely on, so the type of the exception
            // alone is not enough.
            EXPECT_EQ(e.number(), 13) << bad;
        }
    }
    // A null QDateTime is an error, whereas the empty text in EmptyDateMeansNow stands for the
    // present moment.
    EXPECT_THROW(FormatRFC822Date(QDateTime()), ComError);
}

TEST_F(TimeZoneTest, BiasIsTheOffsetInForceAtThatMoment)
{
    struct Case {
        const char* zone;
        const char* local;
        int bias;
        const char* offset;
    };
    // The bias counts minutes and is positive east of Greenwich: 780 is 13 hours, hence "+1300".
    // St. John's has -210 in winter, which is 3 hours 30 minutes behind, and summer time adds 60
    // to give -150. January and July are paired to show that the moment passed in decides, not
    // today's season.
    const Case cases[] = {
        {"Pacific/Auckland", "2024-01-10 12:00:00", 780, "+1300"},
        {"Pacific/Auckland", "2024-07-10 12:00:00", 720, "+1200"},
        {"America/St_Johns", "2024-01-10 12:00:00", -210, "-0330"},
        {"America/St_Johns", "2024-07-10 12:00:00", -150, "-0230"},
        {"Asia/Kathmandu", "2024-07-10 12:00:00", 345, "+0545"},
        {"UTC", "2024-07-10 12:00:00", 0, "+0000"},
    };
    for (const Case& c : cases) {
        useZone(c.zone);
        // The parsed value is a local time, so it takes its meaning from the zone set on the line
        // before.
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(c.local), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_EQ(GetTimeZoneBias(at), c.bias) << c.zone << " " << c.local;
        EXPECT_EQ(GetTimeZoneOffset(at), QString::fromLatin1(c.offset)) << c.zone << " " << c.local;
    }
}

TEST_F(TimeZoneTest, CurrentOffsetAgreesWithDate)
{
    for (const char* zone : {"Pacific/Auckland", "America/St_Johns", "UTC"}) {
        useZone(zone);
        // Called without a moment, the function answers for now, so the right answer changes over
        // the year and the tool has to supply it.
        EXPECT_EQ(GetTimeZoneOffset(), QString::fromUtf8(toolOutput("date", {"+%z"})).trimmed()) << zone;
    }
}

TEST(FormatTimeZoneOffset, Table)
{
    // The sign belongs to the whole offset, and hours and minutes come from the absolute value:
    // -210 gives 3 and 30, so "-0330". Dividing with rounding down would give -4 hours and 30
    // minutes instead. The 5 shows that both fields are padded with zeros.
    const std::pair<int, const char*> cases[] = {
        {0, "+0000"}, {780, "+1300"}, {-210, "-0330"}, {345, "+0545"}, {-60, "-0100"}, {-720, "-1200"}, {5, "+0005"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(FormatTimeZoneOffset(minutes), QString::fromLatin1(text)) << minutes;
}

TEST(DayAndMonthNames, InRangeAndOut)
{
    // Days count from 1 for Sunday and months from 1 for January. A number outside the range gives
    // an empty text; the comparison with QString() does not tell a null text from an empty one.
    EXPECT_EQ(GetDayName(1), QStringLiteral("Sunday"));
    EXPECT_EQ(GetDayName(7), QStringLiteral("Saturday"));
    EXPECT_EQ(GetMonthName(1), QStringLiteral("January"));
    EXPECT_EQ(GetMonthName(12), QStringLiteral("December"));
    for (int bad : {0, 8, -1})
        EXPECT_EQ(GetDayName(bad), QString()) << bad;
    for (int bad : {0, 13})
        EXPECT_EQ(GetMonthName(bad), QString()) << bad;
}

// ---- addresses ----

TEST(HasNoInvalidChars, EveryListedCharacterAnywhere)
{
    for (QChar c : QStringLiteral("*$#|=?';:{}!&")) {
        // Each character is tried alone, last and first, so a scan that missed either end of the
        // text would be noticed.
        EXPECT_FALSE(HasNoInvalidChars(QString(c))) << c.toLatin1();
        EXPECT_FALSE(HasNoInvalidChars(QStringLiteral("ab") + c)) << "last: " << c.toLatin1();
        EXPECT_FALSE(HasNoInvalidChars(c + QStringLiteral("ab"))) << "first: " << c.toLatin1();
    }
    EXPECT_TRUE(HasNoInvalidChars(u"first.last-x_y+z@example.com <>"));
    EXPECT_TRUE(HasNoInvalidChars(u""));
}

TEST(ValidateEmailAddress, CharactersOfEachPart)
{
    // Never outside a quoted string: refused in either part.
    for (const QChar c : QStringLiteral(";:,\\\"()[]")) {
        // These are variables rather than temporaries because ValidateEmailAddress takes its
        // argument by reference and may shorten it.
        QString local = QStringLiteral("a") + c + QStringLiteral("b@example.com");
        QString domain = QStringLiteral("ab@exa") + c + QStringLiteral("mple.com");
        EXPECT_FALSE(ValidateEmailAddress(local)) << qPrintable(QString(c));
        EXPECT_FALSE(ValidateEmailAddress(domain)) << qPrintable(QString(c));
    }
    // Taken in a local part, refused in a domain.
    for (const QChar c : QStringLiteral("*$#|=?'{}!&%/^`~")) {
        // The same character is put in the middle of each part in turn, so the only difference
        // between the two addresses is the side of the @ on which it stands.
        QString local = QStringLiteral("a") + c + QStringLiteral("b@example.com");
        QString domain = QStringLiteral("ab@exa") + c + QStringLiteral("mple.com");
        EXPECT_TRUE(ValidateEmailAddress(local)) << qPrintable(QString(c));
        EXPECT_FALSE(ValidateEmailAddress(domain)) << qPrintable(QString(c));
    }
}

TEST(ValidateEmailAddress, Table)
{
    struct Case {
        const char* name;
        QString address;
        bool valid;
        // What the caller's variable holds afterwards. It matters for refused addresses too,
        // because a leading blank is removed before the verdict.
        QString after;
    };
    // One leading blank is taken off first and then a pair of brackets around the whole, so "
    // <a@b>" ends as "a@b". Of two blanks one remains and is accepted. A text that is just one
    // blank keeps it. Brackets are stripped only as a single pair at the very ends; otherwise they
    // stay and the address is refused. One @ or three are accepted, two or none are not, and the
    // parts beside the @ may be empty.
    const Case cases[] = {
        {"plain", QStringLiteral("user@example.com"), true, QStringLiteral("user@example.com")},
        {"angle brackets stripped", QStringLiteral("<user@example.com>"), true, QStringLiteral("user@example.com")},
        {"leading blank removed", QStringLiteral(" user@example.com"), true, QStringLiteral("user@example.com")},
        {"blank then brackets", QStringLiteral(" <a@b>"), true, QStringLiteral("a@b")},
        {"only one blank removed", QStringLiteral("  a@b"), true, QStringLiteral(" a@b")},
        {"blank removed even when refused", QStringLiteral(" abc"), false, QStringLiteral("abc")},
        {"only @", QStringLiteral("@"), true, QStringLiteral("@")},
        {"three @", QStringLiteral("a@b@c@d"), true, QStringLiteral("a@b@c@d")},
        {"two @", QStringLiteral("a@b@c"), false, QStringLiteral("a@b@c")},
        {"no @", QStringLiteral("abc"), false, QStringLiteral("abc")},
        {"empty", QString(), false, QString()},
        {"single blank", QStringLiteral(" "), false, QStringLiteral(" ")},
        {"semicolon", QStringLiteral("a;b@c"), false, QStringLiteral("a;b@c")},
        {"ends in !", QStringLiteral("a@b!"), false, QStringLiteral("a@b!")},
        {"apostrophe in the local part", QStringLiteral("o'brien@example.com"), true, QStringLiteral("o'brien@example.com")},
        {"= and + in the local part", QStringLiteral("<a=b+c@example.com>"), true, QStringLiteral("a=b+c@example.com")},
        {"= in the domain", QStringLiteral("ab@exa=mple.com"), false, QStringLiteral("ab@exa=mple.com")},
        {"comma", QStringLiteral("a,b@example.com"), false, QStringLiteral("a,b@example.com")},
        {"< without >", QStringLiteral("<a@b"), false, QStringLiteral("<a@b")},
        {"> without <", QStringLiteral("a@b>"), false, QStringLiteral("a@b>")},
        {"< not first", QStringLiteral("x<a@b>"), false, QStringLiteral("x<a@b>")},
        {"> not last", QStringLiteral("<a@b>x"), false, QStringLiteral("<a@b>x")},
        {"two <", QStringLiteral("<<a@b>"), false, QStringLiteral("<<a@b>")},
        {"two >", QStringLiteral("<a@b>>"), false, QStringLiteral("<a@b>>")},
        {"brackets without @", QStringLiteral("<>"), false, QStringLiteral("<>")},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("@b"), false, QStringLiteral("a") + QChar(0) + QStringLiteral("@b")},
        {"long address", QString(40000, u'a') + QStringLiteral("@b"), true, QString(40000, u'a') + QStringLiteral("@b")},
    };
    for (const Case& c : cases) {
        // The function edits its argument, so each case works on a copy and the table keeps the
        // original.
        QString address = c.address;
        EXPECT_EQ(ValidateEmailAddress(address), c.valid) << c.name;
        EXPECT_EQ(address, c.after) << c.name;
    }
}

TEST(BuildOriginalMessage, QuoteBlock)
{
    // The recipient's address is passed by reference because the function can fill it in; one that
    // is already given must come back unchanged.
    QString to = QStringLiteral("bob@example.com");
    EXPECT_EQ(BuildOriginalMessage(QStringLiteral("Alice"), QStringLiteral("alice@example.com"),
                                   QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200"), QStringLiteral("Bob"), to,
                                   QStringLiteral("Hello"), QStringLiteral("line 1\r\nline 2")),
              QStringLiteral("\r\n\r\n-----Original Message-----\r\n"
                             "From: Alice [alice@example.com]\r\n"
                             "Sent: Sun, 5 Aug 2007 14:05:09 +1200\r\n"
                             "To: Bob [bob@example.com]\r\n"
                             "Subject: Hello\r\n"
                             "\r\n"
                             "line 1\r\nline 2\r\n"));
    EXPECT_EQ(to, QStringLiteral("bob@example.com"));
}

TEST(BuildOriginalMessage, EmptyNamesAndUnknownRecipient)
{
    QString to;
    // With no recipient address, "Unknown" is used in the block and also written to the caller's
    // variable. An empty sender name leaves its separating blank, so two blanks follow "From:",
    // while the "To:" line has just one.
    const QString block = BuildOriginalMessage(QString(), QStringLiteral("a@b"), QString(), QString(), to,
                                               QString(), QString());
    EXPECT_EQ(to, QStringLiteral("Unknown"));
    EXPECT_TRUE(block.contains(QStringLiteral("\r\nTo: [Unknown]\r\n"))) << block.toStdString();
    EXPECT_TRUE(block.contains(QStringLiteral("\r\nFrom:  [a@b]\r\n"))) << block.toStdString();
    // The three line ends close the subject line, form the blank line and follow the empty body.
    EXPECT_TRUE(block.endsWith(QStringLiteral("Subject: \r\n\r\n\r\n"))) << block.toStdString();
}

// ---- small text helpers ----

TEST(ReplaceCRLF, Table)
{
    struct Case {
        QString text;
        QString replacement;
        QString result;
    };
    // Only a complete CR LF becomes the replacement; a lone CR or LF, a tab and the control
    // character vanish. In "\r\r\n" the first CR is dropped and the other two characters form the
    // pair, which gives one replacement, not two. Blanks and characters beyond ASCII stay.
    const Case cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("<br>"), QStringLiteral("a<br>b")},
        {QStringLiteral("a\nb"), QStringLiteral("<br>"), QStringLiteral("ab")},
        {QStringLiteral("a\rb"), QStringLiteral("<br>"), QStringLiteral("ab")},
        {QStringLiteral("a\tb\x01"), QStringLiteral(" "), QStringLiteral("ab")},
        {QStringLiteral("\r\r\n"), QStringLiteral("|"), QStringLiteral("|")},
        {QStringLiteral("\r\n\r\n"), QStringLiteral("|"), QStringLiteral("||")},
        {QStringLiteral("end\r"), QStringLiteral("|"), QStringLiteral("end")},
        {QString::fromUtf8("5\u20AC \u00E9\r\n"), QString(), QString::fromUtf8("5\u20AC \u00E9")},
        {QString(), QStringLiteral("|"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceCRLF(c.text, c.replacement), c.result) << c.text.toStdString();
}

TEST(PadHex, Table)
{
    // Padding only lengthens: a text already as long as the width, or longer, is returned whole.
    // The empty text stays empty instead of becoming "00" or "0000".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // text, PadHex2, PadHex4
        {"", "", ""},
        {"A", "0A", "000A"},
        {"1F", "1F", "001F"},
        {"ABC", "ABC", "0ABC"},
        {"20AC", "20AC", "20AC"},
        {"12345", "12345", "12345"},
    };
    for (const auto& [text, two, four] : cases) {
        EXPECT_EQ(PadHex2(QString::fromLatin1(text)), QString::fromLatin1(two)) << text;
        EXPECT_EQ(PadHex4(QString::fromLatin1(text)), QString::fromLatin1(four)) << text;
    }
}

// ---- UCS-2 hexadecimal and the euro sign ----

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

TEST(StringToUCS2Hex, MatchesIconv)
{
    EXPECT_EQ(StringToUCS2Hex(QString()), QString());
    // Each code unit gives four digits with the high byte first, so "A" is 0041 and the euro sign
    // 20AC.
    EXPECT_EQ(StringToUCS2Hex(QString::fromUtf8("A\u20AC")), QStringLiteral("004120AC"));

    // U+8000 and U+FFFD have their top bit set and would come out wrong if a unit were handled as
    // a signed number.
    const QString bmp = QString::fromUtf8("A\u20AC\u00E9 \u4E2D\u6587 \u8000\uFFFD\u2019").repeated(5000);
    EXPECT_EQ(StringToUCS2Hex(bmp), hexOf(toolOutput("iconv", {"-f", "UTF-8", "-t", "UCS-2BE"}, bmp.toUtf8())));

    // Outside the Basic Multilingual Plane each code unit of the pair is written.
    const QString astral = QString::fromUtf8("x\U0001F600y");
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(StringToUCS2Hex(astral), QStringLiteral("0078D83DDE000079"));
    // UTF-16BE is asked for here because UCS-2 has no surrogate pairs.
    EXPECT_EQ(StringToUCS2Hex(astral), hexOf(toolOutput("iconv", {"-f", "UTF-8", "-t", "UTF-16BE"}, astral.toUtf8())));
}

TEST(StringToUCS2Hex, RoundTripsThroughUCS2HexDecode)
{
    EXPECT_EQ(modCodecs::UCS2HexDecode(StringToUCS2Hex(QString::fromUtf8("A\u20AC"))), QString::fromUtf8("A\u20AC"));

    // Any code units at all, lone surrogates and NUL included.
    QRandomGenerator generator(42); // reproducible test data
    // The text starts without defined content; the loop below sets each unit before anything reads
    // it. The upper bound of bounded() is exclusive, so 0xFFFF is the largest value that can
    // occur.
    QString text(70000, Qt::Uninitialized);
    for (QChar& c : text)
        c = QChar(char16_t(generator.bounded(0x10000)));
    const QString hex = StringToUCS2Hex(text);
    // Four digits for each unit show that nothing was dropped or merged, even where a surrogate
    // has no partner.
    EXPECT_EQ(hex.size(), text.size() * 4);
    EXPECT_EQ(modCodecs::UCS2HexDecode(hex), text);
}

TEST(CanonicalLineEnds, Table)
{
    // Only CR followed by LF counts as one line end. "\n\r" is therefore two, and "x\r\n\n\ry" has
    // three: the pair, the lone LF and the lone CR.
    const std::pair<QString, QString> cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"\n", "\r\n"},
        {"a\r", "a\r\n"},
        {"\r\r\n", "\r\n\r\n"},
        {"\n\r", "\r\n\r\n"},
        {"x\r\n\n\ry", "x\r\n\r\n\r\ny"},
        {"ok\r\nthen\nlone", "ok\r\nthen\r\nlone"},
        {QString(300, QLatin1Char('\n')), QStringLiteral("\r\n").repeated(300)},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CanonicalLineEnds(text), expected) << text.toStdString();
        // Passing a view of the same text must give the same result as passing the QString.
        EXPECT_EQ(CanonicalLineEnds(QStringView(text)), expected) << text.toStdString();
    }
    // A body stored from it is text, never a missing value.
    EXPECT_FALSE(CanonicalLineEnds(QString()).isNull());
    EXPECT_FALSE(CanonicalLineEnds(QStringView()).isNull());
}

TEST(CanonicalLineEnds, ALoneLineEndAnywhereInALongLine)
{
    // Tabs and other controls below CR beside the line ends must not hide them.
    const QString line = QStringLiteral("Subject:\tsome text\x01 and more words");
    for (const QString& end : {QStringLiteral("\n"), QStringLiteral("\r")}) {
        // The range includes line.size(), which puts the lone end right before the closing CR LF.
        // A CR there makes "\r\r\n", which has to become two line ends, not one.
        for (qsizetype at = 0; at <= line.size(); ++at) {
            const QString text = line.left(at) + end + line.mid(at) + QStringLiteral("\r\n");
            const QString expected = line.left(at) + QStringLiteral("\r\n") + line.mid(at) + QStringLiteral("\r\n");
            EXPECT_EQ(CanonicalLineEnds(text), expected) << at;
        }
    }
    // The opposite check: at no position may either half of a complete pair be taken for a lone
    // line end and doubled.
    for (qsizetype at = 0; at <= line.size(); ++at) {
        const QString text = line.left(at) + QStringLiteral("\r\n") + line.mid(at);
        EXPECT_EQ(CanonicalLineEnds(text), text) << "a CR LF at " << at << " is kept as it is";
    }
}

TEST(ConvertEuroSign, Table)
{
    struct Case {
        QString text;
        qint32 mode;
        QString result;
    };
    const QString euro(QChar(0x20AC));
    const QString quote(QChar(0x2019));
    // Modes 0 and 2 spell the euro sign as "EUR". Mode 1 keeps the sign, adds an "e" after it and
    // turns U+2019 into a plain apostrophe, which mode 0 leaves alone. In the last case 40000
    // characters grow to 120000, so the result is far longer than the input.
    const Case cases[] = {
        {QStringLiteral("5") + euro, 0, QStringLiteral("5EUR")},
        {QStringLiteral("5") + euro, 2, QStringLiteral("5EUR")},
        {QStringLiteral("5") + euro, 1, QStringLiteral("5") + euro + QStringLiteral("e")},
        {QStringLiteral("it") + quote + QStringLiteral("s"), 1, QStringLiteral("it's")},
        {QStringLiteral("it") + quote + QStringLiteral("s"), 0, QStringLiteral("it") + quote + QStringLiteral("s")},
        {euro + quote + euro, 1, euro + QStringLiteral("e'") + euro + QStringLiteral("e")},
        {QStringLiteral("plain"), 1, QStringLiteral("plain")},
        {QString(), 0, QString()},
        {euro.repeated(40000), 0, QStringLiteral("EUR").repeated(40000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertEuroSign(c.text, c.mode), c.result) << c.text.left(20).toStdString() << " mode " << c.mode;
}

} // namespace
} // namespace tessel
