// The content-rule decisions: criterion rows and conditions, their order,
// hand-off modes, keyword rows and the non-delivery report.
#include "pallor/2/contentrules.h"

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

namespace tessel::pallor2 {
namespace {

// For rows that must give a criterion. If one does not, the failure is recorded with the parser's
// message and an empty criterion is returned, so the test goes on without reading an empty
// optional. A fault that still leaves a usable criterion is not noticed here.
Criterion Row(const char* row)
{
    const ParsedCriterion parsed = ParseCriterionRow(QString::fromUtf8(row));
    EXPECT_TRUE(parsed.criterion) << row << ": " << parsed.fault.toStdString();
    return parsed.criterion.value_or(Criterion{});
}

// Takes the place of the lookup from port to device name. It knows COM3 alone and gives an empty
// name for other ports, which is what the COM4 cases rely on.
QString Devices(const QString& port)
{
    return port == QLatin1String("COM3") ? QStringLiteral("Modem A") : QString();
}

TEST(HandOffMode, StoredValues)
{
    EXPECT_EQ(ParseHandOffMode("0").mode, HandOffMode::None);
    EXPECT_EQ(ParseHandOffMode("1").mode, HandOffMode::All);
    EXPECT_EQ(ParseHandOffMode("2").mode, HandOffMode::ByCriteria);
    // The text has to match exactly, so even "1 " with its trailing blank is unknown. Mode None is
    // also the result for "0"; the understood flag is what tells the two apart.
    for (const char* unknown : {"3", "x", "1 ", "-1"}) {
        const ParsedHandOff parsed = ParseHandOffMode(QString::fromUtf8(unknown));
        EXPECT_EQ(parsed.mode, HandOffMode::None) << "an unknown mode means off: " << unknown;
        EXPECT_FALSE(parsed.understood) << unknown;
    }
}

TEST(CriterionRows, FieldsAndFaults)
{
    const Criterion weather = Row("12|Weather|1|RAIN|1|0|");
    EXPECT_EQ(weather.id, "12");
    EXPECT_EQ(weather.name, "Weather");
    EXPECT_EQ(weather.value, "RAIN");
    EXPECT_TRUE(weather.enabled);
    EXPECT_FALSE(weather.forward);
    // Writing the criterion back must give the same text, including the last separator before the
    // empty address.
    EXPECT_EQ(CriterionRow(weather), "12|Weather|1|RAIN|1|0|");

    struct Bad {
        const char* row;
        bool usable;
    };
    // A fault does not always cost the row: the first two give no criterion, while the third
    // reports its missing seventh field and can still be used.
    const Bad faults[] = {
        {"1|A|1|X|1", false},     // fewer than six fields
        {"1|A|1|X|yes|0|", false}, // Enabled is no number
        {"1|A|1|X|1|1", true},     // forwarding without an address: handed off instead
    };
    for (const Bad& b : faults) {
        const ParsedCriterion parsed = ParseCriterionRow(QString::fromUtf8(b.row));
        EXPECT_FALSE(parsed.fault.isEmpty()) << b.row;
        EXPECT_EQ(parsed.criterion.has_value(), b.usable) << b.row;
    }
    // With the closing separator the address field exists but is empty, and the row still gives a
    // criterion.
    EXPECT_TRUE(ParseCriterionRow("1|A|1|X|1|1|").criterion->forwardAddress.isEmpty());
    EXPECT_FALSE(Row("1|A|1|X|0|0|").enabled);
    // Unlike "yes" above, 2 is a number, so the row is read without losing the criterion and is
    // merely switched off.
    EXPECT_FALSE(Row("1|A|1|X|2|0|").enabled) << "only the number 1 enables";
}

TEST(Conditions, EachConditionOnItsField)
{
    struct Case {
        const char* row;
        const char* body;
        const char* from;
        const char* source;
        bool meets;
    };
    // The third field picks the test. 0 wants the body to start with the value and 1 wants it
    // anywhere, both ignoring case, with "*" matching even an empty body. 2 compares the start of
    // the sender with a leading plus ignored on either side, so 44 fits "+447700" but not "6444".
    // 3 needs the exact device name of the port; an unknown port does not match, even when the
    // source is empty too. The unknown condition 7 is not met.
    const Case cases[] = {
        {"1|a|0|stop|1|0|", "STOP now", "64", "", true},
        {"1|a|0|stop|1|0|", "Stopped", "64", "", true},
        {"1|a|0|stop|1|0|", " stop", "64", "", false},
        {"1|a|0|stop|1|0|", "sto", "64", "", false},
        {"1|a|1|RAIN|1|0|", "heavy rain today", "64", "", true},
        {"1|a|1|RAIN|1|0|", "sunny", "64", "", false},
        {"1|a|1|*|1|0|", "anything", "64", "", true},
        {"1|a|1|*|1|0|", "", "64", "", true},
        {"1|a|2|+44|1|0|", "x", "+447700", "", true},
        {"1|a|2|+44|1|0|", "x", "447700", "", true},
        {"1|a|2|44|1|0|", "x", "+447700", "", true},
        {"1|a|2|44|1|0|", "x", "6444", "", false},
        {"1|a|3|COM3|1|0|", "x", "64", "Modem A", true},
        {"1|a|3|COM3|1|0|", "x", "64", "modem a", false},
        {"1|a|3|COM4|1|0|", "x", "64", "", false},
        {"1|a|3|COM4|1|0|", "x", "64", "Modem A", false},
        {"1|a|7|x|1|0|", "x", "64", "", false},
    };
    for (const Case& c : cases) {
        const SmsContent sms{QString::fromUtf8(c.body), QString::fromUtf8(c.from), QString::fromUtf8(c.source)};
        EXPECT_EQ(MeetsCondition(Row(c.row), sms, Devices), c.meets) << c.row << " on '" << c.body << "'";
    }
}

TEST(Conditions, FirstEnabledMatchInTheGivenOrderWins)
{
    // Rows come sorted by their text, so ID 10 is tried before ID 2.
    const QList<Criterion> criteria{Row("1|Off|1|X|0|0|"), Row("10|B|1|X|1|0|"), Row("2|A|1|X|1|1|a@b.c")};
    // The body contains the X of all three rows. The first is disabled, so B wins over A, which
    // comes later.
    const auto match = FirstMatch(criteria, {"has X", "64", ""}, Devices);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->name, "B");
    EXPECT_FALSE(FirstMatch(criteria, {"nothing", "64", ""}, Devices));
    EXPECT_FALSE(FirstMatch({}, {"X", "64", ""}, Devices));
    EXPECT_EQ(HandOffAddress("B"), "ECL_B@TesselServer");
}

TEST(Keywords, RowsFlagsAndMatching)
{
    struct RowCase {
        const char* row;
        bool usable;
        bool report;
        bool fault;
    };
    // A row needs exactly two fields, so one or three make it unusable. A flag that is no number
    // is reported but keeps the keyword, with the report switched off. An empty keyword is
    // accepted.
    const RowCase rows[] = {
        {"FREE|1", true, true, false},  {"offer|0", true, false, false}, {"x|abc", true, false, true},
        {"noflag", false, false, true}, {"a|1|2", false, false, true},   {"|1", true, true, false},
    };
    for (const RowCase& r : rows) {
        const ParsedKeyword parsed = ParseKeywordRow(QString::fromUtf8(r.row));
        EXPECT_EQ(parsed.keyword.has_value(), r.usable) << r.row;
        EXPECT_EQ(!parsed.fault.isEmpty(), r.fault) << r.row;
        // The flag is compared only where a keyword exists; for the unusable rows the column has
        // no meaning.
        if (parsed.keyword) {
            EXPECT_EQ(parsed.keyword->sendReport, r.report) << r.row;
        }
    }

    const QList<Keyword> list{{"alpha", false}, {"beta", true}, {"FREE", true}};
    EXPECT_EQ(FirstKeywordFound(list, "free offer", "")->keyword, "FREE");
    // Keywords are found inside longer words, ignoring case: FREE is in "freedom". The last
    // argument is searched as well as the one before it.
    EXPECT_EQ(FirstKeywordFound(list, "", "fight for freedom")->keyword, "FREE");
    // "alpha" has its report off and "beta" has it on, so the flag shows which row was returned.
    const auto both = FirstKeywordFound(list, "alpha beta", "");
    ASSERT_TRUE(both);
    EXPECT_FALSE(both->sendReport) << "the first row in order wins";
    EXPECT_FALSE(FirstKeywordFound(list, "hello", "world"));
    // An empty keyword is found in any text that is not empty, but not when both texts are empty.
    EXPECT_TRUE(FirstKeywordFound({{"", false}}, "any", ""));
    EXPECT_FALSE(FirstKeywordFound({{"", false}}, "", ""));
}

TEST(Keywords, NonDeliveryReportIsSevenLines)
{
    const QString report = NonDeliveryReport("a@x.com;b@y.com", "mail1", "example.com");
    EXPECT_TRUE(report.endsWith("\r\n"));
    // The closing line break is cut off first; otherwise the split would give an eighth, empty
    // line.
    const QStringList lines = report.chopped(2).split("\r\n");
    // The recipients stay one string, indented by ten blanks, and the last line joins host and
    // domain with a dot: "mail1" and "example.com" become "mail1.example.com".
    const QStringList expected{
        "This is an automatically generated Delivery Status Notification.",
        "",
        "Delivery to the following recipient failed:",
        "",
        "          a@x.com;b@y.com",
        "",
        "<mail1.example.com #5.5.0 smtp;554 Message could not be sent due to inappropriate content>",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace tessel::pallor2
