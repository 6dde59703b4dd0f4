/*
 * Pins down how a POP3 command line is read, by feeding lines and words to the parsing functions
 * and comparing what comes back. The command and number tests walk a table and print the input of
 * a failing row, so a new case is one more row. The tests share no state and can run in any order.
 */
#include "drawbox/pop3/pop3command.h"

#include <gtest/gtest.h>

namespace tessel::pop3 {
namespace {

struct MatchCase {
    const char* line;
    Command command;
};

TEST(Pop3Command, MatchesTheCommandsInTheirOrderAndForms)
{
    // LIST matches as a prefix, so LISTING counts as List, while RETR needs a blank after it, so
    // RETR1 gives None. CAPA, RSET and QUIT accept no tail, not even a single blank. PASS gives
    // None here; IsPassLine recognizes it.
    const MatchCase cases[] = {
        {"CAPA", Command::Capa},       {"capa", Command::Capa},        {"CAPA ", Command::None},
        {"USER bob", Command::User},   {"user bob", Command::User},    {"USER", Command::None},
        {"STAT", Command::Stat},       {"STAT 1", Command::None},      {"LIST", Command::List},
        {"LIST 1", Command::List},     {"LISTING", Command::List},     {"uidl 3", Command::Uidl},
        {"RETR 1", Command::Retr},     {"RETR", Command::None},        {"RETR1", Command::None},
        {"TOP 1 2", Command::Top},     {"TOP", Command::None},         {"DELE 1", Command::Dele},
        {"RSET", Command::Rset},       {"RSET x", Command::None},      {"QUIT", Command::Quit},
        {"quit", Command::Quit},       {"QUIT ", Command::None},       {"NOOP", Command::Noop},
        {"HELP", Command::None},       {"", Command::None},            {"PASS x", Command::None},
        {"STAT\r\nLIST", Command::None},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(MatchCommand(QString::fromLatin1(c.line)), c.command) << c.line;
}

TEST(Pop3Command, PasswordLinesAreKnownInAnyLetterCase)
{
    EXPECT_TRUE(IsPassLine(QStringLiteral("PASS secret")));
    EXPECT_TRUE(IsPassLine(QStringLiteral("pAsS secret with blanks")));
    EXPECT_TRUE(IsPassLine(QStringLiteral("PASS ")));
    EXPECT_FALSE(IsPassLine(QStringLiteral("PASS")));
    EXPECT_FALSE(IsPassLine(QStringLiteral("PASSWORD x")));
    EXPECT_FALSE(IsPassLine(QStringLiteral(" PASS x")));
}

TEST(Pop3Command, WordsSplitAtEverySingleBlank)
{
    EXPECT_EQ(SplitWords(QStringLiteral("TOP 1 2")), (QStringList{"TOP", "1", "2"}));
    // Two blanks in a row enclose an empty word, so a doubled or trailing blank shows up in the
    // word count.
    EXPECT_EQ(SplitWords(QStringLiteral("USER  bob")), (QStringList{"USER", "", "bob"}));
    EXPECT_EQ(SplitWords(QStringLiteral("USER ")), (QStringList{"USER", ""}));
    EXPECT_EQ(SplitWords(QStringLiteral("STAT")), (QStringList{"STAT"}));
}

struct NumberCase {
    const char* word;
    std::optional<qint64> value;
};

TEST(Pop3Command, NumbersReadAsTheyAlwaysDidAndRoundHalvesToEven)
{
    // Halves go to the even neighbour: 2.5 gives 2, but 3.5 gives 4. A value beyond the range,
    // such as 1e400, is capped at 9.0e18 with its sign kept, which still fits a qint64.
    const NumberCase cases[] = {
        {"1", 1},          {"007", 7},       {"+3", 3},        {"-2", -2},     {"2.5", 2},
        {"3.5", 4},        {"1.4", 1},       {"0.5", 0},       {"1e2", 100},   {".5", 0},
        {"4.", 4},         {"1e400", qint64(9.0e18)},          {"-1e400", -qint64(9.0e18)},
        {"", std::nullopt}, {"a", std::nullopt}, {"1a", std::nullopt}, {"0x10", std::nullopt},
        {"1 ", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"-", std::nullopt},
        {".", std::nullopt}, {"1e", std::nullopt},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(ReadNumber(QString::fromLatin1(c.word)), c.value) << c.word;
}

} // namespace
} // namespace tessel::pop3
