// The driver in its own process, as the transport service and the Router use
// it: messages in and out across the process boundary, Shutdown ending the
// process, and a driver left behind ended from outside.
#include "modemsim/modemsim.h"
#include "driverprocess.h"
#include "realmodemfixture.h"
#include "modemtesting.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"
#include "smspdus.h"
#include "support/testenv.h"

#include <QCborArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

constexpr int kProcessPatienceMs = 60000;
const QString kProcessProgram = kDriverProgram;

class DriverProcess : public DriverProcessTest {
protected:
    void SetUp() override
    {
        StartSim({});
        WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}});
    }

    bool ServerGone(const rpc::RemoteObject& object) { return DriverProcessGone(object, kProcessPatienceMs); }

    bool SimGot(const QByteArray& command)
    {
        return sim.with([&](ModemCore& m) { return m.commandLines().contains(command); });
    }
};

TEST_F(DriverProcess, MessagesGoBothWaysAndShutdownEndsTheProcess)
{
    sim.with([](ModemCore& m) {
        m.storeMessage(StoredMessage::fromPdu(kHelloPdu), false);
        m.setNextReference(33);
    });
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    EXPECT_TRUE(manager->call("StartListening").toBool());
    ASSERT_TRUE(rpc::waitUntil([&] { return !received.isEmpty(); }, 10, QDeadlineTimer(kProcessPatienceMs)));
    EXPECT_EQ(received, QStringList{"hello"});
    ASSERT_TRUE(rpc::waitUntil([&] { return SimGot("AT+CMGD=1"); }, 10, QDeadlineTimer(kProcessPatienceMs)));

    QCborArray args{"Q9", "M9", "Text", "+447700900123", "hellohello", "4"};
    EXPECT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    EXPECT_EQ(args.at(2).toString(), "Text");
    EXPECT_EQ(args.at(5).toString(), "4");
    ASSERT_TRUE(rpc::waitUntil([&] { return !statuses.isEmpty(); }, 10, QDeadlineTimer(kProcessPatienceMs)));
    const QCborArray& s = statuses.first();
    EXPECT_EQ(s.at(1).toString(), "Remote");
    EXPECT_EQ(s.at(2).toString(), "Q9");
    EXPECT_EQ(s.at(3).toString(), "M9");
    EXPECT_EQ(s.at(6).toString(), "4");
    EXPECT_EQ(s.at(7).toString(), "33");
    EXPECT_EQ(s.at(9).toInteger(), 1);

    EXPECT_TRUE(manager->call("Shutdown").toBool());
    ASSERT_TRUE(ServerGone(*manager));
    EXPECT_EQ(ErrorOf([&] { manager->call("IsRunning"); }), error::RemoteServerGone);
    EXPECT_EQ(ErrorOf([&] { manager->callWithRefs("SendMessage", args); }), error::RemoteServerGone);
}

TEST_F(DriverProcess, ADriverLeftBehindInTheMiddleOfASendIsEndedFromOutside)
{
    // A modem that never answers the send command, and an hour to wait for it.
    WriteGlobal("TimeOut", "3600");
    sim.with([](ModemCore& m) { m.failNextSends(1, ModemCore::SendFailStage::Command, ""); });
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    QCborArray args{"Q1", "M1", "", "+447700900123", "hellohello", ""};
    ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    ASSERT_TRUE(rpc::waitUntil([&] { return SimGot("AT+CMGS=23"); }, 10, QDeadlineTimer(kProcessPatienceMs)));

    const rpc::EndResult ended = rpc::endServerProcess(rpc::serverPidPath(kProcessProgram), 3000);
    EXPECT_TRUE(ended == rpc::EndResult::Ended || ended == rpc::EndResult::Killed) << int(ended);
    ASSERT_TRUE(ServerGone(*manager));
    EXPECT_EQ(ErrorOf([&] { manager->call("IsRunning"); }), error::RemoteServerGone);
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(DriverProcess, ShutdownCalledFromTheSendStatusHandlerReturnsAndEndsTheProcess)
{
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    bool shutdownAnswer = false;
    bool shutdownCalled = false;
    QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [&](const QString& name, QCborArray&) {
        if (name == "MessageStatus" && !shutdownCalled) {
            shutdownCalled = true;
            shutdownAnswer = manager->call("Shutdown").toBool();
        }
    });
    QCborArray args{"Q1", "M1", "", "+447700900123", "hellohello", ""};
    ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    ASSERT_TRUE(rpc::waitUntil([&] { return shutdownCalled; }, 10, QDeadlineTimer(kProcessPatienceMs)));
    EXPECT_TRUE(shutdownAnswer);
    ASSERT_TRUE(DriverProcessGone(*manager, 10000));
}

TEST_F(DriverProcess, ShutdownArrivingWhileTheSendStatusIsDeliveredEndsTheProcess)
{
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    // The status waits in the driver while the Shutdown call is on its way.
    QCborArray args{"Q1", "M1", "", "+447700900123", "hellohello", ""};
    ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    ASSERT_TRUE(rpc::waitUntil([&] { return SimGot("AT+CMGS=23"); }, 1, QDeadlineTimer(kProcessPatienceMs)));
    EXPECT_TRUE(manager->call("Shutdown").toBool());
    ASSERT_TRUE(DriverProcessGone(*manager, 10000));
}

TEST_F(DriverProcess, AClientThatLeavesWhileTheDevicesStopAfterItsShutdownLeavesNoStrayWork)
{
    // The modem keeps the reset unanswered for its 3-second time-out, so
    // that the devices are still stopping when the client lets go; the
    // object is then released in the middle of the manager's own stop (the
    // sanitizer run reads freed memory there when the stop touches it).
    WriteGlobal("TimeOut", "3");
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    sim.with([](ModemCore& m) {
        modemsim::Rule rule;
        rule.pattern = "ATZ";
        rule.action = modemsim::Rule::Action::Silent;
        m.addRule(rule);
    });
    bool called = false;
    QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [&](const QString& name, QCborArray&) {
        if (name == "MessageStatus" && !called) {
            called = true;
            // Query mode: the devices stop once the event has returned; the process stays.
            EXPECT_TRUE(manager->call("Shutdown", QCborArray{true}).toBool());
        }
    });
    QCborArray args{"Q1", "M1", "", "+447700900123", "hellohello", ""};
    ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    ASSERT_TRUE(rpc::waitUntil([&] { return called; }, 10, QDeadlineTimer(kProcessPatienceMs)));
    // The reset of the stop, after the one of the set-up.
    ASSERT_TRUE(rpc::waitUntil([&] { return sim.with([](ModemCore& m) { return m.commandLines().count("ATZ"); }) >= 2; },
                               10, QDeadlineTimer(kProcessPatienceMs)));
    manager.reset();
    // The last object gone, the process ends by itself once the stop is over.
    EXPECT_TRUE(rpc::waitUntil([&] { return rpc::pidFileHolder(rpc::serverPidPath(kProcessProgram)) == 0; }, 20,
                               QDeadlineTimer(20000)));
}

TEST_F(DriverProcess, SigtermWhileAnEventWaitsForTheClientEndsTheProcessAndFreesThePort)
{
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    rpc::EndResult ended = rpc::EndResult::Failed;
    bool handled = false;
    QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [&](const QString& name, QCborArray&) {
        if (name == "MessageStatus" && !handled) {
            handled = true;
            // The driver waits for this handler while it is told to end.
            ended = rpc::endServerProcess(rpc::serverPidPath(kProcessProgram), 8000);
        }
    });
    QCborArray args{"Q1", "M1", "", "+447700900123", "hellohello", ""};
    ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    ASSERT_TRUE(rpc::waitUntil([&] { return handled; }, 10, QDeadlineTimer(kProcessPatienceMs)));
    EXPECT_EQ(ended, rpc::EndResult::Ended);
    ASSERT_TRUE(DriverProcessGone(*manager, 10000));
}

// The transport gives the driver 2 seconds after its SIGTERM before it kills
// it: a driver in the middle of a modem command ends within them, by itself,
// and a send whose answer comes meanwhile still has its status reported.
constexpr int kTransportGraceMs = 2000;

TEST_F(DriverProcess, SigtermDuringAModemCommandEndsTheDriverWithinTheTransportsGrace)
{
    WriteGlobal("TimeOut", "120");
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(60000); });
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    QCborArray args{"Q1", "M1", "", "+447700900123", "hellohello", ""};
    ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    ASSERT_TRUE(rpc::waitUntil([&] { return SimGot("AT+CMGS=23"); }, 1, QDeadlineTimer(kProcessPatienceMs)));
    EXPECT_EQ(rpc::endServerProcess(rpc::serverPidPath(kProcessProgram), kTransportGraceMs), rpc::EndResult::Ended);
    ASSERT_TRUE(DriverProcessGone(*manager, 10000));
}

TEST_F(DriverProcess, SigtermWhileTheAnswerToASendIsDueReportsItsStatusBeforeTheDriverEnds)
{
    sim.with([](ModemCore& m) {
        m.setSendAnswerDelay(500);
        m.setNextReference(45);
    });
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    QCborArray args{"Q1", "M1", "", "+447700900123", "hellohello", ""};
    ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
    ASSERT_TRUE(rpc::waitUntil([&] { return SimGot("AT+CMGS=23"); }, 1, QDeadlineTimer(kProcessPatienceMs)));
    EXPECT_EQ(rpc::endServerProcess(rpc::serverPidPath(kProcessProgram), kTransportGraceMs), rpc::EndResult::Ended);
    ASSERT_TRUE(DriverProcessGone(*manager, 10000));
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses.first().at(3).toString(), "M1");
    EXPECT_EQ(statuses.first().at(7).toString(), "45");
    EXPECT_EQ(statuses.first().at(9).toInteger(), 1);
}

// A UCS2 message whose emoji straddles its two parts: the texts cross to the
// client as UTF-8, and joined they hold the emoji, not "??".
TEST_F(DriverProcess, AnEmojiSplitBetweenTwoPartsCrossesTheProcessWhole)
{
    sim.with([](ModemCore& m) {
        m.storeMessage(StoredMessage::fromPdu(DeliverPdu("44", "08", "0C", "0500032B020100480069D83D")), false);
        m.storeMessage(StoredMessage::fromPdu(DeliverPdu("44", "08", "0A", "0500032B0202DE000021")), false);
    });
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    EXPECT_TRUE(manager->call("StartListening").toBool());
    ASSERT_TRUE(rpc::waitUntil([&] { return segments.size() >= 2; }, 10, QDeadlineTimer(kProcessPatienceMs)));
    QString parts[3];
    for (const QCborArray& part : segments) {
        const qint64 number = part.at(9).toInteger();
        ASSERT_TRUE(number == 1 || number == 2) << number;
        parts[number] = part.at(10).toString();
    }
    EXPECT_EQ(parts[1] + parts[2], QStringLiteral("Hi😀!"));
    EXPECT_TRUE(manager->call("Shutdown").toBool());
    ASSERT_TRUE(ServerGone(*manager));
}

// A text-only modem that goes on echoing after ATE0: the driver is set up
// once, StartListening returns with the stored messages read, and SIGTERM
// ends the process within its grace.
TEST_F(DriverProcess, AModemThatKeepsEchoingLetsListeningReturnAndSigtermEndTheProcess)
{
    WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}, {"Mode", "1"}});
    sim.with([](ModemCore& m) {
        m.setEchoKept(true);
        m.setSupportedModes(false, true);
        m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
        for (const QByteArray text : {"first", "second"})
            m.storeMessage(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", text), false);
    });
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    EXPECT_TRUE(manager->call("StartListening").toBool());
    ASSERT_TRUE(rpc::waitUntil([&] { return received.size() >= 2; }, 10, QDeadlineTimer(kProcessPatienceMs)));
    EXPECT_EQ(received, (QStringList{"first", "second"}));
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.commandLines().count("ATZ"); }), 1);
    EXPECT_EQ(rpc::endServerProcess(rpc::serverPidPath(kProcessProgram), 8000), rpc::EndResult::Ended);
    ASSERT_TRUE(DriverProcessGone(*manager, 10000));
}

// --help and --version answer on standard output and start nothing: no home,
// no driver, no window system needed.
TEST(DriverProgram, HelpAndVersionAnswerWithoutSideEffects)
{
    const struct {
        const char* argument;
        const char* shown;
    } cases[] = {{"--help", "Usage: tessel-modemix"}, {"-h", "--query"}, {"--version", "tessel-modemix 1."}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSEL_HOME"), home);
        environment.insert(QStringLiteral("HOME"), dir.path());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(tessel::test::binDir() + QStringLiteral("/tessel-modemix"), {QLatin1String(c.argument)});
        ASSERT_TRUE(program.waitForFinished(20000)) << c.argument;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.argument;
        EXPECT_EQ(program.exitCode(), 0) << c.argument;
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains(QLatin1String(c.shown))) << c.argument;
        EXPECT_TRUE(program.readAllStandardError().isEmpty()) << c.argument;
        EXPECT_FALSE(QFileInfo::exists(home)) << c.argument << ": a home was made";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
            << c.argument;
    }
}

} // namespace
