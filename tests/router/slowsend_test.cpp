// The Router, the transport service and its modem driver on a simulated
// modem whose network answers each text late, as real networks do under
// load: a Router killed while a text is on the modem. The text goes out once,
// and the next Router's transport sends again as soon as the old one has
// recorded it.
#include "common/data/datahandler.h"
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "router/stopbound.h"
#include "routerprocess.h"

#include <QHash>
#include <QRegularExpression>
#include <csignal>

#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::test;

namespace {

using modemsim::ModemCore;

const QString kNumber = QStringLiteral("+64211234567");
const QString kTransportStarted = QStringLiteral("Linkwell: (Outbound Service)  Service started");

class RouterWithSlowModem : public ::testing::Test {
protected:
    RouterProcess router;
    modemsim::ModemSim sim;

    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        modemix::test::MapPort(1, sim.portName());
        modemix::test::WriteGlobal(QStringLiteral("CommsMode"), QStringLiteral("1"));
        modemix::test::WriteGlobal(QStringLiteral("StateChkInterval"), QStringLiteral("0"));
        modemix::test::WriteGlobal(QStringLiteral("Retries"), QStringLiteral("1"));
        // Text mode: the texts read as they were queued.
        modemix::test::WriteDevice(1, {{QStringLiteral("DeviceName"), QStringLiteral("Remote")},
                                       {QStringLiteral("Mode"), QStringLiteral("1")}});
        RouterProcess::Setting(QStringLiteral("Services\\Linkwell"), QStringLiteral("AutoStart"), QStringLiteral("1"));
    }

    void TearDown() override { sim.stop(); }

    // The texts the modem took, in order.
    QStringList Texts()
    {
        return sim.with([](ModemCore& m) {
            QStringList texts;
            for (const auto& sent : m.sentMessages())
                texts << QString::fromLatin1(sent.text);
            return texts;
        });
    }

    void Queue(const QString& body, const QString& messageID)
    {
        DataHandler data;
        ASSERT_TRUE(data.WriteSMSItem(QString(), QStringLiteral("TesselServer"), messageID,
                                      QStringLiteral("Windows-1252"), QStringLiteral("ann@example.org"),
                                      QStringLiteral("Ann"), kNumber, QStringLiteral("Subject"), body,
                                      QStringLiteral("O")));
    }

    // The queue's outbound items in flight (claimed by a transport).
    static QStringList InFlight()
    {
        DataHandler data;
        return data.ClaimedSMSItems(QStringLiteral("O"));
    }

    // A first run makes the installation's database.
    void PrepareInstallation()
    {
        router.Start();
        ASSERT_TRUE(router.WaitForLog(QStringLiteral("Rules host service started"), 60000)) << router.Log().toStdString();
        ASSERT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
    }

    // The transport's start lines, once the one of the run started after
    // BEFORE of them is in: it may reach the Router's log after the run's
    // first text has reached the modem.
    int TransportStartsAfter(int before)
    {
        EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(kTransportStarted) > before; }, 30000))
            << router.Log().toStdString();
        return router.CountInLog(kTransportStarted);
    }

    // Two texts queued; the first is on the modem, whose answer to it comes
    // ANSWERMS later, and the modem answers every later send at once.
    void StartWithTheFirstOfTwoOnTheModem(int answerMs)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareInstallation());
        sim.with([answerMs](ModemCore& m) { m.setSendAnswerDelay(answerMs); });
        Queue(QStringLiteral("first"), QStringLiteral("0123456789ABCDEF0123456789ABCDE1"));
        Queue(QStringLiteral("second"), QStringLiteral("0123456789ABCDEF0123456789ABCDE2"));
        const int startedBefore = router.CountInLog(kTransportStarted);
        router.Start();
        ASSERT_TRUE(SpinUntil([&] { return Texts().size() == 1; }, 60000)) << router.Log().toStdString();
        TransportStartsAfter(startedBefore);
        // The first's answer keeps its delay.
        sim.with([](ModemCore& m) { m.setSendAnswerDelay(0); });
    }
};

// The old transport, left without its Router, ends the send under way
// before it stops; the new Router waits for it rather than giving up after
// its seven quick tries, and its transport sends the next item, and not
// the first again.
TEST_F(RouterWithSlowModem, ANewRouterWaitsForTheSendItsPredecessorsTransportEnds)
{
    // Longer than the seven tries take (2.5 s apart), well inside the
    // minute the old transport's stop waits for a send.
    ASSERT_NO_FATAL_FAILURE(StartWithTheFirstOfTwoOnTheModem(40000));
    const int started = router.CountInLog(kTransportStarted);
    router.Kill();
    const qsizetype before = router.Log().size();
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(kTransportStarted) > started; }, 120000))
        << router.Log().toStdString();
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() >= 2; }, 60000)) << router.Log().toStdString();
    EXPECT_EQ(Texts().at(1), QStringLiteral("second")) << "the first went out again\n" << router.Log().toStdString();
    const QString run = router.Log().mid(before);
    EXPECT_FALSE(run.contains(QLatin1String("Failed to start the Linkwell service"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("One or more services failed to start"))) << run.toStdString();
    EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
    EXPECT_EQ(Texts().size(), 2);
}

// An orderly stop of the whole gateway while a text is on the modem: SIGTERM
// (what systemd sends) or the Console's SHUTDOWN. The Router waits for the
// transport's own stop, which waits for the network's answer and records it,
// before anything of the transport or its driver is ended; the next start
// sends the next item, and not that one again.
class RouterStoppedDuringASend : public RouterWithSlowModem, public ::testing::WithParamInterface<bool> {};

TEST_P(RouterStoppedDuringASend, RecordsTheSendOnceAndTheNextStartDoesNotRepeatIt)
{
    const bool bySignal = GetParam();
    PrepareInstallation();
    // Longer than the grace a leftover process gets before it is killed.
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(10000); });
    const QString second = QStringLiteral("0123456789ABCDEF0123456789ABCDE2");
    Queue(QStringLiteral("first"), QStringLiteral("0123456789ABCDEF0123456789ABCDE1"));
    // The scan waits for the busy modem to take the next one.
    Queue(QStringLiteral("second"), second);
    const qsizetype before = router.Log().size();
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() == 1; }, 60000)) << router.Log().toStdString();
    if (bySignal) {
        ASSERT_EQ(router.Terminate(120000), 0) << router.Log().toStdString();
    } else {
        ASSERT_TRUE(router.Control(QStringLiteral("SHUTDOWN"), RouterProcess::ControlPort::Console));
        ASSERT_EQ(router.WaitForExit(120000), 0) << router.Log().toStdString();
    }
    for (const char* program : {"tessel-linkwell", "tessel-modemix"})
        EXPECT_EQ(ServerPid(QString::fromLatin1(program)), 0) << program << " outlived the Router";
    EXPECT_EQ(Texts().size(), 1);
    // The Router held the transport until its stop was over, so it logged
    // that stop's record of the send before its own end.
    const QString run = router.Log().mid(before);
    const qsizetype sent = run.indexOf(QStringLiteral("Message sent successfully to ") + kNumber);
    EXPECT_GE(sent, 0) << run.toStdString();
    EXPECT_LT(sent, run.indexOf(QStringLiteral("Router: Application terminated"))) << run.toStdString();
    {
        // The first is recorded as sent and gone from the queue.
        DataHandler data;
        const RecordSetPtr queued = data.EvaluateSQL(QStringLiteral("SELECT MessageID FROM SMSQueue"));
        ASSERT_TRUE(queued && queued->IsOpen());
        ASSERT_EQ(queued->RecordCount(), 1) << router.Log().toStdString();
        EXPECT_EQ(queued->Field(0).toString(), second) << router.Log().toStdString();
    }

    sim.with([](ModemCore& m) { m.setSendAnswerDelay(0); });
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() >= 2; }, 60000)) << router.Log().toStdString();
    EXPECT_EQ(Texts().at(1), QStringLiteral("second")) << "the first went out again\n" << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(120000), 0) << router.Log().toStdString();
    EXPECT_EQ(Texts().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Stop, RouterStoppedDuringASend, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SIGTERM" : "ConsoleShutdown");
                         });

// A transport that does not end its stop within the shutdown's time (a
// frozen one here, and 3 seconds): the Router says so at level 2, then ends
// it and its modem driver, and ends itself.
TEST_F(RouterWithSlowModem, AShutdownEndsATransportWhoseStopOutlastsItsTime)
{
    PrepareInstallation();
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(60000); });
    Queue(QStringLiteral("first"), QStringLiteral("0123456789ABCDEF0123456789ABCDE1"));
    Queue(QStringLiteral("second"), QStringLiteral("0123456789ABCDEF0123456789ABCDE2"));
    router.Start({QStringLiteral("TESSEL_ROUTER_SERVICE_STOPS_MS=3000")});
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() == 1; }, 60000)) << router.Log().toStdString();
    const qint64 transport = ServerPid(QStringLiteral("tessel-linkwell"));
    ASSERT_GT(transport, 0);
    ASSERT_EQ(::kill(pid_t(transport), SIGSTOP), 0);
    ASSERT_EQ(router.Terminate(120000), 0) << router.Log().toStdString();
    // It was told first, and had at least the services' time.
    const QRegularExpressionMatch late =
        QRegularExpression(QStringLiteral("\\(2\\) Router: The Linkwell service did not end its stop within (\\d+) "
                                          "seconds; its process %1 is ended")
                               .arg(transport))
            .match(router.Log());
    ASSERT_TRUE(late.hasMatch()) << router.Log().toStdString();
    EXPECT_GE(late.captured(1).toInt(), 3) << router.Log().toStdString();
    for (const char* program : {"tessel-linkwell", "tessel-modemix"})
        EXPECT_EQ(ServerPid(QString::fromLatin1(program)), 0) << program << " outlived the Router";
}

// An orderly stop while other services hang (stopped here) and texts wait:
// the transport is told to stop first, so that it sends nothing more while
// a hung service's stop is waited for; the send under way ends and is
// recorded, each hung program is ended, and the Router ends by itself within
// its bound. The next start sends each text that waited, once. With the
// transport and its driver hung too, the text on the modem cannot be
// recorded: the Router says so at level 2 and names it, and only that one
// may go twice.
struct HungAtStop {
    const char* name;
    QStringList programs;
    bool transportHung = false;
};

void PrintTo(const HungAtStop& hung, std::ostream* out)
{
    *out << hung.name;
}

class RouterStoppedWhileServicesHang : public RouterWithSlowModem, public ::testing::WithParamInterface<HungAtStop> {};

TEST_P(RouterStoppedWhileServicesHang, StopsTheTransportFirstAndEndsTheHungPrograms)
{
    PrepareInstallation();
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(8000); });
    const QStringList bodies{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                             QStringLiteral("fourth")};
    for (int n = 0; n < bodies.size(); ++n)
        Queue(bodies.at(n), QStringLiteral("0123456789ABCDEF0123456789ABCDE%1").arg(n + 1));
    // Time for every text to go out, had the transport sent on.
    router.Start({QStringLiteral("TESSEL_ROUTER_SERVICE_STOPS_MS=45000")});
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() == 1; }, 60000)) << router.Log().toStdString();
    // The scan claims all four at once.
    QStringList inFlight = InFlight();
    ASSERT_FALSE(inFlight.isEmpty()) << router.Log().toStdString();
    inFlight.sort();
    QHash<QString, qint64> hung;
    for (const QString& program : GetParam().programs) {
        const qint64 pid = ServerPid(program);
        ASSERT_GT(pid, 0) << program.toStdString();
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        hung.insert(program, pid);
    }
    const int exitCode = router.Terminate(stopbound::LongestStopMs(45000) + 30000);
    for (auto it = hung.cbegin(); it != hung.cend(); ++it) {
        // Its pid file's lock goes with the process.
        const bool left = ServerPid(it.key()) == it.value();
        ::kill(pid_t(it.value()), SIGKILL);
        ::kill(pid_t(it.value()), SIGCONT);
        EXPECT_FALSE(left) << it.key().toStdString() << " was left hung\n" << router.Log().toStdString();
    }
    ASSERT_EQ(exitCode, 0) << router.Log().toStdString();
    EXPECT_EQ(Texts().size(), 1) << "the transport sent on after the stop\n" << router.Log().toStdString();
    EXPECT_EQ(router.Log().contains(QLatin1String("(2) Router: The Linkwell service did not end its stop within")),
              GetParam().transportHung)
        << router.Log().toStdString();
    if (GetParam().transportHung) {
        EXPECT_TRUE(router.Log().contains(
            QStringLiteral("The Linkwell service's process %1 has been ended with message ID(s) %2 in flight")
                .arg(hung.value(QStringLiteral("tessel-linkwell")))
                .arg(inFlight.join(QStringLiteral(", ")))))
            << router.Log().toStdString();
    }
    for (const char* program : {"tessel-linkwell", "tessel-modemix"})
        EXPECT_EQ(ServerPid(QString::fromLatin1(program)), 0) << program << " outlived the Router";

    sim.with([](ModemCore& m) { m.setSendAnswerDelay(0); });
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return Texts().count(bodies.last()) > 0; }, 90000)) << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(120000), 0) << router.Log().toStdString();
    // Only the named one may have gone twice.
    EXPECT_LE(Texts().count(bodies.first()), GetParam().transportHung ? 2 : 1) << router.Log().toStdString();
    for (const QString& body : bodies.mid(1))
        EXPECT_EQ(Texts().count(body), 1) << router.Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Hung, RouterStoppedWhileServicesHang,
    ::testing::Values(HungAtStop{"MailGateway", {QStringLiteral("tessel-portway")}},
                      HungAtStop{"MailGatewayAndRulesHost",
                                 {QStringLiteral("tessel-portway"), QStringLiteral("tessel-arbiter")}},
                      HungAtStop{"EveryProgram",
                                 {QStringLiteral("tessel-portway"), QStringLiteral("tessel-linkwell"),
                                  QStringLiteral("tessel-arbiter"), QStringLiteral("tessel-modemix")},
                                 true}),
    [](const ::testing::TestParamInfo<HungAtStop>& info) { return std::string(info.param.name); });

// The same with the send the only work: the old transport, which no scan
// holds, waits for the send before its object goes, and records it; the
// next Router's transport finds nothing to send.
TEST_F(RouterWithSlowModem, ARouterKilledDuringTheOnlySendLeavesItRecordedOnce)
{
    PrepareInstallation();
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(8000); });
    Queue(QStringLiteral("only"), QStringLiteral("0123456789ABCDEF0123456789ABCDE4"));
    const int startedBefore = router.CountInLog(kTransportStarted);
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() == 1; }, 60000)) << router.Log().toStdString();
    const int started = TransportStartsAfter(startedBefore);
    router.Kill();
    const qsizetype before = router.Log().size();
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(kTransportStarted) > started; }, 60000))
        << router.Log().toStdString();
    // The first scan comes at the start.
    ASSERT_TRUE(SpinUntil([&] { return router.Log().mid(before).contains(QLatin1String("outbound message(s) found")); },
                          30000))
        << router.Log().toStdString();
    const QString run = router.Log().mid(before);
    EXPECT_TRUE(run.contains(QLatin1String("0 outbound message(s) found"))) << run.toStdString();
    EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
    EXPECT_EQ(Texts().size(), 1) << "the only text went out again";
}

// The modem driver hangs (stopped), and its transport dies: the driver is
// ended before a new one is made, so that once it wakes it sends nothing it
// held beside the new one, and the transport starts again with a new driver
// rather than failing beside the hung one.
TEST_F(RouterWithSlowModem, AHungDriverThatADeadTransportLeftIsEndedAndTheTransportStartsAgain)
{
    PrepareInstallation();
    const int prepared = router.CountInLog(kTransportStarted);
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(kTransportStarted) > prepared; }, 60000))
        << router.Log().toStdString();
    const int started = router.CountInLog(kTransportStarted);
    const qsizetype before = router.Log().size();
    const qint64 driver = ServerPid(QStringLiteral("tessel-modemix"));
    const qint64 transport = ServerPid(QStringLiteral("tessel-linkwell"));
    ASSERT_GT(driver, 0);
    ASSERT_GT(transport, 0);
    ASSERT_EQ(::kill(pid_t(driver), SIGSTOP), 0);
    ASSERT_EQ(::kill(pid_t(transport), SIGKILL), 0);
    const bool restarted = SpinUntil([&] { return router.CountInLog(kTransportStarted) > started; }, 90000);
    const qint64 now = ServerPid(QStringLiteral("tessel-modemix"));
    ::kill(pid_t(driver), SIGKILL);
    ::kill(pid_t(driver), SIGCONT);
    ASSERT_TRUE(restarted) << router.Log().toStdString();
    EXPECT_NE(now, driver) << "the hung driver was left";
    const QString run = router.Log().mid(before);
    EXPECT_TRUE(run.contains(QStringLiteral("The modem driver that the Linkwell service left behind (process %1) "
                                            "answers no call; it is ended.")
                                 .arg(driver)))
        << run.toStdString();
    // The Router ended it, not the new transport's own check at its start.
    EXPECT_FALSE(run.contains(QLatin1String("The modem driver an earlier run left behind"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("switch it off"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("Failed to start the Linkwell service"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("Linkwell.Linkwell: 462."))) << run.toStdString();
    EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
}

// The transport service hangs (stopped) with a text on the modem, and the
// next start-up comes before any check finds it: a Router death and a new
// Router, or a restart from the Console. The new Router's start, which its
// process does not answer in time, or the restart's stop, which it does not
// answer in time, ends it; the text it had in flight, which may now go
// twice, is named at level 2; the transport starts again. The mail gateway
// does not wait for it: the new Router starts it first, and the restart
// stops it only once the transport is dealt with, and starts it once.
struct HungTransportMet {
    const char* name;
    bool newRouter;   // else a restart from the Console
    const char* step; // the call the hung process did not answer
};

void PrintTo(const HungTransportMet& met, std::ostream* out)
{
    *out << met.name;
}

class RouterAndAHungTransport : public RouterWithSlowModem, public ::testing::WithParamInterface<HungTransportMet> {};

TEST_P(RouterAndAHungTransport, IsEndedAndStartsAgainWithoutHoldingTheMailGateway)
{
    const HungTransportMet& met = GetParam();
    const QString gatewayStarted = QStringLiteral("Mail gateway service started");
    PrepareInstallation();
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(10000); });
    Queue(QStringLiteral("only"), QStringLiteral("0123456789ABCDEF0123456789ABCDE7"));
    // The periodic check would find the hang on its own: not within this test.
    const QStringList environment{QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS=3600"),
                                  QStringLiteral("TESSEL_ROUTER_CALL_TIMEOUT_MS=20000")};
    const int startedBefore = router.CountInLog(kTransportStarted);
    router.Start(environment);
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() == 1; }, 60000)) << router.Log().toStdString();
    const QStringList inFlight = InFlight();
    ASSERT_EQ(inFlight.size(), 1) << router.Log().toStdString();
    const qint64 transport = ServerPid(QStringLiteral("tessel-linkwell"));
    ASSERT_GT(transport, 0);
    const int started = TransportStartsAfter(startedBefore);
    const int gatewaysBefore = router.CountInLog(gatewayStarted);
    const qsizetype before = router.Log().size();
    ASSERT_EQ(::kill(pid_t(transport), SIGSTOP), 0);
    if (met.newRouter) {
        router.Kill();
        router.Start(environment);
    } else {
        ASSERT_TRUE(router.Control(QStringLiteral("RESTART")));
    }
    const bool restarted = SpinUntil([&] { return router.CountInLog(kTransportStarted) > started; }, 120000);
    const qint64 now = ServerPid(QStringLiteral("tessel-linkwell"));
    ::kill(pid_t(transport), SIGKILL);
    ::kill(pid_t(transport), SIGCONT);
    ASSERT_TRUE(restarted) << router.Log().toStdString();
    EXPECT_NE(now, transport);
    const QString run = router.Log().mid(before);
    const QString ended =
        QStringLiteral("The Linkwell service's process %1 did not answer its %2").arg(transport).arg(QLatin1String(met.step));
    EXPECT_TRUE(run.contains(ended)) << run.toStdString();
    EXPECT_TRUE(run.contains(QStringLiteral("(2) Router: (Controller) The Linkwell service's process %1 has been ended "
                                            "with message ID(s) %2 in flight")
                                 .arg(transport)
                                 .arg(inFlight.first())))
        << run.toStdString();
    EXPECT_TRUE(SpinUntil([&] { return Accepts(router.smtpPort); }, 30000)) << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(gatewayStarted), gatewaysBefore + 1) << "the services were restarted again\n"
                                                                      << router.Log().toStdString();
    if (met.newRouter) {
        EXPECT_LT(run.indexOf(gatewayStarted), run.indexOf(ended)) << run.toStdString();
    } else {
        EXPECT_GT(run.indexOf(QStringLiteral("Mail gateway service stopped")), run.indexOf(ended)) << run.toStdString();
    }
    EXPECT_EQ(router.Terminate(60000), 0) << router.Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(StartedBy, RouterAndAHungTransport,
                         ::testing::Values(HungTransportMet{"ANewRouter", true, "start"},
                                           HungTransportMet{"ARestart", false, "stop"}),
                         [](const ::testing::TestParamInfo<HungTransportMet>& info) {
                             return std::string(info.param.name);
                         });

// A restart while the transport's last run still ends its send: the mail
// gateway and the rules host start at once and take work meanwhile; the
// transport starts once that send is recorded, and does not send it again.
TEST_F(RouterWithSlowModem, ARestartWhileTheTransportEndsASendStartsTheOthersMeanwhile)
{
    PrepareInstallation();
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(30000); });
    Queue(QStringLiteral("first"), QStringLiteral("0123456789ABCDEF0123456789ABCDE1"));
    const int prepared = router.CountInLog(QStringLiteral("Rules host service started"));
    const int startedBefore = router.CountInLog(kTransportStarted);
    router.Start();
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(QStringLiteral("Rules host service started")) > prepared; },
                          60000))
        << router.Log().toStdString();
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() == 1; }, 60000)) << router.Log().toStdString();
    const int started = TransportStartsAfter(startedBefore);
    const int rulesStarted = router.CountInLog(QStringLiteral("Rules host service started"));
    ASSERT_TRUE(router.Control(QStringLiteral("RESTART")));
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Restarting, please wait..."), 20000)) << router.Log().toStdString();
    // Well within the send's 30 seconds.
    EXPECT_TRUE(SpinUntil(
        [&] {
            return router.CountInLog(QStringLiteral("Rules host service started")) > rulesStarted && Accepts(router.smtpPort);
        },
        20000))
        << router.Log().toStdString();
    EXPECT_EQ(router.CountInLog(kTransportStarted), started) << "the transport started before its send was recorded";
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(kTransportStarted) > started; }, 90000))
        << router.Log().toStdString();
    EXPECT_FALSE(router.Log().contains(QLatin1String("Failed to start the Linkwell service"))) << router.Log().toStdString();
    EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
    EXPECT_EQ(Texts().size(), 1) << "the first went out again";
}

// The operator stops the transport service from the Manager while a
// restart waits for its last run to end a send: once that run has recorded
// the send and gone, the service stays stopped and sends nothing more,
// until the operator starts it again; then it sends the next item, and not
// the first again.
TEST_F(RouterWithSlowModem, AStopWhileARestartWaitsForTheLastRunsSendHoldsOnceThatRunHasGone)
{
    // Long enough for the restart and the stop, well inside the minute the
    // old transport's stop waits for a send.
    ASSERT_NO_FATAL_FAILURE(StartWithTheFirstOfTwoOnTheModem(45000));
    const int started = router.CountInLog(kTransportStarted);
    const QString waiting = QStringLiteral("A previous instance of the Linkwell has been detected. Please wait...");
    const int waitingBefore = router.CountInLog(waiting);
    ASSERT_TRUE(router.Control(QStringLiteral("RESTART")));
    ASSERT_TRUE(SpinUntil([&] { return router.CountInLog(waiting) > waitingBefore; }, 60000))
        << router.Log().toStdString();
    // A line behind the stop on its link: once it is in the log, the stop was taken.
    const QString taken = QStringLiteral("the operator's stop was sent");
    ASSERT_TRUE(router.Control(QStringLiteral("StopService2\r\nCONTROL:LOG:2026-01-01 00:00:00|4|Manager|") + taken));
    ASSERT_TRUE(router.WaitForLog(taken)) << router.Log().toStdString();
    ASSERT_EQ(router.CountInLog(kTransportStarted), started) << "the last run's send was not waited for";
    ASSERT_TRUE(SpinUntil([] { return ServerPid(QStringLiteral("tessel-linkwell")) == 0; }, 120000))
        << router.Log().toStdString();
    // The Router's tries during the wait came every half second: long after
    // the next one would have come, the service is still stopped.
    SpinUntil([] { return false; }, 20000);
    EXPECT_EQ(router.CountInLog(kTransportStarted), started) << router.Log().toStdString();
    EXPECT_EQ(Texts().size(), 1) << "a text went out after the operator's stop";
    ASSERT_TRUE(router.Control(QStringLiteral("StartService2")));
    ASSERT_TRUE(SpinUntil([&] { return Texts().size() >= 2; }, 90000)) << router.Log().toStdString();
    EXPECT_EQ(Texts().at(1), QStringLiteral("second")) << "the first went out again";
    EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
    EXPECT_EQ(Texts().size(), 2);
}

// A modem driver that dies at each start, before it takes the transport's
// link (here it cannot start its window system and aborts): each is a death,
// restarted after the crash pause, not a failed start left for the periodic
// check (an hour here) with the advice to switch the modem connector off.
TEST_F(RouterWithSlowModem, ADriverThatDiesAtEachStartIsADeath)
{
    PrepareInstallation();
    const qsizetype before = router.Log().size();
    router.Start({QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS=3600"), QStringLiteral("QT_QPA_PLATFORM=no-such-platform")});
    const QString restart = QStringLiteral("The Linkwell service is not responding. Attempting server restart");
    EXPECT_TRUE(SpinUntil([&] { return router.Log().mid(before).count(restart) >= 2; }, 60000))
        << router.Log().toStdString();
    const QString run = router.Log().mid(before);
    EXPECT_FALSE(run.contains(QLatin1String("Failed to start the Linkwell service"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("switch it off"))) << run.toStdString();
    EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
}

// The transport service, or its modem driver, killed while the transport
// starts (the driver sets the modem up, or the inbound half has it listen
// after the outbound half has started): a death like any other, whose
// restart follows after the crash pause, not a failed start left for the
// periodic check (an hour here).
struct DeathWhileStarting {
    const char* name;
    const char* program;    // killed
    const char* slow;       // the modem command answered late
    int slowMs;             // by this much; 0: not at all
    int slowTimes;          // how many times; -1 for every time
    const char* logLine;    // killed once the Router's log holds it,
    const char* command;    // or once the modem has received it
};

void PrintTo(const DeathWhileStarting& death, std::ostream* out)
{
    *out << death.name;
}

class RouterAndADeathWhileTheTransportStarts : public RouterWithSlowModem,
                                               public ::testing::WithParamInterface<DeathWhileStarting> {};

TEST_P(RouterAndADeathWhileTheTransportStarts, IsADeathAndTheTransportIsStartedAgain)
{
    const DeathWhileStarting& death = GetParam();
    PrepareInstallation();
    sim.with([&](ModemCore& m) {
        modemsim::Rule slow;
        slow.pattern = death.slow;
        slow.action = death.slowMs > 0 ? modemsim::Rule::Action::Late : modemsim::Rule::Action::Silent;
        slow.delayMs = death.slowMs;
        slow.times = death.slowTimes;
        m.addRule(slow);
    });
    const auto commandsSeen = [&] {
        return sim.with([&](ModemCore& m) {
            int seen = 0;
            for (const QByteArray& line : m.commandLines())
                seen += death.command && line.startsWith(death.command) ? 1 : 0;
            return seen;
        });
    };
    const int seenBefore = commandsSeen();
    // A whole start of the transport ends with its inbound half's.
    const QString inboundStarted = QStringLiteral("Linkwell: (Inbound Service) Service started");
    const int started = router.CountInLog(inboundStarted);
    const qsizetype before = router.Log().size();
    router.Start({QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS=3600")});
    const QString program = QString::fromLatin1(death.program);
    ASSERT_TRUE(SpinUntil(
        [&] {
            if (death.logLine)
                return router.Log().mid(before).contains(QLatin1String(death.logLine));
            return commandsSeen() > seenBefore;
        },
        60000))
        << router.Log().toStdString();
    const qint64 pid = ServerPid(program);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    EXPECT_TRUE(SpinUntil([&] { return router.CountInLog(inboundStarted) > started; }, 60000))
        << router.Log().toStdString();
    const QString run = router.Log().mid(before);
    EXPECT_TRUE(run.contains(QLatin1String("The Linkwell service is not responding. Attempting server restart")))
        << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("Failed to start the Linkwell service"))) << run.toStdString();
    EXPECT_FALSE(run.contains(QLatin1String("A previous instance of the Linkwell"))) << run.toStdString();
    EXPECT_EQ(router.Terminate(30000), 0) << router.Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Killed, RouterAndADeathWhileTheTransportStarts,
    ::testing::Values(
        DeathWhileStarting{"tessellinkwell", "tessel-linkwell", "AT+CPMS*", 1000, -1, "COM port 1 found", nullptr},
        DeathWhileStarting{"tesselmodemix", "tessel-modemix", "AT+CPMS*", 1000, -1, "COM port 1 found", nullptr},
        // Between the halves: the outbound half runs, the inbound half
        // waits for the modem to listen.
        DeathWhileStarting{"DriverBetweenTheHalves", "tessel-modemix", "AT+CNMI=2*", 0, 1, nullptr, "AT+CNMI=2"}),
    [](const ::testing::TestParamInfo<DeathWhileStarting>& info) { return std::string(info.param.name); });

} // namespace
