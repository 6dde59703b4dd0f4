#include "support/testselect.h"

#include <gtest/gtest.h>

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
    char program[] = "tests";
    char first[] = "--tessel-sources=tests/a/x_test.cpp,,tests/a/y_test.cpp";
    char filter[] = "--gtest_filter=A.*";
    char second[] = "--tessel-sources=tests/b/z_test.cpp";
    char* argv[] = {program, first, filter, second, nullptr};
    int argc = 4;
    const auto sources = takeSourcesOption(argc, argv);
    ASSERT_TRUE(sources.has_value());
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

} // namespace
} // namespace tessel::test
