// The POP3 server class over sockets on loopback, with an in-memory store.
#include "drawbox/pop3/drawbox.h"
#include "drawbox/pop3/pop3session.h"

#include "common/crypto/cryptosettings.h"
#include "fakestore.h"
#include "loopclient.h"
#include "platform/text/windows1252.h"
#include "support/testenv.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel {
namespace {

using test::FakeMailDropStore;
using test::LoopClient;

struct LogLine {
    qint32 type;
    QString source;
    QString message;
};

// Makes the stored form of a password in SetUp: upper-case hex of the MD5 over Windows-1252 bytes.
QString Md5Hex(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(windows1252::fromUnicode(text), QCryptographicHash::Md5).toHex().toUpper());
}

// Gives each test its own store and a server that is set up but not started. The store is declared
// before the server and so outlives it, which lets a test destroy the server and then look at what
// became of the items.
class DrawboxTest : public ::testing::Test {
protected:
    test::TempHome home;
    FakeMailDropStore store;
    std::unique_ptr<Drawbox> server = std::make_unique<Drawbox>();
    std::vector<LogLine> logs;
    quint16 port = 0;

    void SetUp() override
    {
        // The stored digest covers the password, the user id and the salt, so the client logs in
        // with secret alone. The address must match the one AddMessage uses, or the lock would
        // find no items.
        store.users.append({QStringLiteral("bob"), QStringLiteral("U1"),
                            Md5Hex(QStringLiteral("secretU1") + cryptosettings::PasswordSalt()),
                            QStringLiteral("bob@tessel.domain"), 0});
        server->SetStoreFactory(test::ForwardingStore::FactoryFor(store));
        // Needed before a start: a new server has 0 connections and refuses to listen.
        server->SetMaxConnections(4);
        server->SetMyDomain(QStringLiteral("tessel.domain"));
        QObject::connect(server.get(), &Drawbox::EventLog, server.get(),
                         [this](const QString&, qint32 type, const QString& source, const QString& message) {
                             logs.push_back({type, source, message});
                         });
    }

    void TearDown() override
    {
        // Stops while logs still exists. Members are destroyed in reverse order, so logs goes
        // before the server whose signal writes to it.
        if (server && server->IsListening())
            server->StopListening();
    }

    bool Start()
    {
        // Open connects to this member, so a test that starts the server by itself has to set it.
        port = test::FreePort();
        return server->StartListening(port);
    }

    int AddMessage(const QString& body)
    {
        FakeMailDropStore::Item item;
        item.dtReceived = QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200");
        item.toAddress = QStringLiteral("bob@tessel.domain");
        item.body = body;
        // Tests use this id to find the item in the store; the POP3 commands use the message
        // number within the session instead.
        return store.Add(item);
    }

    void Open(LoopClient& client)
    {
        ASSERT_TRUE(client.Connect(port));
        // The greeting has to be read here, or each later reply would be taken for the answer to
        // the command before. A failed ASSERT leaves this helper, not the test.
        const auto greeting = client.ReadLine();
        ASSERT_TRUE(greeting.has_value());
        ASSERT_TRUE(greeting->startsWith("+OK Tessel:Server POP3 service version ")) << greeting->toStdString();
    }

    // Reads one line, so it suits commands with a one-line reply; the rest of a longer reply would
    // be taken for the next answer. The substitute text makes a missing reply fail a comparison.
    static QByteArray Say(LoopClient& client, const QByteArray& line)
    {
        client.Send(line + "\r\n");
        return client.ReadLine().value_or("<no reply>");
    }

    // Afterwards the session holds bob's items, which are then at status 4 in the store.
    void Login(LoopClient& client)
    {
        Open(client);
        ASSERT_EQ(Say(client, "USER bob"), "+OK Prove your worthiness.");
        ASSERT_EQ(Say(client, "PASS secret"), "+OK Well howdy pilgrim.");
    }

    int CountLogs(qint32 type, const QString& source) const
    {
        return int(std::count_if(logs.begin(), logs.end(),
                                 [&](const LogLine& l) { return l.type == type && l.source == source; }));
    }
};

// A blocking loopback client on a bare descriptor with a small receive
// buffer, so that what it does not read backs up at the server; -1 on failure.
int RawClient(quint16 port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0)
        return -1;
    // Set before connecting, so that it already limits the window offered to the server.
    const int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(client);
        // The descriptor is closed on this path; on success the caller has to close it.
        return -1;
    }
    return client;
}

// Appends what has arrived; false once the server closed.
bool ReadAvailable(int client, QByteArray& into)
{
    char buffer[65536];
    for (;;) {
        // The socket itself blocks, so without MSG_DONTWAIT the call would wait for data. A result
        // of 0 is an orderly close, EAGAIN means nothing more for now, and any other error counts
        // as closed.
        const ssize_t got = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            into.append(buffer, got);
        else
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Tells reports of the class itself from those of its pool; the logging mode does not hold back
// the failure reports of the class.
const QString kClassSource = QStringLiteral("POP3 Server: (Drawbox Class)");
const QString kPoolSource = QStringLiteral("POP3 Server: (ServerHandler Class)");

TEST_F(DrawboxTest, AFreshObjectHasItsDefaultsAndCannotStartWithoutSlots)
{
    // A separate object, because SetUp has already changed the settings of the fixture's server.
    Drawbox fresh;
    EXPECT_TRUE(fresh.IsAlive());
    EXPECT_EQ(fresh.MaxConnections(), 0);
    EXPECT_EQ(fresh.MyDomain(), QString());
    EXPECT_FALSE(fresh.ForceDelete());
    EXPECT_EQ(fresh.LoggingMode(), 0);

    std::vector<LogLine> seen;
    QObject::connect(&fresh, &Drawbox::EventLog, &fresh,
                     [&](const QString&, qint32 type, const QString& source, const QString& message) {
                         seen.push_back({type, source, message});
                     });
    // The refusal comes from the limit of 0 connections, not from the port, and must leave exactly
    // one report.
    EXPECT_FALSE(fresh.StartListening(test::FreePort()));
    EXPECT_FALSE(fresh.IsListening());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, 3);
    EXPECT_EQ(seen[0].source, kClassSource);
}

TEST_F(DrawboxTest, PortsFromOneTo65535AreAccepted)
{
    // Cut to 16 bits, -1 would become 65535 and 100000 would become 34464, both usable ports, so
    // the check has to come before any narrowing.
    for (qint32 bad : {0, -1, 65536, 100000}) {
        logs.clear();
        EXPECT_FALSE(server->StartListening(bad)) << bad;
        ASSERT_EQ(logs.size(), 1u) << bad;
        EXPECT_EQ(logs[0].type, 3);
        EXPECT_EQ(logs[0].source, kClassSource);
    }
    // A port above 32767 works like any other.
    port = test::FreePort(40000);
    // Makes sure the case is really tested: in a signed 16-bit number such a port would be
    // negative.
    ASSERT_GT(port, 32767);
    ASSERT_TRUE(server->StartListening(port));
    LoopClient client;
    Open(client);
}

TEST_F(DrawboxTest, APortInUseIsReportedInEveryLoggingMode)
{
    QTcpServer holder;
    // Port 0 lets the system choose a free one, which the holder then keeps for the whole loop.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    for (qint16 mode : {0, 1, 2}) {
        logs.clear();
        server->SetLoggingMode(mode);
        EXPECT_FALSE(server->StartListening(holder.serverPort()));
        ASSERT_EQ(logs.size(), 1u) << mode;
        EXPECT_EQ(logs[0].type, 3);
        EXPECT_EQ(logs[0].source, kPoolSource);
        EXPECT_EQ(logs[0].message,
                  QStringLiteral("Cannot start POP3 server. Port number %1 is currently in use").arg(holder.serverPort()));
    }
}

TEST_F(DrawboxTest, StoppingWhatDoesNotListenIsAReportedFailure)
{
    EXPECT_FALSE(server->StopListening());
    EXPECT_EQ(CountLogs(3, kClassSource), 1);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(server->StopListening());
    EXPECT_FALSE(server->StopListening());
    // The logs are not cleared in between, so 2 also shows that the successful stop reported no
    // failure.
    EXPECT_EQ(CountLogs(3, kClassSource), 2);
}

TEST_F(DrawboxTest, LoggingModeFiltersThePoolAndSessionLines)
{
    struct Case {
        qint16 mode;
        bool failedLogin; // type 4
        bool listening;   // type 6
        bool commands;    // type 7
    };
    // Each mode up to 2 adds a type to the one before: 4, then 6, then 7. Mode 3 lets none of the
    // three through.
    const Case cases[] = {{0, true, false, false}, {1, true, true, false}, {2, true, true, true}, {3, false, false, false}};
    for (const Case& c : cases) {
        logs.clear();
        server->SetLoggingMode(c.mode);
        ASSERT_TRUE(Start());
        LoopClient client;
        Open(client);
        Say(client, "USER bob");
        Say(client, "PASS wrong");
        EXPECT_TRUE(client.WaitForClose());
        // Leaves time for lines that are logged after the client has seen the close.
        test::SpinFor(50);
        EXPECT_EQ(CountLogs(4, kPoolSource) == 1, c.failedLogin) << c.mode;
        EXPECT_EQ(CountLogs(6, kPoolSource) == 1, c.listening) << c.mode;
        EXPECT_EQ(CountLogs(7, kPoolSource) > 0, c.commands) << c.mode;
        // Nothing in this run fails in the class itself, so a line from any other source is an
        // error.
        for (const LogLine& l : logs)
            EXPECT_EQ(l.source, kPoolSource);
        // Stopped here so that the next round can start the server in its own mode.
        server->StopListening();
    }
    // The class's own failure reports pass in every mode.
    logs.clear();
    EXPECT_FALSE(server->StopListening());
    EXPECT_EQ(CountLogs(3, kClassSource), 1);
}

TEST_F(DrawboxTest, SettingsReachThePoolOnlyAtStart)
{
    server->SetMaxConnections(1);
    ASSERT_TRUE(Start());
    server->SetMaxConnections(3);
    LoopClient first, second;
    Open(first);
    // Open would not do: the connection itself succeeds, and the refusal arrives in place of the
    // greeting.
    ASSERT_TRUE(second.Connect(port));
    EXPECT_EQ(second.ReadLine(), "-ERR Too many connections; try again later.");
    EXPECT_TRUE(second.WaitForClose());

    server->StopListening();
    // The same port again, so Open still finds the server. Three clients fit now because the new
    // limit was taken over at this start.
    ASSERT_TRUE(server->StartListening(port));
    LoopClient a, b, c;
    Open(a);
    Open(b);
    Open(c);
}

TEST_F(DrawboxTest, CommandsSentTogetherAreAnsweredOneByOne)
{
    AddMessage(QStringLiteral("x"));
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    client.Send("USER bob\r\nPASS secret\r\nSTAT\r\nNOOP\r\n");
    EXPECT_EQ(client.ReadLine(), "+OK Prove your worthiness.");
    EXPECT_EQ(client.ReadLine(), "+OK Well howdy pilgrim.");
    // Only the count is compared, since the size also depends on the rendered headers.
    EXPECT_TRUE(client.ReadLine().value_or("").startsWith("+OK 1 "));
    EXPECT_EQ(client.ReadLine(), "+OK");
}

TEST_F(DrawboxTest, InputByteByByteGivesTheSameReplies)
{
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    // CR and LF arrive apart as well, so a line must be put together across reads. The reply names
    // the unknown command without its dot.
    for (const char ch : QByteArray("USER bob\r\nXYZ.\r\n\r\nCAPA\r\n")) {
        client.Send(QByteArray(1, ch));
        // The pause makes it likely that the server reads each byte on its own.
        test::SpinFor(2);
    }
    EXPECT_EQ(client.ReadLine(), "+OK Prove your worthiness.");
    EXPECT_EQ(client.ReadLine(), "-ERR Unknown command 'XYZ'.");
    EXPECT_EQ(client.ReadLine(), "+OK Capability list follows."); // the empty line got no reply
}

TEST_F(DrawboxTest, AnOverlongLineGetsOneReply)
{
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    // The line is already too long while its end is still to come. What follows up to the line end
    // belongs to it and must not cause a second error.
    client.Send(QByteArray(5000, 'A'));
    test::SpinFor(20);
    // The line end closes the overlong line and is no command of its own. NOOP is then judged
    // afresh, and refused because nobody has logged in.
    client.Send("\r\nNOOP\r\n");
    EXPECT_EQ(client.ReadLine(), "-ERR Line too long.");
    EXPECT_EQ(client.ReadLine(), "-ERR Command is not valid in this state.");
    // A megabyte without a line end does not take the server down.
    client.Send(QByteArray(1 << 20, 'B') + "\r\nCAPA\r\n");
    EXPECT_EQ(client.ReadLine(), "-ERR Line too long.");
    EXPECT_EQ(client.ReadLine(), "+OK Capability list follows.");
}

TEST_F(DrawboxTest, QuitWhoseDeletionFailsSendsOneReplyAndCloses)
{
    AddMessage(QStringLiteral("x"));
    ASSERT_TRUE(Start());
    LoopClient client;
    Login(client);
    ASSERT_EQ(Say(client, "DELE 1"), "+OK");
    // Set after DELE, so that login and marking still work and just the deletion at QUIT fails.
    store.failing << QStringLiteral("RemoveP3Items");
    EXPECT_EQ(Say(client, "QUIT"), "-ERR Error deleting flagged messages");
    EXPECT_TRUE(client.WaitForClose());
    // No second line, such as a sign-off, may follow the error.
    EXPECT_FALSE(client.ReadLine(100).has_value());
}

TEST_F(DrawboxTest, AQuitSentJustBeforeTheClientLeavesStillDeletes)
{
    const int id = AddMessage(QStringLiteral("x"));
    ASSERT_TRUE(Start());
    LoopClient client;
    Login(client);
    client.Send("DELE 1\r\nQUIT\r\n");
    // The server may learn of the close while both commands are still unread, and has to carry
    // them out all the same.
    client.Close();
    // There is no reply to wait for, so the test watches the store.
    ASSERT_TRUE(test::SpinUntil([&] { return !store.items.contains(id); }));
}

TEST_F(DrawboxTest, TimeIsUpAfterTenTicksWithoutAReply)
{
    const int id = AddMessage(QStringLiteral("x"));
    // Ten ticks of 30 ms are about 300 ms, far below the 5000 ms the test is ready to wait.
    server->SetSessionTimerInterval(30);
    ASSERT_TRUE(Start());
    LoopClient client;
    Login(client);
    EXPECT_EQ(store.items[id].status, 4);
    EXPECT_TRUE(client.WaitForClose(5000));
    EXPECT_FALSE(client.ReadLine(100).has_value()); // closed without a reply
    // The hold must end with the session, or no later session could lock the item.
    EXPECT_EQ(store.items[id].status, 0);
    EXPECT_TRUE(store.items[id].session.isEmpty());
}

TEST_F(DrawboxTest, DestroyingTheServerEndsSessionsAndReleasesTheirItems)
{
    const int id = AddMessage(QStringLiteral("x"));
    ASSERT_TRUE(Start());
    LoopClient client;
    Login(client);
    ASSERT_EQ(Say(client, "DELE 1"), "+OK");
    // Destroys the server without stopping it first; TearDown allows for the null pointer.
    server.reset();
    EXPECT_TRUE(client.WaitForClose());
    // DELE merely marks and QUIT deletes. A session that ends without QUIT gives the item back,
    // mark removed.
    ASSERT_TRUE(store.items.contains(id));
    EXPECT_EQ(store.items[id].status, 0);
    EXPECT_TRUE(store.items[id].session.isEmpty());
}

// A client that sends a pile of RETRs and reads nothing: the server stops
// taking its commands once replies back up instead of queueing every message
// in memory, and answers the rest, in order, as the client reads.
TEST_F(DrawboxTest, AClientThatDoesNotReadHoldsUpItsOwnCommandsNotTheServersMemory)
{
    // 1000 lines of 102 octets make 102,000 octets for each retrieval.
    AddMessage(QString(100, QLatin1Char('x')).append(QStringLiteral("\r\n")).repeated(1000));
    ASSERT_TRUE(Start());
    const int client = RawClient(port);
    ASSERT_GE(client, 0);
    constexpr int kRetrs = 400; // 40 MB of replies
    const QByteArray commands = "USER bob\r\nPASS secret\r\n" + QByteArray("RETR 1\r\n").repeated(kRetrs);
    // The commands come to 3223 bytes, so they can go out in one call before anything is read.
    ASSERT_EQ(::send(client, commands.constData(), size_t(commands.size()), 0), commands.size());

    // Each RETR fetches the item once, so this counts the commands the server has taken so far.
    const auto retrieved = [&] { return int(store.calls.filter(QStringLiteral("GetP3MailItem")).size()); };
    test::SpinFor(500);
    // Some replies fit into the socket buffers, so the count is not near zero; half leaves ample
    // room for that.
    EXPECT_LT(retrieved(), kRetrs / 2) << "commands are taken only as fast as the client reads";
    EXPECT_FALSE(store.calls.isEmpty());

    QByteArray received;
    const QByteArray ending = "\r\n.\r\n";
    int answered = 0;
    ASSERT_TRUE(test::SpinUntil(
        [&] {
            ReadAvailable(client, received);
            // Counts a reply at its closing dot line and drops the text up to there. An ending
            // split between two reads stays in the buffer and is found next time.
            for (qsizetype at; (at = received.indexOf(ending)) >= 0; received.remove(0, at + ending.size()))
                ++answered;
            return answered == kRetrs;
        },
        60000))
        << answered << " of " << kRetrs << " answered";
    EXPECT_EQ(retrieved(), kRetrs);
    ::close(client);
}

// A client that sends its commands and half-closes at once (as a script
// piping into a socket does) gets every reply before the server closes.
TEST_F(DrawboxTest, AClientThatHalfClosesAfterItsCommandsGetsEveryReply)
{
    // More than the kernel holds for a client that reads nothing yet.
    const QString body = QString(1000, QLatin1Char('x')).append(QStringLiteral("\r\n")).repeated(1000);
    // One message is 1,002,000 octets, so the six replies come to about 6 MB.
    AddMessage(body);
    ASSERT_TRUE(Start());
    const int client = RawClient(port);
    ASSERT_GE(client, 0);
    constexpr int kRetrs = 6;
    const QByteArray commands = "USER bob\r\nPASS secret\r\n" + QByteArray("RETR 1\r\n").repeated(kRetrs) + "QUIT\r\n";
    ASSERT_EQ(::send(client, commands.constData(), size_t(commands.size()), 0), commands.size());
    // Closes the sending direction alone: the server sees the end of input while the client can
    // still read.
    ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
    // Lets the server meet the end of input while replies are still waiting to be sent.
    test::SpinFor(200);

    QByteArray received;
    ASSERT_TRUE(test::SpinUntil([&] { return !ReadAvailable(client, received); }))
        << "the server closes once all is sent";
    // Counts whole bodies, so a message cut short by an early close would be missing.
    EXPECT_EQ(received.count(body.toLatin1()), kRetrs) << "every message whole; received " << received.size();
    EXPECT_TRUE(received.endsWith("\r\n.\r\n" + Pop3Dialogue::SignOff().toLatin1() + "\r\n"));
    ::close(client);
}

TEST_F(DrawboxTest, AFailedLoginIsAnsweredAfterAPauseThatHoldsUpNoOtherSession)
{
    ASSERT_TRUE(Start());
    LoopClient guesser, other;
    Open(guesser);
    Open(other);
    ASSERT_EQ(Say(guesser, "USER bob"), "+OK Prove your worthiness.");
    // Started before the wrong password goes out, so the time covers the whole pause.
    QElapsedTimer clock;
    clock.start();
    guesser.Send("PASS wrong\r\n");
    // Meanwhile the other client is served at once.
    EXPECT_EQ(Say(other, "USER bob"), "+OK Prove your worthiness.");
    EXPECT_EQ(Say(other, "PASS secret"), "+OK Well howdy pilgrim.");
    // A session held up by the pause would be served only after it.
    EXPECT_LT(clock.elapsed(), Pop3Session::kFailedLoginPause);
    EXPECT_EQ(guesser.ReadLine(), "-ERR Logon failure: unknown username or bad password.");
    // The bound is below the full pause because a timer may fire a little early.
    EXPECT_GE(clock.elapsed(), Pop3Session::kFailedLoginPause * 3 / 4);
    EXPECT_TRUE(guesser.WaitForClose());
    const bool logged = std::any_of(logs.begin(), logs.end(), [](const LogLine& l) {
        return l.type == 4 && l.message == QStringLiteral("Authentication of POP3 user 'bob' failed; client 127.0.0.1");
    });
    EXPECT_TRUE(logged);
}

TEST_F(DrawboxTest, OnlyClientsOnTheAcceptedAddressListAreServed)
{
    // The pattern is a range reserved for documentation, which a loopback client cannot match.
    server->SetAcceptAddresses(QStringLiteral("192.0.2.*"));
    ASSERT_TRUE(Start());
    LoopClient refused;
    // Connecting still works; the refusal shows as a close without any greeting.
    ASSERT_TRUE(refused.Connect(port));
    EXPECT_TRUE(refused.WaitForClose());
    EXPECT_FALSE(refused.ReadLine(100).has_value());
    server->StopListening();

    // Entries are separated by semicolons and one match is enough. The list is changed between
    // stop and start.
    server->SetAcceptAddresses(QStringLiteral("192.0.2.*;127.0.0.1"));
    ASSERT_TRUE(Start());
    LoopClient accepted;
    Open(accepted);
}

} // namespace
} // namespace tessel
