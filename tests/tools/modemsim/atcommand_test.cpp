/*
 * Checks how one line sent to the simulated modem is taken apart. parseAtCommand turns it into an
 * upper-case name, a kind and a raw value; splitParameters, unquote and toNumber are tried on the
 * kind of pieces such a value holds. They are called without a modem, so the cases share no state.
 */
#include "modemsim/atcommand.h"

#include <gtest/gtest.h>

using namespace tessel::modemsim;

namespace {

struct ParseCase {
    const char* line;
    const char* name;
    AtKind kind;
    const char* value;
};

class ParseCommand : public ::testing::TestWithParam<ParseCase> {};

// Runs once for each ParseCase in the Lines list. googletest names that suite Lines/ParseCommand,
// which keeps it apart from the plain TEST below that reuses the name ParseCommand.
TEST_P(ParseCommand, ReadsNameKindAndValue)
{
    const ParseCase& c = GetParam();
    const std::optional<AtCommand> command = parseAtCommand(c.line);
    ASSERT_TRUE(command.has_value()) << c.line;
    EXPECT_EQ(command->name, QByteArray(c.name)) << c.line;
    EXPECT_EQ(command->kind, c.kind) << c.line;
    EXPECT_EQ(command->value, QByteArray(c.value)) << c.line;
}

// A line that starts with AT but breaks the grammar still gives a command, of kind Invalid with an
// empty name and value. ATE0V1 is one: a second command chained behind ATE0 is refused, not split
// off.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCommand,
    ::testing::Values(ParseCase{"AT", "", AtKind::Exec, ""}, ParseCase{"at", "", AtKind::Exec, ""},
                      ParseCase{"ATE0", "E", AtKind::Exec, "0"}, ParseCase{"ate1", "E", AtKind::Exec, "1"},
                      ParseCase{"ATZ", "Z", AtKind::Exec, ""}, ParseCase{"AT&F", "&F", AtKind::Exec, ""},
                      ParseCase{"ATI", "I", AtKind::Exec, ""}, ParseCase{"AT+CSQ", "+CSQ", AtKind::Exec, ""},
                      ParseCase{"at+cpin?", "+CPIN", AtKind::Query, ""},
                      ParseCase{"AT+CMGF=?", "+CMGF", AtKind::Test, ""},
                      ParseCase{"AT+CMGF=0", "+CMGF", AtKind::Set, "0"},
                      ParseCase{"AT+CPIN=\"1234\"", "+CPIN", AtKind::Set, "\"1234\""},
                      ParseCase{"AT+CMGS=\"+3161\",145", "+CMGS", AtKind::Set, "\"+3161\",145"},
                      ParseCase{"  AT+CSQ  ", "+CSQ", AtKind::Exec, ""},
                      // a value may be empty, and a modem reads the rest as the value
                      ParseCase{"AT+CSCA=", "+CSCA", AtKind::Set, ""},
                      ParseCase{"ATE", "E", AtKind::Exec, ""},
                      ParseCase{"AT+CSQ?x", "", AtKind::Invalid, ""}, ParseCase{"ATE0V1", "", AtKind::Invalid, ""},
                      ParseCase{"AT+", "", AtKind::Invalid, ""}, ParseCase{"AT+=1", "", AtKind::Invalid, ""},
                      ParseCase{"AT5", "", AtKind::Invalid, ""}));

// An empty optional means no command at all, which differs from the kind Invalid.
TEST(ParseCommand, LinesWithoutAtAreNoCommands)
{
    for (const char* line : {"", "A", "\x1b", "hello", "TA+CSQ", " T", "+CMTI: \"SM\",1"})
        EXPECT_FALSE(parseAtCommand(line).has_value()) << line;
}

TEST(SplitParameters, KeepsCommasInsideQuotes)
{
    struct Case {
        const char* text;
        QList<QByteArray> params;
    };
    // Empty text gives no parameters, yet a comma stands between two, so a trailing one adds an
    // empty parameter. Outer blanks go, quotes stay.
    const Case cases[] = {
        {"", {}},
        {"0", {"0"}},
        {"2,1,0,0,0", {"2", "1", "0", "0", "0"}},
        {"\"SM\",\"ME\"", {"\"SM\"", "\"ME\""}},
        {"\"a,b\",3", {"\"a,b\"", "3"}},
        {" 1 , 2 ", {"1", "2"}},
        {"1,,3", {"1", "", "3"}},
        {"1,", {"1", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitParameters(c.text), c.params) << c.text;
}

TEST(Unquote, RemovesOnlyAnEnclosingPair)
{
    EXPECT_EQ(unquote("\"SM\""), "SM");
    EXPECT_EQ(unquote("\"\""), "");
    EXPECT_EQ(unquote("\"SM"), "\"SM");
    EXPECT_EQ(unquote("SM"), "SM");
    // A lone quote is both the first and the last character, so a look at the two ends is not
    // enough.
    EXPECT_EQ(unquote("\""), "\"");
}

TEST(ToNumber, TakesWholeUnsignedNumbersOnly)
{
    EXPECT_EQ(toNumber("0"), 0);
    EXPECT_EQ(toNumber("145"), 145);
    // 12345678901 is above 2147483647, the most a 32-bit int holds, and gives no value.
    for (const char* text : {"", "-1", "1.5", " 1", "1a", "+1", "12345678901"})
        EXPECT_FALSE(toNumber(text).has_value()) << text;
}

} // namespace
