// Wake-ups between programs: a notice reaches a listening program as one
// wake-up however many came, and a sender never waits on a receiver that is
// gone, busy or was killed.
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessel::test {
namespace {

class WakeTest : public ::testing::Test {
protected:
    TempHome home;

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home::runDir())); }

    // Runs the event loop until `done` holds or a generous bound passes.
    template <typename Done>
    bool SpinUntil(Done done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }
};

TEST_F(WakeTest, ANoticeWakesTheListeningProgramOnly)
{
    wake::Listener rules(wake::Program::RulesHost);
    wake::Listener transport(wake::Program::Transport);
    QString error;
    ASSERT_TRUE(rules.listen(error)) << error.toStdString();
    ASSERT_TRUE(transport.listen(error)) << error.toStdString();
    int rulesWoken = 0, transportWoken = 0;
    QObject::connect(&rules, &wake::Listener::woken, [&] { ++rulesWoken; });
    QObject::connect(&transport, &wake::Listener::woken, [&] { ++transportWoken; });

    EXPECT_TRUE(wake::notify(wake::Program::RulesHost));
    ASSERT_TRUE(SpinUntil([&] { return rulesWoken == 1; }));
    runQueuedEvents();
    EXPECT_EQ(rulesWoken, 1);
    EXPECT_EQ(transportWoken, 0);
}

TEST_F(WakeTest, AFloodOfNoticesMakesOneWakeUp)
{
    wake::Listener rules(wake::Program::RulesHost);
    QString error;
    ASSERT_TRUE(rules.listen(error)) << error.toStdString();
    int woken = 0;
    QObject::connect(&rules, &wake::Listener::woken, [&] { ++woken; });

    // The receiver is busy (no event loop runs): the notices wait, those
    // beyond its queue are refused without the sender waiting.
    int taken = 0;
    for (int i = 0; i < 5000; ++i)
        taken += wake::notify(wake::Program::RulesHost) ? 1 : 0;
    EXPECT_GT(taken, 0);
    ASSERT_TRUE(SpinUntil([&] { return woken >= 1; }));
    runQueuedEvents();
    EXPECT_EQ(woken, 1);
}

// A program whose pass holds its event loop asks at the pass's end whether
// notices came meanwhile: they are taken then, and make no wake-up later.
TEST_F(WakeTest, NoticesThatCameDuringAPassAreTakenAtItsEnd)
{
    wake::Listener rules(wake::Program::RulesHost);
    QString error;
    ASSERT_TRUE(rules.listen(error)) << error.toStdString();
    int woken = 0;
    QObject::connect(&rules, &wake::Listener::woken, [&] { ++woken; });

    EXPECT_FALSE(rules.takePending()) << "nothing was sent";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(wake::notify(wake::Program::RulesHost));
    EXPECT_TRUE(rules.takePending());
    EXPECT_FALSE(rules.takePending()) << "the notices were taken once";
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(woken, 0);

    // Later notices wake the program as before.
    EXPECT_TRUE(wake::notify(wake::Program::RulesHost));
    EXPECT_TRUE(SpinUntil([&] { return woken == 1; }));
}

TEST_F(WakeTest, NoListenerCostsTheSenderNothing)
{
    // Never started, and killed (its socket file left behind, nobody bound).
    EXPECT_FALSE(wake::notify(wake::Program::MailGateway));
    const QByteArray path = wake::socketPath(wake::Program::MailGateway).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));
    EXPECT_FALSE(wake::notify(wake::Program::MailGateway));

    // A program started again over what the killed one left takes notices.
    wake::Listener gateway(wake::Program::MailGateway);
    QString error;
    ASSERT_TRUE(gateway.listen(error)) << error.toStdString();
    int woken = 0;
    QObject::connect(&gateway, &wake::Listener::woken, [&] { ++woken; });
    EXPECT_TRUE(wake::notify(wake::Program::MailGateway));
    EXPECT_TRUE(SpinUntil([&] { return woken == 1; }));
}

TEST_F(WakeTest, TheSocketIsTheOwnersOnlyAndGoesWithItsListener)
{
    {
        wake::Listener transport(wake::Program::Transport);
        QString error;
        ASSERT_TRUE(transport.listen(error)) << error.toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(wake::socketPath(wake::Program::Transport).toLocal8Bit().constData(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(QFile::exists(wake::socketPath(wake::Program::Transport)));
    EXPECT_FALSE(wake::notify(wake::Program::Transport));
}

TEST_F(WakeTest, AClosedListenerLeavesTheSocketOfItsSuccessorAlone)
{
    wake::Listener first(wake::Program::RulesHost);
    wake::Listener second(wake::Program::RulesHost);
    QString error;
    ASSERT_TRUE(first.listen(error)) << error.toStdString();
    ASSERT_TRUE(second.listen(error)) << error.toStdString();
    first.close();
    int woken = 0;
    QObject::connect(&second, &wake::Listener::woken, [&] { ++woken; });
    EXPECT_TRUE(wake::notify(wake::Program::RulesHost));
    EXPECT_TRUE(SpinUntil([&] { return woken == 1; }));
}

} // namespace
} // namespace tessel::test
