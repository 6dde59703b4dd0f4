// The SMS text of an e-mail: sender line, subject, footer directive and the
// length judgement.
#include "common/text/qstringprint.h"
#include "pallor/0/smstext.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using namespace pallor0;

TEST(FormatMessage, SenderAndSubjectLines)
{
    const struct {
        const char* name;
        bool format, from, friendly, email, other;
        const char* fixed;
        bool subjectAsReply;
        const char* fromName;
        const char* subject;
        const char* body;
        const char* expected;
    } cases[] = {
        {"plain with subject", false, true, true, false, false, "", true, "Jo", "Hi", "See you", "Hi\r\nSee you"},
        {"plain without subject", false, true, true, false, false, "", true, "Jo", "", "See you", "See you"},
        {"friendly name", true, true, true, false, false, "", true, "Jo Bloggs", "", "Late", "FRM:Jo Bloggs\r\nLate"},
        {"friendly name holding an address", true, true, true, false, false, "", false, "jo@x.example", "", "Late",
         "FRM:jo\r\nLate"},
        {"no friendly name, no fall-back", true, true, true, false, false, "", false, "", "", "Late", "Late"},
        {"address", true, true, false, true, false, "", false, "Jo", "", "Late", "FRM:jo@corp.example\r\nLate"},
        {"empty fixed text", true, true, false, false, true, "", false, "Jo", "", "Late", "Late"},
        {"fixed text", true, true, false, false, true, "Head Office", false, "Jo", "", "Late", "FRM:Head Office\r\nLate"},
        {"re: with blank", true, false, true, false, false, "", true, "", "re: x", "b", "RE:x\r\nb"},
        {"RE: without blank", true, false, true, false, false, "", true, "", "RE:x", "b", "RE:x\r\nb"},
        {"plain subject as reply", true, false, true, false, false, "", true, "", "x", "b", "RE:x\r\nb"},
        {"empty subject adds nothing", true, false, true, false, false, "", true, "", "", "b", "b"},
        {"last line break dropped", false, false, true, false, false, "", false, "", "", "a\r\n", "a"},
        {"one of two kept", false, false, true, false, false, "", false, "", "", "a\r\n\r\n", "a\r\n"},
    };
    for (const auto& c : cases) {
        // New settings for each row keep a switch of one row from reaching the next.
        OutboundRuleSettings s;
        s.FormatMsg = c.format;
        s.FormatFrom = c.from;
        s.FmtFrmFriendly = c.friendly;
        s.FmtFrmEmail = c.email;
        s.FmtFrmOther = c.other;
        s.FmtFrmText = QString::fromLatin1(c.fixed);
        s.FormatSubject = c.subjectAsReply;
        EXPECT_EQ(FormatMessage(s, QStringLiteral("jo@corp.example"), QString::fromLatin1(c.fromName),
                                QString::fromLatin1(c.subject), QString::fromLatin1(c.body)),
                  QString::fromLatin1(c.expected))
            << c.name;
    }
}

// The judgement counts text and footer but not the five characters of "/smf:". 150 + 10 = 160 fits
// a limit of 160, although the finished text has 165 characters; 151 + 10 = 161 is too long.
TEST(AppendFooterDirective, LengthJudgementAndPreview)
{
    // The preview of a text that is too long ends at 160 characters, or at 156 with sequence
    // numbers switched on. A text within a limit of 500 keeps all its 300 characters.
    const struct {
        const char* name;
        int limit;
        bool seqNums;
        int footerLength;
        int textLength;
        bool tooLong;
        int previewLength;
    } cases[] = {
        {"exactly the limit", 160, false, 10, 150, false, 160},
        {"one more", 160, false, 10, 151, true, 160},
        {"sequence numbers, fits", 160, true, 10, 150, false, 160},
        {"sequence numbers, too long", 160, true, 10, 151, true, 156},
        {"limit zero", 0, false, 0, 1, true, 1},
        {"high limit, no cut", 500, false, 0, 300, false, 300},
    };
    for (const auto& c : cases) {
        OutboundRuleSettings s;
        s.MaxCharLimit = qint16(c.limit);
        s.IncludeSeqNums = c.seqNums;
        s.SMSFooter = QString(c.footerLength, QLatin1Char('f'));
        QString text(c.textLength, QLatin1Char('t'));
        QString preview;
        EXPECT_EQ(AppendFooterDirective(s, text, preview), c.tooLong) << c.name;
        EXPECT_EQ(preview.size(), c.previewLength) << c.name;
        // The text itself is not shortened here, even when judged too long. A footer of length
        // zero must add no marker either.
        EXPECT_EQ(text, QString(c.textLength, QLatin1Char('t')) +
                            (c.footerLength ? QStringLiteral("/smf:") + s.SMSFooter : QString()))
            << c.name;
    }
}

// Taking out one marker can join its neighbours into a new one: the first removal turns
// "a/smf:b/sm/smf:f:c" into "ab/smf:c", and only a repeated removal gives "abc". The default
// settings add no footer of their own.
TEST(AppendFooterDirective, SendersCannotSetAFooterOfTheirOwn)
{
    OutboundRuleSettings s;
    QString text = QStringLiteral("a/smf:b/sm/smf:f:c");
    QString preview;
    AppendFooterDirective(s, text, preview);
    EXPECT_EQ(text, QStringLiteral("abc"));
}

// The body gives way to the footer: the directive takes 5 + 10 = 15 characters, so 32752 of the
// 40000 remain in a text of 32767, the largest value of a signed 16-bit number.
TEST(AppendFooterDirective, LongTextKeepsItsFooterWithinTheLongestText)
{
    OutboundRuleSettings s;
    s.SMSFooter = QStringLiteral("0123456789");
    QString text(40000, QLatin1Char('x'));
    QString preview;
    EXPECT_TRUE(AppendFooterDirective(s, text, preview));
    EXPECT_EQ(text.size(), 32767);
    EXPECT_TRUE(text.endsWith(QStringLiteral("/smf:0123456789")));
}

// The nested inputs need repeated removal in mixed case: "/sm/SMF:f:" becomes "/smf:" and then
// nothing. The check covers the markers alone, not what else remains of the text.
TEST(StripDirectives, NoMarkerSurvivesInAnyCase)
{
    for (const char* input : {"/enc:raw/001100", "x/ENC:UCS2/y", "/cm/cmg:g:3", "/sm/SMF:f:", "/e/enc:nc:gsm/"}) {
        const QString out = StripDirectives(QString::fromLatin1(input));
        for (const char* marker : {"/enc:", "/cmg:", "/smf:"})
            EXPECT_FALSE(out.contains(QString::fromLatin1(marker), Qt::CaseInsensitive)) << input;
    }
    // Slashes and colons that form no marker must come through unchanged.
    EXPECT_EQ(StripDirectives(QStringLiteral("plain text / with: slashes")), QStringLiteral("plain text / with: slashes"));
}

} // namespace
} // namespace tessel::test
