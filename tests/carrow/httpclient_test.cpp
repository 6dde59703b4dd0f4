// The gateway client's HTTP/1.1: answer framings, persistent connections, and
// a gateway that closes its end.
#include "carrow/gatewayclient.h"
#include "carrow/httpanswer.h"
#include "loopclient.h"
#include "scriptedgateway.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using carrow::HttpAnswer;
using State = HttpAnswer::State;

// One row of the table: the bytes a peer sends and what reading them must lead to. `status`,
// `body`, `keepAlive` and `left` are compared for rows that end in `Done`; for the others `state`
// alone decides, so the remaining values there are mere fillers.
struct Framing {
    const char* name;
    QByteArray bytes;
    bool closeAfter; // the peer closes after the bytes
    State state;
    int status;
    QByteArray body;
    bool keepAlive;
    QByteArray left = {}; // what follows the answer
};

// Sizes in chunk lines are hexadecimal: `A` announces 10 bytes, `32` announces 50 and `40`
// announces 64. Two chunks of `32` thus make exactly the 100 bytes allowed, while two of `40` make
// 128 and must end in `TooLong`. Where a length stands beside a chunked coding, the coding decides
// the body and the connection is not kept.
const Framing kFramings[] = {
    {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Done, 200, "hello", true},
    {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::Done, 200, "", true},
    {"a repeated equal length", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nab", false, State::Done, 200, "ab",
     true},
    {"chunked, extensions and trailer",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
     false, State::Done, 200, "abc0123456789", true},
    {"to the close", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<a/>", true, State::Done, 200, "<a/>", false},
    {"interim answers skipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     false, State::Done, 200, "ok", true},
    {"bare LF lines and a folded field", "HTTP/1.1 200 OK\nX-A: 1\n  more\nContent-Length: 2\n\nok", false,
     State::Done, 200, "ok", true},
    {"connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false, State::Done,
     200, "x", false},
    {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, State::Done, 200, "x", false},
    {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx", false,
     State::Done, 200, "x", true},
    {"a coding beside a length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
     false, State::Done, 200, "x", false},
    {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Done, 204, "", true},
    {"an error status", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", false, State::Done, 503, "busy", true},
    {"bytes after the answer stay", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1", false, State::Done, 200,
     "x", true, "HTTP/1.1"},
    {"lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nab", false, State::Malformed, 200, "",
     false},
    {"lengths that differ in their digits only", "HTTP/1.1 200 OK\r\nContent-Length: 2, 02\r\n\r\nab", false,
     State::Malformed, 200, "", false},
    {"names and tokens in any case",
     "HTTP/1.0 200 OK\r\nCONNECTION: Upgrade, Keep-Alive\r\ncontent-LENGTH: 1\r\n\r\nx", false, State::Done, 200,
     "x", true},
    {"a length folded onto two lines", "HTTP/1.1 200 OK\r\nContent-Length: 2,\r\n\t2\r\n\r\nab", false, State::Done,
     200, "ab", true},
    {"chunked after another coding",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", false, State::Done, 200, "x",
     true},
    {"a coding after chunked runs to the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\nab",
     true, State::Done, 200, "ab", false},
    {"a folded line before any field", "HTTP/1.1 200 OK\r\n  x\r\nContent-Length: 1\r\n\r\nx", false,
     State::Malformed, 200, "", false},
    {"a blank before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nx", false, State::Malformed, 200,
     "", false},
    {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Malformed, 200, "",
     false},
    {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Malformed, 200,
     "", false},
    {"not HTTP", "SMTP 220 hello\r\n\r\n", false, State::Malformed, 0, "", false},
    {"cut short by the close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, State::Malformed, 200, "",
     false},
    {"a chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
     State::Malformed, 200, "", false},
    // The limit is 100 bytes: an answer of exactly that is taken, one byte more is cut.
    {"a length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'a'), false,
     State::Done, 200, QByteArray(100, 'a'), true},
    {"chunks up to the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n32\r\n" + QByteArray(50, 'a') +
     "\r\n32\r\n" + QByteArray(50, 'b') + "\r\n0\r\n\r\n", false, State::Done, 200,
     QByteArray(50, 'a') + QByteArray(50, 'b'), true},
    {"a body to the close at the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(100, 'x'), true, State::Done, 200,
     QByteArray(100, 'x'), false},
    {"an announced length beyond the limit", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", false, State::TooLong,
     200, "", false},
    {"chunks beyond the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + QByteArray(64, 'a') +
     "\r\n40\r\n" + QByteArray(64, 'b') + "\r\n0\r\n\r\n", false, State::TooLong, 200, "", false},
    {"a body to the close beyond the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(101, 'x'), true, State::TooLong,
     200, "", false},
};

// Each framing read whole, and again a byte at a time.
TEST(HttpAnswerTest, AnswersAreFramedAsTheyAnnounce)
{
    for (const Framing& f : kFramings) {
        // The second pass puts every possible break between two reads to the test: inside the
        // status line, between CR and LF, within a chunk size. Both passes must reach the same
        // result.
        for (const bool byteWise : {false, true}) {
            const std::string name = std::string(f.name) + (byteWise ? " (a byte at a time)" : "");
            HttpAnswer answer(100);
            QByteArray input;
            // `input` gathers what has arrived, and `feed` takes off what it has used. The loop
            // ends as soon as the state is no longer `Reading`, so a byte-wise pass never hands
            // over what follows a finished answer. Read whole, there is just one round, since
            // `count` is the full size.
            for (qsizetype at = 0; at < f.bytes.size() && answer.state() == State::Reading;) {
                const qsizetype count = byteWise ? 1 : f.bytes.size();
                input += f.bytes.mid(at, count);
                at += count;
                answer.feed(input);
            }
            // Without a length or a final chunk, the close is what ends the body, so `Done` can
            // come only from this call. For an answer cut short, the same call has to give
            // `Malformed`.
            if (f.closeAfter)
                answer.closed();
            // A wrong state ends the whole test here, as the values read below would mean nothing;
            // differences in those values are merely noted and the loop goes on.
            ASSERT_EQ(answer.state(), f.state) << name << ": " << answer.why().toStdString();
            if (f.state != State::Done)
                continue;
            EXPECT_EQ(answer.status(), f.status) << name;
            EXPECT_EQ(answer.body(), f.body) << name;
            EXPECT_EQ(answer.keepAlive(), f.keepAlive) << name;
            // Only the whole read can leave bytes over. With `xHTTP/1.1` after the head, the
            // byte-wise pass stops at `x`, and the `HTTP/1.1` behind it was never added to
            // `input`.
            if (!byteWise) {
                EXPECT_EQ(input, f.left) << name;
            }
        }
    }
}

TEST(HttpAnswerTest, AnAnswerNotYetWholeIsStillReadingAndAnEmptyCloseIsNoAnswer)
{
    HttpAnswer waiting(100);
    QByteArray input = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab";
    // Two of the three announced bytes are there, so the answer can be neither finished nor wrong
    // yet.
    EXPECT_EQ(waiting.feed(input), State::Reading);
    EXPECT_TRUE(waiting.started());

    // Nothing was fed before the close. `started()` tells this case from an answer that broke off,
    // and the reason is worded differently too.
    HttpAnswer none(100);
    EXPECT_EQ(none.closed(), State::Malformed);
    EXPECT_FALSE(none.started());
    EXPECT_EQ(none.why(), "the gateway closed the connection without an answer");
}

// Numbers the bodies so that each differs: `bodies(2)` gives `<m>0</m>` and `<m>1</m>`. A count of
// 0 gives an empty list.
std::vector<QByteArray> bodies(int count)
{
    std::vector<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out.push_back("<m>" + QByteArray::number(i) + "</m>");
    return out;
}

// The event loop runs for a moment: what the peer did is seen.
void settle()
{
    // The gateway lives in this thread, so its sockets are served only while an event loop runs
    // here. The timer ends the loop after 50 ms, whether or not anything happened.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(GatewayClientTest, ARequestIsWellFormedHttp11)
{
    ScriptedGateway gateway;
    carrow::GatewayClient client;
    // The arguments after the bodies are how many requests may be in flight at once and the time
    // limit in milliseconds.
    const std::vector<carrow::PostResult> results =
        client.PostAll(gateway.url(QStringLiteral("/x/gw?a=1&b=%C3%A9")), {"<m>\xc3\xa9</m>"}, 1, 5000);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok) << results[0].why.toStdString();
    EXPECT_EQ(results[0].answer, "ok");
    ASSERT_EQ(gateway.requests.size(), 1);
    // The request is compared byte for byte, so the order of the header fields counts as well. The
    // port is chosen at run time and has to be put in. The length is 9 because bytes are counted,
    // not characters: 3 for `<m>`, 2 for the accented letter in UTF-8 and 4 for `</m>`. The
    // escapes in the query must arrive as they were given.
    const QByteArray expected = "POST /x/gw?a=1&b=%C3%A9 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                QByteArray::number(gateway.url().port()) +
                                "\r\nContent-Type: text/xml\r\nAccept-Encoding: identity\r\nContent-Length: 9\r\n\r\n"
                                "<m>\xc3\xa9</m>";
    EXPECT_EQ(gateway.requests[0], expected);
}

// Persistent connections carry one request after another, from run to run;
// an answer that ends the connection makes the next request open another.
TEST(GatewayClientTest, ConnectionsAreKeptAsTheAnswersAllow)
{
    ScriptedGateway gateway;
    carrow::GatewayClient client;
    // The same client serves both runs, so the second can take up the connections the first left
    // idle. Two runs of 6 bodies make 12 requests over 2 connections.
    for (int run = 0; run < 2; ++run) {
        for (const carrow::PostResult& result : client.PostAll(gateway.url(), bodies(6), 2, 5000))
            EXPECT_TRUE(result.ok) << result.why.toStdString();
    }
    EXPECT_EQ(gateway.requests.size(), 12);
    EXPECT_EQ(gateway.connections, 2) << "two in flight, each kept";
    EXPECT_EQ(client.IdleConnections(), 2);

    // Three ways for a connection to end: the header says so while the gateway leaves its socket
    // open, the close itself ends the body, or a complete chunked answer that would allow reuse is
    // followed by a close.
    const struct {
        const char* name;
        ScriptedGateway::Reply reply;
    } ending[] = {
        {"Connection: close", {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"}},
        {"an answer to the close", {"HTTP/1.1 200 OK\r\n\r\nok", true}},
        {"chunked, then closed", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true}},
    };
    for (const auto& e : ending) {
        // A new gateway each time starts its counts at zero. It listens on another port than
        // `gateway`, so the idle connections the client still holds cannot serve it.
        ScriptedGateway closing;
        // Set as the standing reply, not scripted, so that all three requests get it.
        closing.standing = e.reply;
        const std::vector<carrow::PostResult> results = client.PostAll(closing.url(), bodies(3), 1, 5000);
        for (const carrow::PostResult& result : results) {
            EXPECT_TRUE(result.ok) << e.name << ": " << result.why.toStdString();
            EXPECT_EQ(result.answer, "ok") << e.name;
        }
        // One request at a time and no reuse makes one connection per request. The matching number
        // of requests shows that none was repeated on the way.
        EXPECT_EQ(closing.connections, 3) << e.name;
        EXPECT_EQ(closing.requests.size(), 3) << e.name;
    }
}

// An idle connection the gateway closed is not used; a request whose
// connection the gateway closes without a whole answer is not sent again,
// and may have been taken.
TEST(GatewayClientTest, AGatewayThatClosesGetsEachRequestOnceAtMost)
{
    ScriptedGateway gateway;
    carrow::GatewayClient client;
    ASSERT_TRUE(client.PostAll(gateway.url(), bodies(1), 1, 5000).at(0).ok);
    // No event loop runs between this close and the next `PostAll`, so the client has to find out
    // by itself that its idle connection is gone.
    gateway.closeAll();
    std::vector<carrow::PostResult> results = client.PostAll(gateway.url(), bodies(1), 1, 5000);
    EXPECT_TRUE(results.at(0).ok) << results[0].why.toStdString();
    // The closed connection and one new one. Two requests in all mean the second was sent once, on
    // the new connection.
    EXPECT_EQ(gateway.connections, 2);
    EXPECT_EQ(gateway.requests.size(), 2);

    // In each case the gateway has read the whole request before it closes. The reason depends on
    // whether any part of an answer came first.
    const struct {
        const char* name;
        ScriptedGateway::Reply reply;
        const char* why;
    } cuts[] = {
        {"closed unanswered", {"", true}, "the gateway closed the connection without an answer"},
        {"closed mid-head", {"HTTP/1.1 200 OK\r\nContent-Le", true},
         "the gateway closed the connection before its answer was whole"},
        {"closed mid-body", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nok", true},
         "the gateway closed the connection before its answer was whole"},
    };
    for (const auto& cut : cuts) {
        // The gateway is shared by all the cuts, so its record is emptied to let the count below
        // stand for this one alone.
        gateway.requests.clear();
        // Just one scripted reply: the first request is cut off, the second finds the script empty
        // and gets the standing 200.
        gateway.script = {cut.reply};
        settle();
        results = client.PostAll(gateway.url(), bodies(2), 1, 5000);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_FALSE(results[0].ok) << cut.name;
        // The gateway may have acted on the request, so the client must not report it as surely
        // refused.
        EXPECT_TRUE(results[0].outcomeUnknown) << cut.name;
        EXPECT_EQ(results[0].why, cut.why) << cut.name;
        // A cut connection costs only the request it carried; the next one still goes through.
        EXPECT_TRUE(results[1].ok) << cut.name << ": " << results[1].why.toStdString();
        EXPECT_EQ(gateway.requests.size(), 2) << cut.name << ": nothing is sent twice";
    }
}

TEST(GatewayClientTest, RefusalsAndTimeOutsAreToldApart)
{
    ScriptedGateway gateway;
    // With one request in flight at a time, the replies meet the bodies in order. The third is
    // empty and leaves the connection open, so nothing but the time limit can end the wait.
    gateway.script = {{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
                      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nok"},
                      {""}};
    carrow::GatewayClient client;
    // The limit of 300 ms is short because the last request has to wait it out in full.
    const std::vector<carrow::PostResult> results = client.PostAll(gateway.url(), bodies(3), 1, 300);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].ok);
    // A complete answer with an error status settles the matter: the request failed, and the
    // caller knows it.
    EXPECT_FALSE(results[0].outcomeUnknown) << "refused";
    EXPECT_EQ(results[0].why, "the gateway answered HTTP 500 Internal Server Error");
    EXPECT_FALSE(results[1].ok);
    // Lengths 1 and 2 in separate fields contradict each other, just as `2, 3` in a single field
    // does in the table above.
    EXPECT_TRUE(results[1].outcomeUnknown) << "an answer came, but not one that can be read";
    EXPECT_EQ(results[1].why, "the gateway's answer has an invalid Content-Length");
    EXPECT_FALSE(results[2].ok);
    EXPECT_TRUE(results[2].outcomeUnknown);
    EXPECT_EQ(results[2].why, "no answer within 300 ms");
    EXPECT_EQ(gateway.requests.size(), 3);

    // Nothing listens: nothing was sent.
    const quint16 closed = FreePort(); // nothing listens there, and no other test will
    ASSERT_NE(closed, 0);
    const QUrl nobody(QStringLiteral("http://127.0.0.1:%1/gw").arg(closed));
    const carrow::PostResult refused = client.PostAll(nobody, bodies(1), 1, 5000).at(0);
    EXPECT_FALSE(refused.ok);
    // No connection came about, so the request cannot have been taken, unlike the time-out above.
    EXPECT_FALSE(refused.outcomeUnknown);
    // Some reason must be given, but its wording is left open.
    EXPECT_FALSE(refused.why.isEmpty());
}

} // namespace
} // namespace tessel::test
