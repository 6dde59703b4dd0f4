#include "support/testselect.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests run inside a Qt application so that timers, sockets and nested
// event loops behave as they do in the programs.
int main(int argc, char** argv)
{
    const auto sources = tessel::test::takeSourcesOption(argc, argv);
    const std::string part = tessel::test::takePartOption(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (sources && !tessel::test::selectTestsOfSources(*sources))
        return 1;
    if (!part.empty() && !tessel::test::selectPart(part))
        return 1;
    return RUN_ALL_TESTS();
}
