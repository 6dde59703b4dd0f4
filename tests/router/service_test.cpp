// The ServiceComponent surface between two processes: a test service
// program driven through ServiceClient.
#include "log/loggingsettings.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/service/serviceclient.h"
#include "platform/service/servicecomponent.h"
#include "support/testenv.h"

#include "common/text/qstringprint.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tessel;

namespace {

const QString kClass = QStringLiteral("RouterTest.Service");
const QString kProgram = QStringLiteral("tessel-router-testservice");

struct Entry {
    int type;
    QString source;
    QString message;
};

// Each test drives the test service program through clients from make(). The program is registered
// under kClass before the test and ended by its pid file afterwards, so that one left by a failed
// test does not serve the next. The log takes the events of all clients of a test in order of
// arrival.
class ServiceSurface : public ::testing::Test {
protected:
    test::TempHome home;
    std::vector<Entry> log;

    void SetUp() override { rpc::registerServerClass(kClass, kProgram); }
    void TearDown() override { rpc::endServerProcess(rpc::serverPidPath(kProgram), 2000); }

    // Connected before the client is handed out, so that the lines of the first StartService are
    // caught. The event's first argument is not kept.
    std::unique_ptr<service::ServiceClient> make()
    {
        auto client = service::ServiceClient::Create(kClass, 15000);
        QObject::connect(client.get(), &service::ServiceClient::EventLog,
                         [this](QString, int type, QString source, QString message) {
                             log.push_back({type, source, message});
                         });
        return client;
    }
};

TEST_F(ServiceSurface, StartStopAndEventsReachTheClient)
{
    auto svc = make();
    EXPECT_EQ(svc->ServiceName(), QStringLiteral("TestService"));
    svc->CheckPrevInstance();
    svc->SetLoggingMode(2);
    EXPECT_EQ(svc->LoggingMode(), 2);
    EXPECT_FALSE(svc->IsRunning());
    EXPECT_TRUE(svc->StartService());
    EXPECT_TRUE(svc->IsRunning());
    EXPECT_TRUE(svc->StopService());
    EXPECT_FALSE(svc->IsRunning());
    // Mode 2 passes type 5, the start line's type, and the calls before StartService raise
    // nothing, so exactly two lines are expected.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].type, 5);
    EXPECT_EQ(log[0].source, QStringLiteral("TestService:"));
    EXPECT_EQ(log[0].message, QStringLiteral("Service started"));
    EXPECT_EQ(log[1].message, QStringLiteral("Service stopped"));
}

TEST_F(ServiceSurface, AClientThatStopsReadingMissesLinesThatTheLogFileGets)
{
    // More than the socket and the outlet's backlog together hold.
    constexpr int kLines = 10000;
    // Set only around make(): the service process takes its environment when it is started, and
    // programs started later do not get it.
    qputenv("TESSEL_TESTSERVICE_CHATTER", QByteArray::number(kLines));
    auto svc = make();
    qunsetenv("TESSEL_TESTSERVICE_CHATTER");
    ASSERT_TRUE(svc->StartService());
    // Stuck while the service raises its lines: nothing is read or answered.
    ::usleep(1500 * 1000);
    static const QRegularExpression burst(QStringLiteral("^(\\d+) log line\\(s\\) were not passed on"));
    ASSERT_TRUE(rpc::waitUntil([&] { return !log.empty() && burst.match(log.back().message).hasMatch(); }, 10,
                               QDeadlineTimer(15000)));
    const qint64 missed = burst.match(log.back().message).captured(1).toLongLong();
    ASSERT_GT(missed, 0);

    // The client got the first lines in order, the file the rest.
    QStringList toClient;
    // The first entry is not a numbered line and the last is the notice of missed lines, so both
    // are left out.
    for (size_t i = 1; i + 1 < log.size(); ++i)
        toClient << log[i].message;
    QFile file(logging::LoggingSettings::Read().LogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList toFile;
    // Keeps what follows the first "TestService: "; a line without it becomes an empty string and
    // fails the comparison.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        toFile << line.section(QStringLiteral("TestService: "), 1);
    EXPECT_EQ(toFile.size(), missed);
    QStringList expected;
    for (int i = 0; i < kLines; ++i)
        expected << QStringLiteral("line %1").arg(i);
    EXPECT_EQ(toClient + toFile, expected);
}

TEST(ServiceLoggingMode, PassesByMode)
{
    // The pairs sit at the edges: mode 0 passes type 4 but not 5, mode 1 passes 6 but not 7, and
    // mode 2 passes 7. Modes 3 and -1 do not pass even the low types 0 and 1.
    struct Case {
        qint16 mode;
        int type;
        bool passes;
    } cases[] = {{0, 0, true}, {0, 4, true}, {0, 5, false}, {1, 6, true}, {1, 7, false},
                 {2, 7, true}, {3, 0, false}, {-1, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(service::ServiceComponent::Passes(c.mode, c.type), c.passes) << c.mode << " " << c.type;
}

TEST_F(ServiceSurface, EventsBelowTheServicesModeAreNotRaised)
{
    auto svc = make();
    svc->SetLoggingMode(0); // "Service started" is type 5
    EXPECT_TRUE(svc->StartService());
    EXPECT_TRUE(log.empty());
    svc->SetLoggingMode(1);
    EXPECT_TRUE(svc->StopService());
    // One line, not two: the start line dropped at mode 0 is not held back and raised once the
    // mode is higher.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, QStringLiteral("Service stopped"));
}

TEST_F(ServiceSurface, SecondObjectInOneProcessCountsAsPreviousInstance)
{
    auto first = make();
    first->CheckPrevInstance();
    auto second = make();
    EXPECT_EQ(second->ServerPid(), first->ServerPid());
    try {
        // The first object passed this check alone in its process. The second shares that process
        // and is refused, which ends it for both.
        second->CheckPrevInstance();
        FAIL() << "CheckPrevInstance passed in a process that already served a service object";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), rpc::rpcerror::RemoteCallFailed);
    }
    // Both objects lived in that process: the next call fails with 462.
    EXPECT_TRUE(rpc::waitUntil([&] { return !first->IsConnected(); }, 10, QDeadlineTimer(15000)));
    try {
        first->IsRunning();
        FAIL() << "a call to an ended service succeeded";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::RemoteServerGone);
    }
    // A new object starts a fresh process that passes the check.
    auto third = make();
    EXPECT_NE(third->ServerPid(), first->ServerPid());
    EXPECT_NO_THROW(third->CheckPrevInstance());
}

TEST_F(ServiceSurface, KillServiceEndsTheProcessAfterItsReply)
{
    auto svc = make();
    EXPECT_NO_THROW(svc->KillService());
    // The reply comes before the end, so the link may still be up here; without the wait the next
    // call could still be answered.
    EXPECT_TRUE(rpc::waitUntil([&] { return !svc->IsConnected(); }, 10, QDeadlineTimer(15000)));
    EXPECT_THROW(svc->IsRunning(), ComError);
}

TEST_F(ServiceSurface, ReleasingTheLastObjectEndsTheProcess)
{
    auto svc = make();
    EXPECT_TRUE(svc->StartService());
    svc.reset();
    // With the client gone, the pid file shows the end: no holder means that the process has
    // ended, though StopService was not called.
    EXPECT_TRUE(rpc::waitUntil([] { return rpc::pidFileHolder(rpc::serverPidPath(kProgram)) == 0; }, 10,
                               QDeadlineTimer(15000)));
}

} // namespace
