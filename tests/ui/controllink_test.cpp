/*
 * Checks LineFramer, which cuts a byte stream into lines, and ControlLinkClient, which carries
 * such lines over a loopback TCP link. The framer tests feed bytes directly. The link tests pair a
 * client with a FakeRouter in the test's own thread, so the Router accepts and reads only while
 * waitUntil or processEvents runs the event loop. The client takes its port from a callable,
 * reports through a callback whether a line went out, and passes on incoming lines by signal.
 * Tests that send from the Router first wait for both ends, since FakeRouter drops bytes while it
 * has no client.
 */
#include "ui/support/fakerouter.h"
#include "ui/support/guienv.h"
#include "ui/controllink.h"
#include "ui/lineframer.h"

#include "loopclient.h"

#include <QTest>
#include <gtest/gtest.h>

using tessel::test::FakeRouter;
using tessel::test::waitUntil;
using tessel::ui::ControlLinkClient;
using tessel::ui::LineFramer;

namespace {

// Feeds the stream whole and then one byte at a time: both must give the same lines.
QList<QString> feedWhole(const QByteArray& stream, qsizetype cap = LineFramer::kDefaultMaxLine)
{
    // Only finished lines come back: a tail without a line feed stays in the framer, so "a\nb\nc"
    // gives "a" and "b".
    LineFramer framer(cap);
    return framer.feed(stream);
}

QList<QString> feedBytewise(const QByteArray& stream, qsizetype cap = LineFramer::kDefaultMaxLine)
{
    // One framer lives across the whole loop, because the unfinished line has to carry over from
    // one byte to the next.
    LineFramer framer(cap);
    QList<QString> lines;
    for (char byte : stream)
        lines += framer.feed(QByteArray(1, byte));
    return lines;
}

struct FramingCase {
    const char* name;
    QByteArray stream;
    QList<QString> lines;
};

TEST(LineFramer, CutsLinesTheSameWholeOrByteByByte)
{
    // In the bytewise run the two bytes of a UTF-8 letter arrive in separate feeds, so decoding
    // has to wait for more than one read. The binary case gives its length, 5, because a
    // QByteArray made from a plain string would stop at the zero byte after "a".
    const FramingCase cases[] = {
        {"one line", "RESPONSE:Service1Status:1\n", {"RESPONSE:Service1Status:1"}},
        {"two lines and a tail", "a\nb\nc", {"a", "b"}},
        {"carriage return kept", "RESPONSE:Service1Status:1\r\n", {"RESPONSE:Service1Status:1\r"}},
        {"empty lines", "\n\nx\n", {"", "", "x"}},
        {"no line feed", "waiting", {}},
        {"UTF-8 split across reads", QByteArray("gr\xc3\xbc\xc3\x9f\n"), {QString::fromUtf8("gr\xc3\xbc\xc3\x9f")}},
        {"binary bytes", QByteArray("a\0b\x01\n", 5), {QString::fromUtf8(QByteArray("a\0b\x01", 4))}},
    };
    for (const FramingCase& c : cases) {
        EXPECT_EQ(feedWhole(c.stream), c.lines) << c.name;
        EXPECT_EQ(feedBytewise(c.stream), c.lines) << c.name;
    }
}

TEST(LineFramer, CutsAnOverlongLineAtTheCapAndDropsItsRest)
{
    // With a cap of 16, the first 16 of the 40 x come out as a line, the other 24 are dropped up
    // to the line feed, and "next" is cut as usual.
    const QByteArray stream = QByteArray(40, 'x') + "\nnext\n";
    const QList<QString> expected = {QString(16, 'x'), QStringLiteral("next")};
    EXPECT_EQ(feedWhole(stream, 16), expected);
    EXPECT_EQ(feedBytewise(stream, 16), expected);

    // No line feed arrives in these 1,048,576 bytes, so only the cap bounds what the framer holds.
    LineFramer framer(16);
    framer.feed(QByteArray(1 << 20, 'y')); // a peer that never ends its line
    EXPECT_LE(framer.pendingSize(), 16);
}

TEST(LineFramer, ResetForgetsAPartialLine)
{
    LineFramer framer;
    // Without the reset, the second feed would return "half a line".
    framer.feed("half a li");
    framer.reset();
    EXPECT_EQ(framer.feed("ne\n"), QList<QString>{QStringLiteral("ne")});
}

TEST(LineSafe, FieldsCarryNoLineBreaks)
{
    // CR and LF each turn into one space, hence two spaces after the first "a". Text inside a
    // field thus cannot begin a command line of its own.
    EXPECT_EQ(tessel::ui::lineSafe(QStringLiteral("a\r\nCONTROL:SHUTDOWN\nb")), QStringLiteral("a  CONTROL:SHUTDOWN b"));
}

class ControlLinkTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the private home is in place before the
    // body creates a client and goes away after the body's objects.
    tessel::test::GuiHome home;
};

TEST_F(ControlLinkTest, ConnectsOnFirstSendAndSendsWaitingLinesInOrder)
{
    FakeRouter router;
    ControlLinkClient client([&] { return router.port(); });
    QList<bool> results;
    client.sendLine(QStringLiteral("CONTROL:Ping"), [&](bool sent) { results.append(sent); });
    client.sendLine(QStringLiteral("CONTROL:QueryService2"), [&](bool sent) { results.append(sent); });
    // The event loop has not run since the first sendLine, so both lines are still waiting here.
    EXPECT_EQ(client.state(), ControlLinkClient::State::Connecting);
    ASSERT_TRUE(waitUntil([&] { return router.lines().size() == 2; }));
    EXPECT_EQ(router.lines(), (QStringList{"CONTROL:Ping", "CONTROL:QueryService2"}));
    // Checked without another wait: both callbacks must have run by the time the Router has read
    // the lines.
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(router.connections(), 1); // one connect for both lines
}

// The Manager's Shutdown and the Console's exit close the link right after
// their last line: that line still reaches the Router.
TEST_F(ControlLinkTest, ALineSentJustBeforeTheCloseStillGoesOut)
{
    FakeRouter router;
    ControlLinkClient client([&] { return router.port(); });
    client.connectToRouter();
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && router.hasClient(); }));
    QList<bool> results;
    client.sendLine(QStringLiteral("CONTROL:Shutdown"), [&](bool sent) { results.append(sent); });
    client.close();
    // The state is Closed at once, though the Router has yet to read the line. close() must let
    // written bytes drain; aborting the socket could discard them.
    EXPECT_EQ(client.state(), ControlLinkClient::State::Closed);
    ASSERT_TRUE(waitUntil([&] { return !router.lines().isEmpty(); })) << "the line was lost";
    EXPECT_EQ(router.lines(), QStringList{"CONTROL:Shutdown"});
    EXPECT_EQ(results, QList<bool>{true});
}

TEST_F(ControlLinkTest, DeliversRepliesSplitAndMergedAcrossReads)
{
    FakeRouter router;
    ControlLinkClient client([&] { return router.port(); });
    QStringList received;
    QObject::connect(&client, &ControlLinkClient::lineReceived, [&](const QString& line) { received.append(line); });
    client.connectToRouter();
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && router.hasClient(); }));
    router.send("RESPONSE:Serv");
    // Gives the client a chance to read the first piece alone. The second piece ends line one,
    // holds line two whole and opens line three, which the third piece ends.
    QCoreApplication::processEvents();
    router.send("ice1Status:1\nRESPONSE:Service2Status:0\nRESP");
    router.send("ONSE:Service3Status\n");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (QStringList{"RESPONSE:Service1Status:1", "RESPONSE:Service2Status:0",
                                     "RESPONSE:Service3Status"}));
}

TEST_F(ControlLinkTest, WaitingLinesFailTogetherWhenNoRouterListens)
{
    const quint16 port = tessel::test::FreePort(); // nothing listens there, and no other test will: every connect is refused
    ASSERT_NE(port, 0);

    ControlLinkClient client([port] { return port; });
    client.setConnectTimeout(300);
    int failed = 0;
    int timedOut = 0;
    QObject::connect(&client, &ControlLinkClient::connectTimedOut, [&] { ++timedOut; });
    // Each callback that gets false adds one, so 3 means each waiting line was told of the
    // failure, while connectTimedOut fires once for the attempt they share.
    for (int i = 0; i < 3; ++i)
        client.sendLine(QStringLiteral("CONTROL:Ping"), [&](bool sent) { failed += sent ? 0 : 1; });
    EXPECT_EQ(failed, 0); // nothing fails before the time-out
    ASSERT_TRUE(waitUntil([&] { return failed == 3; }, 10000));
    EXPECT_EQ(timedOut, 1);
    EXPECT_EQ(client.state(), ControlLinkClient::State::Closed);
}

TEST_F(ControlLinkTest, PortThatIsNotANumberNeverConnectsAndIsReadAgain)
{
    FakeRouter router;
    int reads = 0;
    // Port 0 stands for a setting that holds no number.
    quint16 given = 0;
    ControlLinkClient client([&] {
        ++reads;
        return given;
    });
    client.setConnectTimeout(200);
    // Starts as true, so the wait below can end only when the callback reports false.
    bool result = true;
    client.sendLine(QStringLiteral("CONTROL:Ping"), [&](bool sent) { result = sent; });
    ASSERT_TRUE(waitUntil([&] { return !result; }, 10000));
    EXPECT_EQ(router.connections(), 0);
    given = router.port(); // the setting is mended
    client.sendLine(QStringLiteral("CONTROL:Ping"), [&](bool sent) { result = sent; });
    ASSERT_TRUE(waitUntil([&] { return router.lines().size() == 1; }));
    // One read for each of the two sends: the first attempt does not read the port again while it
    // waits, and the second does not reuse the old 0.
    EXPECT_EQ(reads, 2);
}

TEST_F(ControlLinkTest, RouterClosingMidLineDropsThePartAndReportsTheClose)
{
    FakeRouter router;
    ControlLinkClient client([&] { return router.port(); });
    QStringList received;
    int closes = 0;
    QObject::connect(&client, &ControlLinkClient::lineReceived, [&](const QString& line) { received.append(line); });
    QObject::connect(&client, &ControlLinkClient::disconnected, [&](bool byPeer) { closes += byPeer ? 1 : 0; });
    client.connectToRouter();
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && router.hasClient(); }));
    router.send("complete\nhalf a li");
    // Waiting for "complete" makes sure data has arrived before dropClient aborts the connection,
    // which may discard bytes still under way.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    router.dropClient();
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(client.state(), ControlLinkClient::State::Closed);

    // The next connect starts clean: the old half line is not joined to new text.
    client.connectToRouter();
    // dropClient cleared the Router's client, so hasClient() holds again only once the new
    // connection has been accepted.
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && router.hasClient(); }));
    router.send("ne\n");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last(), QStringLiteral("ne"));
}

TEST_F(ControlLinkTest, OneConnectInFlightAtATime)
{
    FakeRouter router;
    ControlLinkClient client([&] { return router.port(); });
    client.connectToRouter();
    client.connectToRouter();
    client.sendLine(QStringLiteral("CONTROL:Ping"));
    ASSERT_TRUE(waitUntil([&] { return router.lines().size() == 1; }));
    // Leaves time for a second connection, if one was opened, to show up in the count.
    QTest::qWait(100);
    EXPECT_EQ(router.connections(), 1);
}

TEST_F(ControlLinkTest, OverlongLineFromTheRouterDoesNotStopTheLink)
{
    FakeRouter router;
    ControlLinkClient client([&] { return router.port(); });
    QStringList received;
    QObject::connect(&client, &ControlLinkClient::lineReceived, [&](const QString& line) { received.append(line); });
    client.connectToRouter();
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && router.hasClient(); }));
    router.send(QByteArray(200000, 'z') + "\nafter\n");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    // The capped part counts as one received line and the rest is dropped, so "after" comes second
    // and not third.
    EXPECT_EQ(received[0].size(), LineFramer::kDefaultMaxLine);
    EXPECT_EQ(received[1], QStringLiteral("after"));
}

} // namespace
