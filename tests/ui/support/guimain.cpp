#include "support/testselect.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Window tests run inside a QApplication (offscreen) so that widgets,
// timers and sockets behave as they do in the programs.
int main(int argc, char** argv)
{
    const auto sources = tessel::test::takeSourcesOption(argc, argv);
    const std::string part = tessel::test::takePartOption(argc, argv);
    // Windows keep their sizes in the user's settings: never the real
    // user's, also in tests without a GuiHome of their own.
    QTemporaryDir userSettings;
    qputenv("XDG_CONFIG_HOME", userSettings.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (sources && !tessel::test::selectTestsOfSources(*sources))
        return 1;
    if (!part.empty() && !tessel::test::selectPart(part))
        return 1;
    return RUN_ALL_TESTS();
}
