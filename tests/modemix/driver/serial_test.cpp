// The termios serial port against the simulator's pseudo-terminal.
#include "modemix/serial/lineevents.h"
#include "modemix/serial/serialerrors.h"
#include "modemix/serial/termiosport.h"
#include "modemsim/modemsim.h"
#include "modemtesting.h"
#include "platform/com/comerror.h"
#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::modemix;
using namespace tessel::modemix::test;

namespace {

// Starts a fresh simulator for each test; if that fails, the fatal assertion in SetUp keeps the
// test body from running. Most tests reach the simulator's terminal as port 3 through To, without
// a port map.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()); }

    // The path is captured by value, so the resolver does not depend on the caller's string. A
    // port other than 3 resolves to an empty path, which Open reports as InvalidPortNumber.
    TermiosSerialPort::PathResolver To(const QString& path)
    {
        return [path](int port) { return port == 3 ? path : QString(); };
    }

    // Turns the outcome of Open into a number that can be compared: the ComError's number, or 0
    // when the port opened, in which case it stays open. Exceptions of other types pass through
    // and fail the test.
    qint32 OpenFailure(TermiosSerialPort& port, const QString& settings = QStringLiteral("9600,N,8,1"))
    {
        try {
            port.Open(3, settings, 0, true);
        } catch (const ComError& e) {
            return e.number();
        }
        return 0;
    }

    modemsim::ModemSim sim;
};

TEST_F(SerialPortTest, OpensWritesAndReadsTheModem)
{
    TermiosSerialPort port(To(sim.portName()));
    port.Open(3, "9600,N,8,1", 1, true);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.CTSHolding()) << "a terminal without modem lines reports them on";
    EXPECT_TRUE(port.DSRHolding());
    port.Write("AT\r");
    QByteArray input;
    // One read may bring only part of the answer, so the pieces are gathered outside the lambda
    // until the final result is in.
    ASSERT_TRUE(PumpUntil([&] {
        input += port.ReadAll();
        return input.contains("OK\r\n");
    }));
    // The first "AT\r" is the command echoed back, the rest the answer. Comparing the whole input
    // also catches line ends changed by the terminal, which the search for OK alone would miss.
    EXPECT_EQ(input, "AT\r\r\nOK\r\n");
}

// With XOn/XOff a stop byte (0x13) from the line, noise with no start byte
// after it, holds our output only for a while: the command still goes out.
TEST_F(SerialPortTest, AStopByteFromLineNoiseDoesNotHoldWritesForEver)
{
    TermiosSerialPort port(To(sim.portName()));
    port.Open(3, "9600,N,8,1", 1, true);
    ASSERT_TRUE(port.IsOpen());
    sim.with([](modemsim::ModemCore& m) { m.writeRaw(QByteArray(1, '\x13')); });
    ASSERT_TRUE(sim.waitForWrites(5000));
    // Time for the terminal to take the stop byte before the write.
    PumpUntil([] { return false; }, 300);
    port.Write("AT\r");
    QByteArray input;
    ASSERT_TRUE(PumpUntil([&] {
        input += port.ReadAll();
        return input.contains("OK\r\n");
    }));
    EXPECT_EQ(input, "AT\r\r\nOK\r\n");
}

TEST_F(SerialPortTest, OpeningFailuresAreToldApart)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath("not-a-port");
    {
        // The inner scope closes the file, which flushes the text to disk before a port is pointed
        // at it.
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The first three cases differ in the path alone: none, one that does not exist, and a regular
    // file. The last has a working path and a bad parity letter, so only the settings can cause
    // its error.
    const struct {
        QString path;
        QString settings;
        qint32 number;
    } cases[] = {
        {QString(), "9600,N,8,1", serialerror::InvalidPortNumber},
        {dir.filePath("missing"), "9600,N,8,1", serialerror::DeviceOpenFailed},
        {regular, "9600,N,8,1", serialerror::DeviceOpenFailed},
        {sim.portName(), "9600,X,8,1", serialerror::InvalidPropertyValue},
    };
    for (const auto& c : cases) {
        TermiosSerialPort port(To(c.path));
        EXPECT_EQ(OpenFailure(port, c.settings), c.number) << c.path.toStdString();
        EXPECT_FALSE(port.IsOpen());
    }
    QFile f(regular);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me") << "nothing may be written into a file that is no port";
}

TEST_F(SerialPortTest, ASecondOpenerFindsThePortInUse)
{
    // Both objects resolve to the same terminal. The second is refused while the first holds it,
    // and the same second object must still be able to open once the first has closed.
    TermiosSerialPort first(To(sim.portName()));
    TermiosSerialPort second(To(sim.portName()));
    first.Open(3, "9600,N,8,1", 0, true);
    EXPECT_EQ(OpenFailure(second), serialerror::PortAlreadyOpen);
    EXPECT_EQ(OpenFailure(first), serialerror::PortAlreadyOpen) << "open twice on one object";
    first.Close();
    EXPECT_EQ(OpenFailure(second), 0) << "free again once closed";
}

TEST_F(SerialPortTest, PortNumbersComeFromThePortMap)
{
    tessel::test::TempHome home;
    MapPort(3, sim.portName());
    // Built without a resolver, so number 3 can only be found through the mapping just written.
    TermiosSerialPort port;
    EXPECT_EQ(OpenFailure(port), 0);
    EXPECT_EQ(port.DevicePath(), sim.portName());
    port.Close();
    // OpenFailure always asks for port 3, so the unmapped number 4 is tried by hand; ADD_FAILURE
    // reports an Open that returns without throwing.
    try {
        port.Open(4, "9600,N,8,1", 0, true);
        ADD_FAILURE() << "COM4 is not mapped";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), serialerror::InvalidPortNumber);
    }
}

TEST_F(SerialPortTest, AModemThatGoesAwayRaisesOneLineEvent)
{
    TermiosSerialPort port(To(sim.portName()));
    port.Open(3, "9600,N,8,1", 0, true);
    QList<int> events;
    QObject::connect(&port, &SerialPort::LineEvent, [&](int code) { events.append(code); });
    sim.stop();
    ASSERT_TRUE(PumpUntil([&] {
        port.ReadAll();
        return !events.isEmpty();
    }));
    // The condition is never true, so this just keeps events running for 100 ms, giving a repeated
    // report time to arrive before the list is compared.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(events, QList<int>{lineevent::DeviceLost});
}

} // namespace
