// The driver as a component server: a client in this process drives a
// GSMManager in tessel-modemix against a simulated modem.
#include "modemsim/modemsim.h"
#include "driverprocess.h"
#include "modemtesting.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"
#include "support/startchecks.h"
#include "support/testenv.h"

#include <QCborArray>
#include <gtest/gtest.h>
#include <csignal>

using namespace tessel;
using namespace tessel::modemix::test;

namespace {

// Serves as the limit of a remote call and as the longest wait for the driver process to end. It
// is an upper bound, so its length costs time only when something hangs.
constexpr int kPatienceMs = 60000;
const QString kProgram = kDriverProgram;

struct RaisedEvent {
    QString name;
    QCborArray args;
};

class ModemixServer : public ::testing::Test {
protected:
    // The simulator has to start first, because its port name is what port 1 is mapped to. Mapping
    // and settings are in place before a test makes the manager and calls Init.
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        MapPort(1, sim.portName());
        WriteGlobal("CommsMode", "1");
        WriteDevice(1, {{"DeviceName", "Remote"}});
    }

    // Runs after a failed assertion too, so a driver process left by a broken-off test is ended
    // while home and sim still exist.
    void TearDown() override { rpc::endServerProcess(rpc::serverPidPath(kProgram), 2000); }

    std::unique_ptr<rpc::RemoteObject> Create()
    {
        rpc::RemoteObject::Options options;
        options.callTimeoutMs = kPatienceMs;
        auto object = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);
        // The handler writes into the fixture's events, so the returned object must not outlive
        // the fixture; the tests keep it in a local variable.
        QObject::connect(object.get(), &rpc::RemoteObject::eventRaised,
                         [this](const QString& name, QCborArray& args) { events.append({name, args}); });
        return object;
    }

    QList<QCborArray> Raised(const QString& name) const
    {
        QList<QCborArray> found;
        for (const RaisedEvent& e : events) {
            if (e.name == name)
                found.append(e.args);
        }
        return found;
    }

    bool ServerGone(const rpc::RemoteObject& object) { return DriverProcessGone(object, kPatienceMs); }

    tessel::test::TempHome home;
    modemsim::ModemSim sim;
    QList<RaisedEvent> events;
};

TEST_F(ModemixServer, AClientCreatesItByNameCallsItAndHearsItsEvents)
{
    auto manager = Create();
    EXPECT_TRUE(manager->call("IsRunning").toBool());
    EXPECT_EQ(manager->getProperty("LoggingMode").toInteger(), 2);
    manager->putProperty("SendTimeOut", 5);
    EXPECT_EQ(manager->getProperty("SendTimeOut").toInteger(), 5);

    ASSERT_TRUE(manager->call("Init", {false}).toBool());
    EXPECT_EQ(Raised("ComPortFound"), QList<QCborArray>{QCborArray{1}});
    EXPECT_EQ(Raised("DeviceFound"),
              QList<QCborArray>{(QCborArray{"TESSELSIM", "GSM Modem Simulator", "1.0", "356938035643809", "COM1"})});
    bool portLine = false;
    // Looks for one line by its second, third and fourth arguments, so other log lines and their
    // order do not matter.
    for (const QCborArray& line : Raised("EventLog"))
        portLine = portLine || (line.at(2).toString() == "Modx Connector: (GSM Manager Class)"
                                && line.at(3).toString() == "COM port 1 found" && line.at(1).toInteger() == 6);
    EXPECT_TRUE(portLine);
    EXPECT_TRUE(sim.with([](modemsim::ModemCore& m) { return m.commandLines().contains("AT+CPMS=\"SM\""); }));

    ::kill(pid_t(manager->serverPid()), SIGKILL);
    // SIGKILL gives the driver no chance to sign off, so the client has to notice the loss itself.
    // Waiting here keeps the calls below from racing with the end of the process.
    ASSERT_TRUE(ServerGone(*manager));
    // LoggingMode is read as a property above but called here: with the server gone, the error is
    // the same for each name.
    for (const char* call : {"IsRunning", "LoggingMode", "Init", "Shutdown"})
        EXPECT_EQ(ErrorOf([&] { manager->call(QLatin1String(call)); }), tessel::error::RemoteServerGone) << call;
}

TEST_F(ModemixServer, ShutdownAnswersAndThenTheDriverProcessEnds)
{
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    // The answer has to reach the client before the process ends: true here and RemoteServerGone
    // below prove both halves.
    EXPECT_TRUE(manager->call("Shutdown").toBool());
    ASSERT_TRUE(ServerGone(*manager));
    EXPECT_EQ(ErrorOf([&] { manager->call("IsRunning"); }), tessel::error::RemoteServerGone);
    EXPECT_EQ(sim.with([](modemsim::ModemCore& m) { return m.commandLines().last(); }), "ATZ");
}

TEST_F(ModemixServer, AQueryModeShutdownLeavesTheProcessRunning)
{
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init", {true}).toBool());
    EXPECT_TRUE(manager->call("Shutdown", {true}).toBool());
    // Long enough for a process that was told to end to have ended.
    rpc::waitUntil([] { return false; }, 10, QDeadlineTimer(500));
    EXPECT_TRUE(manager->call("IsRunning").toBool());
    EXPECT_NE(rpc::pidFileHolder(rpc::serverPidPath(kProgram)), 0);
}

TEST_F(ModemixServer, AnUnusableInstallationKeepsTheDriverFromStarting)
{
    // A new home for each fault keeps one from hiding the next. The setting is written while the
    // home is still intact.
    for (const tessel::test::HomeFault& fault : tessel::test::UnusableHomeFaults()) {
        tessel::test::TempHome fresh;
        WriteGlobal("CommsMode", "1");
        fault.breakHome();
        tessel::test::ExpectRefusedStart(kProgram, {}, QStringLiteral("The modem driver cannot start"), fault.what);
    }
}

} // namespace
