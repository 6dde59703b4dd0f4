/*
 * Drives a modem simulator inside the test process from the far side of its pseudo-terminal and
 * compares the replies byte for byte. In the fixture tests the client opens the path the simulator
 * reports, writes command lines and collects what comes back. A lambda passed to sim.with()
 * reaches the ModemCore behind the terminal, either to set it up before a command or to look at
 * what it recorded afterwards. Echo is on at the start, so tests that expect a bare reply turn it
 * off first. The last tests build their own simulators for QSerialPort, for stopping and for two
 * modems at once.
 */
#include "modemsim/atreply.h"
#include "modemsim/modemsim.h"
#include "portclient.h"

#include <QFile>
#include <QSerialPort>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace tessel::modemsim;
using tessel::modemsim::testing::PortClient;
using tessel::modemsim::testing::isCompleteReply;

namespace {

// The 32 digits make 16 octets. The leading "00" is the service centre length, which AT+CMGS and
// +CMGR leave out of their count, hence the 15 in both.
const QByteArray SubmitPdu = "0011000B911326880736F40000A70141"; // 15 octets after "00"
// Milliseconds, and only an upper bound: the waits end as soon as their condition holds.
constexpr int Wait = 5000;

// Gives each test a fresh simulator and an open client. The client is declared after the
// simulator, so it is destroyed first and lets go of the terminal before the simulator ends.
class SimulatedModem : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        ASSERT_TRUE(client.open(sim.portName())) << sim.portName().toStdString();
    }

    ModemSim sim;
    PortClient client;
};

TEST_F(SimulatedModem, AnswersOnItsTerminal)
{
    EXPECT_TRUE(sim.portName().startsWith(QLatin1String("/dev/pts/")));
    // The echo "AT\r" runs straight into the answer "\r\nOK\r\n", which gives the two CRs in a
    // row.
    EXPECT_EQ(client.command("AT"), "AT\r\r\nOK\r\n");
    // Echo is still on while this line comes in, so ATE0 itself is echoed and only the next
    // command is not.
    EXPECT_EQ(client.command("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.commandLines(); }),
              (QList<QByteArray>{"AT", "ATE0", "AT+CSQ"}));
}

TEST_F(SimulatedModem, TakesAMessageThroughThePrompt)
{
    sim.with([](ModemCore& m) { m.setNextReference(42); });
    client.command("ATE0");
    EXPECT_EQ(client.command("AT+CMGS=15"), "\r\n> ");
    // Ctrl-Z (0x1A) ends the message body in place of a CR, so this uses write() and not
    // command(), which would add one.
    ASSERT_TRUE(client.write(SubmitPdu + "\x1a"));
    EXPECT_EQ(client.readUntil(isCompleteReply, Wait), "\r\n+CMGS: 42\r\n\r\nOK\r\n");
    const QList<SentMessage> sent = sim.with([](ModemCore& m) { return m.sentMessages(); });
    ASSERT_EQ(sent.size(), 1);
    // The recorded body does not include the Ctrl-Z that ended it.
    EXPECT_EQ(sent.at(0).body, SubmitPdu);
    EXPECT_EQ(sent.at(0).outcome, SentMessage::Outcome::Accepted);
}

TEST_F(SimulatedModem, SplitRepliesArriveWholeAndInOrder)
{
    sim.with([](ModemCore& m) {
        m.setEcho(false);
        m.setSplit(3, 15);
    });
    // The client gathers pieces until a final result code ends them, so a piece lost or out of
    // order would show up in this comparison.
    EXPECT_EQ(client.command("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 15,99\r\n\r\nOK\r\n");
}

TEST_F(SimulatedModem, ALateSecondAnswerFollowsTheFirst)
{
    sim.with([](ModemCore& m) {
        m.setEcho(false);
        Rule late;
        late.pattern = "AT+CPIN?";
        late.times = 1;
        // The ERROR piece already counts as a complete reply, so command() returns on it. The
        // second piece has to come later than that read, or both would be returned together.
        late.raw = {{"\r\nERROR\r\n", 0}, {"\r\n+CPIN: READY\r\n\r\nOK\r\n", 300}};
        m.addRule(late);
    });
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\nERROR\r\n");
    EXPECT_EQ(client.readUntil(isCompleteReply, Wait), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
}

TEST_F(SimulatedModem, ASilentModemRecordsButNeverAnswers)
{
    sim.with([](ModemCore& m) { m.setSilent(true); });
    ASSERT_TRUE(client.write("AT+CPIN?\r"));
    // Waits until the command is known to have arrived; without this the silence checked next
    // could just mean it had not been read yet.
    ASSERT_TRUE(sim.waitForCommand("AT+CPIN?", Wait));
    EXPECT_EQ(client.readFor(300), "");
    sim.with([](ModemCore& m) { m.setSilent(false); });
    // The reply holds the answer to AT alone, so the earlier AT+CPIN? was dropped and not put off.
    EXPECT_EQ(client.command("AT"), "AT\r\r\nOK\r\n");
}

TEST_F(SimulatedModem, NoticesGoOutWhileTheDriverWaits)
{
    client.command("ATE0");
    sim.with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(SubmitPdu), true); });
    EXPECT_EQ(client.readUntil([](const QByteArray& r) { return r.endsWith("\r\n"); }, Wait),
              "\r\n+CMTI: \"SM\",1\r\n");

    // Stored with false, these two messages take places 2 and 3 without a notice; sendNotices()
    // then announces both.
    sim.with([](ModemCore& m) {
        m.storeMessage(StoredMessage::fromPdu(SubmitPdu), false);
        m.storeMessage(StoredMessage::fromPdu(SubmitPdu), false);
        m.sendNotices("SM", {2, 3});
    });
    const QByteArray both = "\r\n+CMTI: \"SM\",2\r\n\r\n+CMTI: \"SM\",3\r\n";
    // Waits for the full length, because a test for a closing "\r\n" would already hold after the
    // first notice.
    EXPECT_EQ(client.readUntil([&](const QByteArray& r) { return r.size() >= both.size(); }, Wait), both);
    EXPECT_EQ(client.command("AT+CMGR=2"), "\r\n+CMGR: 0,,15\r\n" + SubmitPdu + "\r\n\r\nOK\r\n");
}

TEST_F(SimulatedModem, ANoticeDuringACommandMixesWithItsAnswer)
{
    // a modem writes a notice whenever a message comes, even inside a command
    sim.with([](ModemCore& m) {
        m.setEcho(false);
        Rule rule;
        rule.pattern = "AT+CSQ";
        // Neither the +CSQ line nor the notice is a final result code, so command() reads on
        // through both until the OK.
        rule.raw = {{"\r\n+CSQ: 15,99\r\n", 0}, {cmtiNotice("SM", 4), 50}, {okReply(), 50}};
        m.addRule(rule);
    });
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 15,99\r\n\r\n+CMTI: \"SM\",4\r\n\r\nOK\r\n");
}

TEST_F(SimulatedModem, KeepsServingWhenThePortIsOpenedAgain)
{
    EXPECT_EQ(client.command("AT"), "AT\r\r\nOK\r\n");
    // From here until the second open no client holds the terminal, and the simulator has to
    // outlast that gap.
    client.close();
    PortClient second;
    ASSERT_TRUE(second.open(sim.portName()));
    EXPECT_EQ(second.command("AT+CGMI"), "AT+CGMI\r\r\nTESSELSIM\r\n\r\nOK\r\n");
}

TEST_F(SimulatedModem, WaitsForTheDriverToEnterThePin)
{
    sim.with([](ModemCore& m) { m.requirePin("2468"); });
    // No PIN has been sent, so the wait must run out its 50 ms and return false.
    EXPECT_FALSE(sim.waitUntil([](const ModemCore& m) { return m.pinReady(); }, 50));
    ASSERT_TRUE(client.write("AT+CPIN=\"2468\"\r"));
    EXPECT_TRUE(sim.waitUntil([](const ModemCore& m) { return m.pinReady(); }, Wait));
    EXPECT_TRUE(sim.waitForWrites(Wait));
    EXPECT_EQ(client.readUntil(isCompleteReply, Wait), "AT+CPIN=\"2468\"\r\r\nOK\r\n");
}

TEST(SimulatedModemWithSerialPort, AnswersAQSerialPort)
{
    ModemSim sim;
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    QSerialPort port(sim.portName());
    port.setBaudRate(QSerialPort::Baud9600);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    // Both commands go in one write. ATE0 takes effect before the second is handled, so only the
    // first is echoed in the expected bytes.
    port.write("ATE0\rAT+CPIN?\r");
    QByteArray received;
    const QByteArray expected = "ATE0\r\r\nOK\r\n\r\n+CPIN: READY\r\n\r\nOK\r\n";
    // Ends on the expected length, or when nothing arrives for the whole wait; the comparison
    // below then shows what is lacking.
    while (received.size() < expected.size() && port.waitForReadyRead(Wait))
        received += port.readAll();
    EXPECT_EQ(received, expected);
}

TEST(SimulatedModemLifecycle, StopsAndClosesItsTerminal)
{
    ModemSim sim;
    ASSERT_TRUE(sim.start());
    const QString path = sim.portName();
    EXPECT_TRUE(QFile::exists(path));
    QString error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_FALSE(error.isEmpty());
    // The terminal's name may go to another program's new terminal as soon as
    // it is closed, so the closing is seen as a hang-up on its far side.
    const int far = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far, 0) << path.toStdString();
    sim.stop();
    EXPECT_FALSE(sim.isRunning());
    pollfd hangUp{far, POLLIN, 0};
    EXPECT_EQ(::poll(&hangUp, 1, Wait), 1);
    // poll() reports POLLHUP without being asked for it, so requesting POLLIN is enough.
    EXPECT_TRUE(hangUp.revents & POLLHUP) << "the terminal was left open";
    ::close(far);
    sim.stop(); // a second stop does nothing
}

TEST(SimulatedModemLifecycle, TwoModemsRunSideBySide)
{
    ModemSim first;
    ModemSim second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    EXPECT_NE(first.portName(), second.portName());
    // Only the second modem is changed; the first must still give its own name below, which shows
    // that the two share no identity.
    second.with([](ModemCore& m) { m.setIdentity({"OTHER", "M2", "2", "1"}); });
    PortClient a;
    PortClient b;
    ASSERT_TRUE(a.open(first.portName()));
    ASSERT_TRUE(b.open(second.portName()));
    EXPECT_EQ(a.command("AT+GMI"), "AT+GMI\r\r\nTESSELSIM\r\n\r\nOK\r\n");
    EXPECT_EQ(b.command("AT+GMI"), "AT+GMI\r\r\nOTHER\r\n\r\nOK\r\n");
}

} // namespace
