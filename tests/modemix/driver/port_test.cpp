// Opening and shutting the port, and the line supervisor.
#include "enginefixture.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;

namespace {

class PortLife : public EngineTest {};

TEST_F(PortLife, OpeningAPortSettlesAndReportsIt)
{
    // The parity is given in lower case on purpose: the log line below must show it as "N".
    MakeEngine([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetParity("n"); });
    ASSERT_TRUE(engine->OpenPort());
    EXPECT_EQ(events.portsFound, QList<qint16>{3});
    EXPECT_TRUE(events.HasLine(7, "COM3 Settings: 9600,N,8,1")) << events.AllText().toStdString();
    // The test settings ask for 20, so this shows that a freshly opened port works with a time-out
    // of its own.
    EXPECT_EQ(engine->TimeOut(), 5);
    EXPECT_TRUE(A::PortReady(*engine));
    // Opening alone leaves the engine initialising; the line events test at the end depends on
    // that state.
    EXPECT_TRUE(A::Initialising(*engine));
}

TEST_F(PortLife, OpeningFailuresAreLoggedInConfiguredModeOnly)
{
    static constexpr const char* kUnmapped =
        "The GSM device Modem cannot start: its port COM5 is not mapped to a device file on this machine. Map the "
        "port in the modem configuration.";
    // COM5 has a number but no device file, and COMX has no number at all. With commsMode 0 the
    // same unmapped port must fail without a log line.
    const struct {
        const char* port;
        qint16 commsMode;
        qint32 type;        // 0: no log line
        const char* message;
        const char* operatorLine; // the level-3 line of an unmapped port, or none
    } cases[] = {
        {"COM5", 1, 6, "8002. COM5: Invalid port number", kUnmapped},
        {"COM5", 2, 6, "8002. COM5: Invalid port number", kUnmapped},
        {"COM5", 0, 0, nullptr, nullptr},
        {"COMX", 1, 3, "Com Port Driver: 13. Type mismatch: the port COMX has no number", nullptr},
    };
    for (const auto& c : cases) {
        // The recorder keeps adding to its lists, so it is emptied for each case; otherwise the
        // exact counts below would include earlier lines.
        events = EventRecorder();
        MakeEngine([&](GSMDeviceSettings& d, GlobalDvcSettings& g) {
            d.SetCOMPort(QLatin1String(c.port));
            g.SetCommsMode(c.commsMode);
        });
        EXPECT_FALSE(engine->OpenPort()) << c.port;
        EXPECT_TRUE(events.portsFound.isEmpty());
        if (c.type == 0) {
            EXPECT_TRUE(events.logs.isEmpty()) << events.AllText().toStdString();
        } else {
            ASSERT_EQ(events.logs.size(), c.operatorLine ? 2 : 1) << events.AllText().toStdString();
            EXPECT_EQ(events.logs[0].type, c.type);
            EXPECT_EQ(events.logs[0].message, QLatin1String(c.message));
            if (c.operatorLine) {
                EXPECT_EQ(events.logs[1].type, 3);
                EXPECT_EQ(events.logs[1].message, QLatin1String(c.operatorLine));
            }
        }
        // The engine goes before the next case empties the recorder, so nothing it raises while
        // ending can count for that case.
        engine.reset();
    }
}

TEST_F(PortLife, APortInUseIsReported)
{
    // The holder maps whatever number it is given to the simulator's device, so it occupies the
    // very device the engine then tries to open as COM3.
    TermiosSerialPort holder([this](int) { return sim.portName(); });
    holder.Open(3, "9600,N,8,1", 0, true);
    MakeEngine();
    EXPECT_FALSE(engine->OpenPort());
    EXPECT_TRUE(events.HasLine(6, "8005. COM3: Port already open")) << events.AllText().toStdString();
}

TEST_F(PortLife, ALowDSRLineAbortsTheStart)
{
    MakeEngine([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetDSRCheck(1); });
    // Set only after MakeEngine, with the port in place, and before OpenPort, which reads the
    // line.
    port->SetDSR(false);
    EXPECT_FALSE(engine->OpenPort());
    // The port is reported as found although the start is aborted: the line is checked after the
    // port has opened, and the port is then closed again.
    EXPECT_EQ(events.portsFound, QList<qint16>{3});
    EXPECT_TRUE(events.HasLine(5, "DSR line is low on COM3. Aborting device initialisation"));
    EXPECT_FALSE(port->IsOpen());
}

TEST_F(PortLife, ShutdownClosesThePortAndStopsEverything)
{
    // Runs once with the DSR line high and once with it low, as a low line must not keep the port
    // from being reset and closed.
    for (bool dsrLow : {false, true}) {
        MakeEngine([](GSMDeviceSettings&, GlobalDvcSettings& g) {
            g.SetDSRCheck(1);
            g.SetStateChkInterval(1);
        });
        ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
        engine->StartStateCheck();
        ASSERT_TRUE(A::StateTimerRunning(*engine));
        // The line drops only after initialisation, since with the DSR check on a low line would
        // already stop OpenPort.
        port->SetDSR(!dsrLow);
        const qsizetype before = CommandCount();
        EXPECT_TRUE(engine->Shutdown());
        // Only commands sent since `before` count, and the reset must be the only one.
        EXPECT_EQ(Commands().mid(before), QList<QByteArray>{"ATZ"});
        EXPECT_FALSE(port->IsOpen()) << "DSR low " << dsrLow;
        EXPECT_FALSE(A::BufferPollRunning(*engine));
        EXPECT_FALSE(A::SendTimerRunning(*engine));
        EXPECT_FALSE(A::StateTimerRunning(*engine));
        EXPECT_EQ(engine->DeviceState(), 0);
        EXPECT_TRUE(engine->ShutdownNow());
        // Shutting down is final for an engine, which is why each round makes a new one.
        EXPECT_FALSE(engine->OpenPort()) << "a shut-down worker opens nothing";
        EXPECT_FALSE(port->IsOpen());
        engine.reset();
    }
}

TEST_F(PortLife, LinesLostAndBackReinitialiseTheModem)
{
    MakeEngine();
    ASSERT_TRUE(OpenAndInit());
    port->SetCTS(false);
    // The second event repeats a loss that is already known, and the log must still hold a single
    // line about it.
    port->SetCTS(false);
    EXPECT_EQ(events.LinesWith("Communications has been lost").size(), 1);
    EXPECT_TRUE(events.HasLine(2, "[Modem-COM3] Communications has been lost"));
    const qsizetype before = CommandCount();
    // While the lines are lost, Send returns an empty reply and writes nothing, which the
    // unchanged command count confirms.
    EXPECT_EQ(A::Send(*engine, "AT"), "");
    EXPECT_EQ(CommandCount(), before) << "no command while the lines are lost";

    port->SetCTS(true);
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Communications has been restored"));
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Reinitialising device in 20 seconds"));
    // One query comes from OpenAndInit and the second from the reinitialisation. There is no wait
    // before this check, so the work must be done by the time SetCTS returns.
    EXPECT_EQ(Commands().count("AT+GMI"), 2) << "initialised again";
    // Tests the one bit for lost lines, as DeviceState may carry others.
    EXPECT_EQ(engine->DeviceState() & dsCommsLost, 0);
    EXPECT_EQ(A::Send(*engine, "AT"), "OK");
}

TEST_F(PortLife, LineEventsAreIgnoredWhileStarting)
{
    MakeEngine();
    // OpenPort is called without the initialisation that OpenAndInit adds, so the CTS change falls
    // into the starting phase and must leave no log line.
    ASSERT_TRUE(engine->OpenPort());
    port->SetCTS(false);
    EXPECT_TRUE(events.LinesWith("Communications has been lost").isEmpty());
}

} // namespace
