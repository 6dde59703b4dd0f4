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

// Whether NAME ("Suite.Test") passes a GoogleTest filter ("A.*:B.c-A.d").
bool matchesGtestFilter(const std::string& name, const std::string& filter);

} // namespace tessel::test
