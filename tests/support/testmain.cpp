#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests run inside a Qt application so that timers, sockets and nested
// event loops behave as they do in the programs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
