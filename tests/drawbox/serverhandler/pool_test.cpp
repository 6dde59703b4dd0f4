/*
 * Runs a ServerHandler and its clients on one thread over loopback, and checks how sessions are
 * given slots, refused, ended and restarted. EchoPool supplies an EchoSession for a slot and keeps
 * what EventLog reports, so a test can compare what a client read with what was logged. PoolTest
 * gives each test its own pool and port. Clients are accepted and answered while a LoopClient wait
 * or SpinUntil runs the event loop, so a test waits on a client before it looks at the result.
 */
#include "drawbox/serverhandler/serverhandler.h"

#include "drawbox/serverhandler/linereader.h"
#include "drawbox/serverhandler/streamsocket.h"

#include "common/settings/reglib.h"
#include "loopclient.h"
#include "platform/com/comerror.h"
#include "support/testenv.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tessel {
namespace {

using test::LoopClient;

// A session that greets with its slot, answers "BYE" by closing, and logs
// under a source of its own (which the pool must replace).
class EchoSession : public frmServer {
public:
    void AcceptConnection(StreamSocket* Request, const QString& RemoteHostIP) override
    {
        AttachSocket(Request);
        Log(7, QStringLiteral("accepted ") + RemoteHostIP);
        // The greeting names the slot, so a client's first line shows where the pool put it. It
        // follows the log line, so a test that has read it can count on "accepted" being logged.
        SendLine(QStringLiteral("HELLO %1").arg(Index));
        StartConnectionTimer();
    }
    void Unload() override { Log(7, QStringLiteral("unloaded %1").arg(Index)); }

protected:
    QString LogSource() const override { return QStringLiteral("Echo Source"); }
    // Moves what the socket holds into lines_, where an unfinished command waits for the next
    // arrival. Lines other than BYE are dropped without an answer.
    void OnDataArrival() override
    {
        if (!Socket())
            return;
        // The append comes first, because the discard drops these bytes from the socket.
        lines_.Append(Socket()->buffered());
        Socket()->discard(Socket()->bytesAvailable());
        LineReader::Line line;
        while (lines_.Next(line, 100)) {
            if (line.text.trimmed() == "BYE") {
                Disconnect();
                EndSession();
                // Leaves at once, so nothing more is handled in an ended session: after
                // "BYE\r\nX\r\n", X stays in lines_.
                return;
            }
        }
    }
    void OnClientClosed() override { EndSession(); }
    void OnConnectionTimer() override {}

private:
    LineReader lines_;
};

class EchoPool : public ServerHandler {
public:
    EchoPool()
        : ServerHandler(QStringLiteral("POP3"))
    {
        // Pool and receiver are the same object on the test's thread, so the slot runs directly
        // and a test can check lines as soon as StartServer returns.
        connect(this, &ServerHandler::EventLog, this,
                [this](qint32 type, const QString& source, const QString& message) {
                    lines.push_back({type, source, message});
                });
    }
    struct Line {
        qint32 type;
        QString source;
        QString message;
    };
    std::vector<Line> lines;
    QString refused;

    // Needs the exact type and the whole message, but ignores the source. Lines are not cleared
    // between steps, so a match may come from earlier in the same test.
    bool Logged(qint32 type, const QString& message) const
    {
        for (const Line& l : lines) {
            if (l.type == type && l.message == message)
                return true;
        }
        return false;
    }
    void RaiseListenerError(int number, const QString& description) { OnListenerError(number, description); }

protected:
    frmServer* CreateSession() override { return new EchoSession; }
    // Refuses one address on top of the base class's own check, which still decides for the
    // others.
    bool AdmitsClient(const QString& address) const override
    {
        return address != refused && ServerHandler::AdmitsClient(address);
    }
    QString BusyReply() const override { return QStringLiteral("BUSY"); }
};

class PoolTest : public ::testing::Test {
protected:
    // Declared before pool, so it is set up before the pool is built and outlives it.
    test::TempHome home;
    EchoPool pool;
    quint16 port = test::FreePort();

    void TearDown() override
    {
        // StopServer throws when nothing listens, as StartFailures checks, so a pool that a test
        // has already stopped is left alone.
        if (pool.IsListening())
            pool.StopServer();
    }

    int OccupiedSlots() const
    {
        int n = 0;
        for (qint16 i = 0; i < pool.SlotCount(); ++i)
            n += pool.Session(i) != nullptr;
        return n;
    }
};

TEST_F(PoolTest, SlotsAreTakenInOrderAndAFreedSlotIsReused)
{
    pool.SetMaxConnections(3);
    ASSERT_TRUE(pool.StartServer(port));
    EXPECT_TRUE(pool.Logged(6, QStringLiteral("POP3 server listening on port %1").arg(port)));

    LoopClient a, b, c, d;
    // Each Connect waits until it is connected before the next one begins, so the clients arrive
    // in the order a, b, c and get slots 0, 1, 2.
    for (auto* client : {&a, &b, &c})
        ASSERT_TRUE(client->Connect(port));
    EXPECT_EQ(a.ReadLine(), "HELLO 0");
    EXPECT_EQ(b.ReadLine(), "HELLO 1");
    EXPECT_EQ(c.ReadLine(), "HELLO 2");

    ASSERT_TRUE(d.Connect(port));
    EXPECT_EQ(d.ReadLine(), "BUSY") << "a fourth client gets the busy reply";
    EXPECT_TRUE(d.WaitForClose()) << "a fourth client must not get a slot";
    EXPECT_TRUE(pool.Logged(4, QStringLiteral("All 3 POP3 connections are in use; refused host: 127.0.0.1")));

    b.Send("BYE\r\n");
    ASSERT_TRUE(b.WaitForClose());
    // The client may see the close before the pool has emptied the slot. Without this wait, e
    // could still find all three slots taken and read BUSY.
    ASSERT_TRUE(test::SpinUntil([&] { return pool.Session(1) == nullptr; }));
    EXPECT_TRUE(pool.Logged(7, QStringLiteral("unloaded 1")));

    LoopClient e;
    ASSERT_TRUE(e.Connect(port));
    EXPECT_EQ(e.ReadLine(), "HELLO 1");
    EXPECT_EQ(OccupiedSlots(), 3);
}

TEST_F(PoolTest, SessionLinesCarryThePoolsSource)
{
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient a;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(a.ReadLine());
    ASSERT_TRUE(pool.Logged(7, QStringLiteral("accepted 127.0.0.1")));
    for (const auto& line : pool.lines)
        EXPECT_EQ(line.source, QStringLiteral("ServerHandler Class")) << line.message.toStdString();
}

TEST_F(PoolTest, TheAcceptedAddressListDecides)
{
    pool.SetAcceptAddresses(QStringLiteral("10.*.*.*;192.0.2.1"));
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient a;
    // Connecting works even for a refused host, since the kernel completes the handshake before
    // the pool looks at the address. The refusal shows as a close.
    ASSERT_TRUE(a.Connect(port));
    EXPECT_TRUE(a.WaitForClose());
    EXPECT_TRUE(pool.Logged(4, QStringLiteral("Unauthorised connection attempted by host: 127.0.0.1")));
    pool.StopServer();
    pool.SetAcceptAddresses(QStringLiteral("10.*.*.*;127.0.0.*"));
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient b;
    ASSERT_TRUE(b.Connect(port));
    EXPECT_EQ(b.ReadLine(), "HELLO 0");
}

TEST_F(PoolTest, ARefusedClientGetsNoSessionAndIsLogged)
{
    pool.refused = QStringLiteral("127.0.0.1");
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient a;
    ASSERT_TRUE(a.Connect(port));
    EXPECT_TRUE(a.WaitForClose());
    EXPECT_TRUE(pool.Logged(4, QStringLiteral("Unauthorised connection attempted by host: 127.0.0.1")));
    EXPECT_EQ(OccupiedSlots(), 0);
}

TEST_F(PoolTest, StartFailures)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, port));
    EXPECT_FALSE(pool.StartServer(port));
    EXPECT_TRUE(pool.Logged(3, QStringLiteral("Cannot start POP3 server. Port number %1 is currently in use").arg(port)));
    EXPECT_FALSE(pool.IsListening());

    pool.SetMaxConnections(0);
    try {
        // A fresh port, because holder still listens on the first one. A port in use makes
        // StartServer return false, while a pool without slots makes it throw.
        pool.StartServer(test::FreePort());
        FAIL() << "a pool without slots must not start";
    } catch (const ComError& error) {
        EXPECT_EQ(error.number(), 9);
    }
    EXPECT_FALSE(pool.IsListening());

    try {
        pool.StopServer();
        FAIL() << "stopping without a listener must fail to the caller";
    } catch (const ComError& error) {
        EXPECT_EQ(error.number(), 91);
    }
}

TEST_F(PoolTest, StartingTwiceKeepsTheRunningSessions)
{
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient a;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_EQ(a.ReadLine(), "HELLO 0");

    EXPECT_FALSE(pool.StartServer(port));
    EXPECT_TRUE(pool.IsListening());
    EXPECT_NE(pool.Session(0), nullptr) << "the running session must stay in its slot";
    LoopClient b;
    ASSERT_TRUE(b.Connect(port));
    // Slot 1 shows that slot 0 is still taken after the failed second start.
    EXPECT_EQ(b.ReadLine(), "HELLO 1");
}

TEST_F(PoolTest, StopEndsEverySessionAndCanStartAgain)
{
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    ASSERT_TRUE(a.ReadLine());
    ASSERT_TRUE(b.ReadLine());

    pool.StopServer();
    EXPECT_FALSE(pool.IsListening());
    // Checked before the event loop runs again, so StopServer must have emptied the slots by the
    // time it returns.
    EXPECT_EQ(OccupiedSlots(), 0);
    EXPECT_TRUE(a.WaitForClose());
    EXPECT_TRUE(b.WaitForClose());
    LoopClient late;
    // Connect waits for the connected state alone, so a refused attempt uses up its whole timeout;
    // 500 ms keeps that short.
    late.Connect(port, 500);
    EXPECT_FALSE(late.IsConnected());

    ASSERT_TRUE(pool.StartServer(port));
    LoopClient c;
    ASSERT_TRUE(c.Connect(port));
    EXPECT_EQ(c.ReadLine(), "HELLO 0");
}

TEST_F(PoolTest, ListenerErrorRestartsOnTheSamePort)
{
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient a;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(a.ReadLine());

    // Calls the error handler directly, so no real socket failure is needed. Slot 0 for b
    // afterwards shows that the restart also emptied the slots.
    pool.RaiseListenerError(7, QStringLiteral("Too many open files"));
    EXPECT_TRUE(pool.Logged(3, QStringLiteral("Listener Error: 7. Too many open files")));
    EXPECT_TRUE(a.WaitForClose()) << "the restart ends every session";
    EXPECT_TRUE(pool.IsListening());
    EXPECT_EQ(pool.Port(), port);

    LoopClient b;
    ASSERT_TRUE(b.Connect(port));
    EXPECT_EQ(b.ReadLine(), "HELLO 0");
}

TEST_F(PoolTest, ListeningWritesTheLocalHostName)
{
    ASSERT_TRUE(pool.StartServer(port));
    QVariant value;
    // Read back through a separate RegLib, so the test sees what starting the server stored.
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway"),
                          QStringLiteral("LocalHostName"), RegValueType::String, QString(), value);
    EXPECT_EQ(value.toString(), QHostInfo::localHostName());
}

TEST(ServerHandlerAddress, IPv4MappedAddressesAreDotted)
{
    EXPECT_EQ(ServerHandler::ClientAddressText(QHostAddress(QStringLiteral("::ffff:10.1.2.3"))),
              QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ServerHandler::ClientAddressText(QHostAddress(QStringLiteral("192.168.0.9"))),
              QStringLiteral("192.168.0.9"));
    EXPECT_EQ(ServerHandler::ClientAddressText(QHostAddress(QStringLiteral("2001:db8::1"))),
              QStringLiteral("2001:db8::1"));
}

} // namespace
} // namespace tessel
