#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel::test {

// Several CTest entries share one test program (a program per folder costs
// far less to build than a program per entry). An entry names the source
// files of its tests with --tessel-sources=tests/a/x_test.cpp,tests/a/y.cpp
// (paths from the source root); only the tests defined in them run.

// Removes the option from the arguments and returns the files it names;
// nothing when the option is absent (every test of the program runs).
std::optional<std::vector<std::string>> takeSourcesOption(int& argc, char** argv);

// Narrows GoogleTest's filter (and any --gtest_filter given) to the tests
// defined in SOURCES. False, with a message, when none is defined there: an
// entry that selects nothing must fail rather than pass empty.
bool selectTestsOfSources(const std::vector<std::string>& sources);

// A long entry runs in parts, each its own CTest entry beside the others:
// --tessel-part=I/N (1 <= I <= N) keeps every Nth of the tests selected so
// far, starting with the Ith, in the program's order. The N parts of an
// entry run each of its tests exactly once, and --gtest_list_tests lists
// the part's own.
struct TestPart {
    int index = 0;
    int count = 0;
};

// Removes the option from the arguments and returns its text (empty when
// absent).
std::string takePartOption(int& argc, char** argv);

// "I/N" read; nothing when it is not a part of that form.
std::optional<TestPart> parsePart(const std::string& text);

// Narrows GoogleTest's filter to PART of the tests it selects now. False,
// with a message, when the part is malformed or holds no test.
bool selectPart(const std::string& text);

// Whether NAME ("Suite.Test") passes a GoogleTest filter ("A.*:B.c-A.d").
bool matchesGtestFilter(const std::string& name, const std::string& filter);

} // namespace tessel::test
