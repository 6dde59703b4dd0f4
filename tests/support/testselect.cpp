/*
 * Decides which tests of a shared test program run, by rewriting GoogleTest's filter flag. The
 * take functions strip the program's own options from the arguments, and the select functions then
 * walk the registered tests and join the names to keep into a new filter. Both select functions
 * start from the filter set at that moment, so selecting by source file first and by part second
 * divides only the tests of those files.
 */
#include "support/testselect.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

namespace tessel::test {

namespace {

constexpr const char* kSourcesOption = "--tessel-sources=";
constexpr const char* kPartOption = "--tessel-part=";

// An empty text gives no parts, "a,,b" gives an empty one in the middle, and a separator at the
// very end adds none.
std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// Glob of GoogleTest's filters: '*' any run of characters, '?' one.
bool globMatches(const char* pattern, const char* text)
{
    for (; *pattern; ++pattern, ++text) {
        if (*pattern == '*') {
            // Tries the rest of the pattern at every position, the end of the text included, so
            // '*' can also stand for nothing. For "Su*Te*t" and "Suite.Test" the first '*' takes
            // "ite." and the second "s".
            for (const char* rest = text;; ++rest) {
                if (globMatches(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*text || (*pattern != '?' && *pattern != *text))
            return false;
    }
    // The pattern is used up, so the text must be too: "Suite.Tes" does not match "Suite.Test".
    return !*text;
}

bool matchesAny(const std::string& name, const std::string& patterns)
{
    for (const std::string& pattern : splitOn(patterns, ':')) {
        if (globMatches(pattern.c_str(), name.c_str()))
            return true;
    }
    return false;
}

// A test's file is the path its compiler saw: absolute, relative to the build
// folder, or through a unity batch ("batch/../../tests/a/x_test.cpp"). Its
// tail names the source either way.
bool definedIn(const std::string& file, const std::string& source)
{
    if (file == source)
        return true;
    // The size comparison comes first because the subtractions after it would wrap around for a
    // shorter path. The '/' check keeps "tests/a/x_test.cpp" from matching "mytests/a/x_test.cpp".
    return file.size() > source.size() && file.compare(file.size() - source.size(), source.size(), source) == 0
        && file[file.size() - source.size() - 1] == '/';
}

// Removes every argument that starts with PREFIX; gives their values in order.
std::vector<std::string> takeOption(int& argc, char** argv, const char* prefix)
{
    std::vector<std::string> values;
    const size_t length = std::strlen(prefix);
    // Starts at 1 so that the program's name stays in place; the arguments that are kept move down
    // over the removed ones.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0)
            values.emplace_back(argv[i] + length);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Restores the null pointer that ends an argument list, so ARGV needs a slot at index argc, as
    // main's has.
    argv[argc] = nullptr;
    return values;
}

// The names ("Suite.Test") of the program's tests, in its order, that KEEP
// takes, joined as a GoogleTest filter.
template <typename Keep>
std::string joinedNames(Keep keep)
{
    // KEEP is called exactly once for each test and in a fixed order, which the counter in
    // selectPart relies on.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::string selected;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string name = std::string(info.test_suite_name()) + '.' + info.name();
            if (!keep(info, name))
                continue;
            if (!selected.empty())
                selected += ':';
            selected += name;
        }
    }
    return selected;
}

} // namespace

std::optional<std::vector<std::string>> takeSourcesOption(int& argc, char** argv)
{
    const std::vector<std::string> given = takeOption(argc, argv, kSourcesOption);
    // An absent option differs from one without a value: "--tessel-sources=" gives an empty list,
    // for which selectTestsOfSources finds no test and fails.
    if (given.empty())
        return std::nullopt;
    std::vector<std::string> sources;
    for (const std::string& list : given)
        for (const std::string& source : splitOn(list, ','))
            if (!source.empty())
                sources.push_back(source);
    return sources;
}

bool matchesGtestFilter(const std::string& name, const std::string& filter)
{
    // The first '-' divides the filter: "A.*:B.c-A.d" takes what matches "A.*" or "B.c" and leaves
    // out "A.d". With nothing before the '-', every name passes the first half.
    const size_t dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    return (positive.empty() || matchesAny(name, positive)) && !matchesAny(name, negative);
}

bool selectTestsOfSources(const std::vector<std::string>& sources)
{
    const std::string given = GTEST_FLAG_GET(filter);
    bool found = false;
    const std::string selected = joinedNames([&](const ::testing::TestInfo& info, const std::string& name) {
        bool mine = false;
        for (const std::string& source : sources)
            mine = mine || definedIn(info.file(), source);
        // Noted before the filter is applied, so a --gtest_filter that leaves out all tests of
        // these files is no error; only files without tests are.
        found = found || mine;
        return mine && matchesGtestFilter(name, given);
    });
    if (!found) {
        std::cerr << "no test is defined in the files of --tessel-sources:";
        for (const std::string& source : sources)
            std::cerr << ' ' << source;
        std::cerr << std::endl;
        return false;
    }
    // Every test of the entry left out by the filter given: run none.
    GTEST_FLAG_SET(filter, selected.empty() ? std::string("-*") : selected);
    return true;
}

std::string takePartOption(int& argc, char** argv)
{
    const std::vector<std::string> given = takeOption(argc, argv, kPartOption);
    // When the option is given more than once, the last one counts.
    return given.empty() ? std::string() : given.back();
}

std::optional<TestPart> parsePart(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size())
        return std::nullopt;
    const std::string index = text.substr(0, slash);
    const std::string count = text.substr(slash + 1);
    // Four digits at most keep std::stoi from overflowing. A second slash, as in "1/2/3", lands in
    // the count and is refused here.
    const auto digits = [](const std::string& s) {
        return s.size() <= 4 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(index) || !digits(count))
        return std::nullopt;
    TestPart part{std::stoi(index), std::stoi(count)};
    // An index from 1 to count also means that count is at least 1, so selectPart never divides by
    // zero.
    if (part.index < 1 || part.index > part.count)
        return std::nullopt;
    return part;
}

bool selectPart(const std::string& text)
{
    const std::optional<TestPart> part = parsePart(text);
    if (!part) {
        std::cerr << "--tessel-part wants I/N with 1 <= I <= N, not: " << text << std::endl;
        return false;
    }
    const std::string given = GTEST_FLAG_GET(filter);
    int position = 0;
    const std::string selected = joinedNames([&](const ::testing::TestInfo&, const std::string& name) {
        // The position advances only for tests that pass the filter, because && stops before the
        // increment. Part 2/3 of five tests keeps positions 1 and 4, the second and the fifth.
        return matchesGtestFilter(name, given) && position++ % part->count == part->index - 1;
    });
    if (selected.empty()) {
        std::cerr << "part " << text << " holds no test" << std::endl;
        return false;
    }
    GTEST_FLAG_SET(filter, selected);
    return true;
}

} // namespace tessel::test
