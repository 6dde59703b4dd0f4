/*
 * Checks the selection functions directly: the filter matching, the removal of both options from
 * an argument list, the reading of a part, and the division of tests into parts. The argument
 * cases build small argument lists of their own. The last case works on the real filter flag and
 * on the tests registered in this program, and puts the flag back when it is done.
 */
#include "support/testselect.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

namespace tessel::test {
namespace {

TEST(TestSelection, FilterMatchesAsGoogleTestDoes)
{
    struct Case {
        const char* name;
        const char* filter;
        bool matches;
    };
    const Case cases[] = {
        {"Suite.Test", "*", true},
        {"Suite.Test", "", true},
        {"Suite.Test", "Suite.Test", true},
        {"Suite.Test", "Suite.Tes", false},
        {"Suite.Test", "Suite.*", true},
        {"Suite.Test", "Other.*:Suite.T?st", true},
        {"Suite.Test", "Su*Te*t", true},
        {"Suite.Test", "*.Test-Suite.*", false},
        {"Suite.Test", "-Other.*", true},
        {"Suite.Test", "-Other.*:Suite.Test", false},
        {"Prefix/Suite.Test/3", "*/Suite.*", true},
        {"Prefix/Suite.Test/3", "Suite.*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesGtestFilter(c.name, c.filter), c.matches) << c.name << " with " << c.filter;
}

TEST(TestSelection, TakesTheSourcesOptionOutOfTheArguments)
{
    // The arguments are writable arrays because argv holds char*, and the list ends in a null
    // pointer that argc does not count.
    char program[] = "tests";
    char first[] = "--tessel-sources=tests/a/x_test.cpp,,tests/a/y_test.cpp";
    char filter[] = "--gtest_filter=A.*";
    char second[] = "--tessel-sources=tests/b/z_test.cpp";
    char* argv[] = {program, first, filter, second, nullptr};
    int argc = 4;
    const auto sources = takeSourcesOption(argc, argv);
    ASSERT_TRUE(sources.has_value());
    // The files of both options come in the order given, and the empty entry between the two
    // commas is dropped.
    EXPECT_EQ(*sources, (std::vector<std::string>{"tests/a/x_test.cpp", "tests/a/y_test.cpp", "tests/b/z_test.cpp"}));
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "--gtest_filter=A.*");
    EXPECT_EQ(argv[2], nullptr);
}

TEST(TestSelection, NoOptionSelectsNothingAndKeepsTheArguments)
{
    char program[] = "tests";
    char other[] = "--gtest_brief=1";
    char* argv[] = {program, other, nullptr};
    int argc = 2;
    EXPECT_FALSE(takeSourcesOption(argc, argv).has_value());
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "--gtest_brief=1");
}

TEST(TestSelection, ReadsAPartAsIndexOfCount)
{
    struct Case {
        const char* text;
        // The zero stands for a text that parsePart must refuse, either for its form or for its
        // range, such as "4/3".
        int index; // 0: not a part
        int count;
    };
    const Case cases[] = {
        {"1/1", 1, 1}, {"2/3", 2, 3}, {"3/3", 3, 3}, {"0/3", 0, 0}, {"4/3", 0, 0}, {"1/0", 0, 0},
        {"", 0, 0},    {"2", 0, 0},   {"/3", 0, 0},  {"2/", 0, 0},  {"-1/3", 0, 0}, {"1/3x", 0, 0},
        {"99999/99999", 0, 0},
    };
    for (const Case& c : cases) {
        const auto part = parsePart(c.text);
        EXPECT_EQ(part.has_value(), c.index != 0) << c.text;
        if (part && c.index != 0) {
            EXPECT_EQ(part->index, c.index) << c.text;
            EXPECT_EQ(part->count, c.count) << c.text;
        }
    }
}

TEST(TestSelection, TakesThePartOptionOutOfTheArguments)
{
    char program[] = "tests";
    char sources[] = "--tessel-sources=tests/a/x_test.cpp";
    char part[] = "--tessel-part=2/3";
    char* argv[] = {program, sources, part, nullptr};
    int argc = 3;
    EXPECT_EQ(takePartOption(argc, argv), "2/3");
    ASSERT_EQ(argc, 2);
    // Each take function removes only its own option, so the sources option is still there for
    // takeSourcesOption.
    EXPECT_STREQ(argv[1], "--tessel-sources=tests/a/x_test.cpp");
    EXPECT_EQ(argv[2], nullptr);
}

// The function that splits filters in testselect.cpp is local to that file, so the test has this
// one.
std::vector<std::string> splitNames(const std::string& filter)
{
    std::vector<std::string> names;
    std::stringstream stream(filter);
    for (std::string name; std::getline(stream, name, ':');)
        names.push_back(name);
    return names;
}

// The parts of this program's own tests together run each exactly once.
TEST(TestSelection, ThePartsRunEveryTestOnce)
{
    // The filter flag belongs to the whole program, and selectPart overwrites it.
    const std::string before = GTEST_FLAG_GET(filter);
    const std::string all = "TestSelection.*";
    constexpr int kParts = 3;
    // A multiset keeps repeated names, so a test that lands in two parts is counted twice.
    std::multiset<std::string> seen;
    for (int i = 1; i <= kParts; ++i) {
        // Set anew for each part, because selectPart narrows what the flag holds; otherwise the
        // second part would be taken out of the first.
        GTEST_FLAG_SET(filter, all);
        ASSERT_TRUE(selectPart(std::to_string(i) + "/" + std::to_string(kParts)));
        for (const std::string& name : splitNames(GTEST_FLAG_GET(filter)))
            seen.insert(name);
    }
    EXPECT_FALSE(selectPart("x/3"));
    GTEST_FLAG_SET(filter, "TestSelection.ReadsAPartAsIndexOfCount");
    // The one selected test has position 0, and part 2 of 2 wants a remainder of 1, so nothing is
    // left.
    EXPECT_FALSE(selectPart("2/2")) << "a part without a test fails its entry";
    GTEST_FLAG_SET(filter, before);
    const ::testing::TestSuite& suite = *::testing::UnitTest::GetInstance()->current_test_suite();
    // An equal total together with exactly one entry for each name rules out a test that is
    // missing, repeated or foreign.
    ASSERT_EQ(seen.size(), size_t(suite.total_test_count()));
    for (int t = 0; t < suite.total_test_count(); ++t)
        EXPECT_EQ(seen.count(std::string("TestSelection.") + suite.GetTestInfo(t)->name()), 1u);
}

} // namespace
} // namespace tessel::test
