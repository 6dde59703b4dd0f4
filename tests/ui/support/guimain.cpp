#include <QApplication>
#include <gtest/gtest.h>

// Window tests run inside a QApplication (offscreen) so that widgets,
// timers and sockets behave as they do in the programs.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
