// Batches end only at lines that hold "GO" alone.
#include "foundry/batchsplitter.h"

#include <gtest/gtest.h>

namespace tessel::foundry {
namespace {

// One row of the table below: name is also the test's name, so it may hold letters and digits but
// no spaces; batches is the exact result expected, in order.
struct SplitCase {
    const char* name;
    const char* text;
    QStringList batches;
};

class Splitter : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitter, CutsAtSeparatorLinesOnly)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(splitBatches(QString::fromUtf8(c.text)), c.batches) << c.name;
}

// The line break before a separator goes with the separator, but text after the last one keeps its
// own: "GO -- first part done" ends the first batch as "SELECT 1;", while the second stays "SELECT
// 2;\n". Text behind GO cuts only as a comment, so "GO;" remains part of its batch.
INSTANTIATE_TEST_SUITE_P(
    Cases, Splitter,
    ::testing::Values(
        SplitCase{"LfLineEnds", "SELECT 1;\nGO\nSELECT 2;\nGO\n", {"SELECT 1;", "SELECT 2;"}},
        SplitCase{"CrLfLineEnds", "SELECT 1;\r\nGO\r\nSELECT 2;\r\nGO\r\n", {"SELECT 1;", "SELECT 2;"}},
        SplitCase{"AnyCaseAndBlanks", "SELECT 1;\n  go  \nSELECT 2;\nGo\n", {"SELECT 1;", "SELECT 2;"}},
        SplitCase{"LastBatchWithoutSeparatorRuns", "SELECT 1;\nGO\nSELECT 2;", {"SELECT 1;", "SELECT 2;"}},
        SplitCase{"GoInsideAWordDoesNotCut", "SELECT 'GOTO' AS CATEGORY;\nGOTO x\nGO\n",
                  {"SELECT 'GOTO' AS CATEGORY;\nGOTO x"}},
        SplitCase{"GoWithTrailingComment", "SELECT 1;\nGO -- first part done\nSELECT 2;\n",
                  {"SELECT 1;", "SELECT 2;\n"}},
        SplitCase{"GoWithOtherTextDoesNotCut", "SELECT 1;\nGO;\nSELECT 2 -- GO\n", {"SELECT 1;\nGO;\nSELECT 2 -- GO\n"}},
        SplitCase{"EmptyAndCommentOnlyPiecesAreLeftOut", "GO\n-- header only\n\nGO\nSELECT 1;\nGO\n\n", {"SELECT 1;"}},
        SplitCase{"NoText", "", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessel::foundry
