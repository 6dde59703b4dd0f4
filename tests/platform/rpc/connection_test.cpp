// Requests sent without waiting over a link between two Connections on one
// thread: what their completions get back, and when they give up.
#include "platform/rpc/connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace tessel::rpc;

namespace {

struct LinkPair {
    LinkPair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        server = std::make_unique<Connection>(fds[0], QByteArray());
        client = std::make_unique<Connection>(fds[1], QByteArray());
    }
    std::unique_ptr<Connection> server;
    std::unique_ptr<Connection> client;
};

// Runs the event loop until DONE or a generous deadline.
bool runUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(15000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

} // namespace

// A link whose far end is a bare socket: the test writes frames to it and
// reads back exactly what the Connection sent.
struct RawPeer {
    RawPeer()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        raw = fds[0];
        link = std::make_unique<Connection>(fds[1], QByteArray());
    }
    ~RawPeer()
    {
        link.reset();
        if (raw >= 0)
            ::close(raw);
    }
    void send(FrameKind kind, qint64 id, const QString& name, bool replyWanted = true)
    {
        Frame f;
        f.kind = kind;
        f.id = id;
        f.name = name;
        f.args = {id};
        f.replyWanted = replyWanted;
        const QByteArray bytes = encodeFrame(f);
        ASSERT_EQ(::write(raw, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    // The ids of the frames the Connection has sent so far.
    QList<qint64> repliesRead()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(raw, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                break;
            decoder.feed(QByteArrayView(buffer, n));
        }
        QList<qint64> ids;
        Frame f;
        while (decoder.next(&f) == FrameDecoder::Status::Ready)
            ids.append(f.id);
        return ids;
    }
    int raw = -1;
    std::unique_ptr<Connection> link;
    FrameDecoder decoder;
};

TEST(RpcConnection, NoticesAreHandledInOrderWithTheOtherRequestsAndGetNoReply)
{
    RawPeer peer;
    QList<qint64> handled;
    peer.link->setRequestHandler([&](Connection::Dispatch& d) { handled << d.request.id; });
    peer.send(FrameKind::Event, 1, QStringLiteral("Note"), false);
    peer.send(FrameKind::Event, 2, QStringLiteral("Event"));
    peer.send(FrameKind::Event, 3, QStringLiteral("Note"), false);
    peer.send(FrameKind::Call, 4, QStringLiteral("Call"));
    peer.send(FrameKind::Event, 5, QStringLiteral("Note"), false);
    ASSERT_TRUE(runUntil([&] { return handled.size() == 5; }));
    EXPECT_EQ(handled, (QList<qint64>{1, 2, 3, 4, 5}));
    // The replies leave from the event loop, in order: once the reply of a
    // call sent behind the notices is read, any reply to them is read too.
    peer.send(FrameKind::Call, 6, QStringLiteral("Call"));
    QList<qint64> replies;
    ASSERT_TRUE(runUntil([&] {
        replies += peer.repliesRead();
        return replies.contains(6);
    })) << replies.size();
    EXPECT_EQ(replies, (QList<qint64>{2, 4, 6}));
}

TEST(RpcConnection, NoticesLeaveNothingAwaitedAtTheSenderAndCallsStillGetTheirReplies)
{
    LinkPair link;
    QList<qint64> notes;
    link.client->setRequestHandler([&](Connection::Dispatch& d) {
        if (d.request.name == QLatin1String("Note"))
            notes << d.request.args.at(0).toInteger();
        else
            d.reply.result = qint64(notes.size());
    });
    QList<qint64> sent;
    for (qint64 i = 0; i < 200; ++i) {
        ASSERT_TRUE(link.server->sendNotice(QStringLiteral("Note"), {i}));
        sent << i;
    }
    EXPECT_EQ(link.server->repliesAwaited(), 0);
    const Connection::Outcome o = link.server->request(FrameKind::Call, QStringLiteral("Count"), {}, 15000);
    ASSERT_EQ(o.status, Connection::Outcome::Status::Answered);
    EXPECT_EQ(o.result.toInteger(), 200) << "every notice handled before the call that followed them";
    EXPECT_EQ(notes, sent);
    EXPECT_EQ(link.server->repliesAwaited(), 0);
}

TEST(RpcConnection, NoticesReadBeforeThePeerWentAreStillHandledBeforeTheLinkFinishes)
{
    // Log lines of a process that was killed right after writing them, while
    // the handler of the first waits in a nested event loop.
    RawPeer peer;
    QList<qint64> handled;
    bool finished = false;
    QList<qint64> handledAtFinish;
    peer.link->setRequestHandler([&](Connection::Dispatch& d) {
        handled << d.request.id;
        if (handled.size() > 1)
            return;
        ::close(std::exchange(peer.raw, -1));
        runUntil([&] { return !peer.link->isOpen(); });
    });
    QObject::connect(peer.link.get(), &Connection::finished, [&] {
        finished = true;
        handledAtFinish = handled;
    });
    QList<qint64> notes;
    for (qint64 i = 1; i <= 50; ++i) {
        peer.send(FrameKind::Event, i, QStringLiteral("Note"), false);
        notes << i;
    }
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_FALSE(peer.link->isOpen());
    EXPECT_EQ(handledAtFinish, notes);
}

TEST(RpcConnection, RequestsNotAnsweredTimeOutEachByItsOwnTimeOutAndAnsweredOnesDoNot)
{
    LinkPair link;
    // The client answers only "Answer"; the others it keeps for later.
    link.client->setRequestHandler([&](Connection::Dispatch& d) {
        if (d.request.name != QLatin1String("Answer"))
            d.deferred = true;
    });
    QStringList completed;
    QList<Connection::Outcome::Status> statuses;
    const auto send = [&](const QString& name, int timeoutMs) {
        ASSERT_TRUE(link.server->requestWithoutWaiting(FrameKind::Event, name, {}, timeoutMs,
                                                       [&, name](const Connection::Outcome& o) {
                                                           completed << name;
                                                           statuses << o.status;
                                                       }));
    };
    // A later request with a shorter time-out gives up first.
    send(QStringLiteral("Long"), 1500);
    send(QStringLiteral("Answer"), 1500);
    send(QStringLiteral("Short"), 100);
    ASSERT_TRUE(runUntil([&] { return completed.size() == 3; }));
    using S = Connection::Outcome::Status;
    EXPECT_EQ(completed, (QStringList{QStringLiteral("Answer"), QStringLiteral("Short"), QStringLiteral("Long")}));
    EXPECT_EQ(statuses, (QList<S>{S::Answered, S::TimedOut, S::TimedOut}));
}

TEST(RpcConnection, APacedLinkDeliversEveryNoticeInOrder)
{
    // Bursts with quiet spells between them: some reads find notices
    // gathered during an interval, some find none and watch the link again.
    RawPeer peer;
    peer.link->setNoticePacing(20);
    QList<qint64> handled;
    bool everPaced = false;
    peer.link->setRequestHandler([&](Connection::Dispatch& d) {
        handled << d.request.id;
        everPaced = everPaced || peer.link->isPaced();
    });
    QList<qint64> sent;
    for (qint64 id = 1; id <= 300; ++id) {
        peer.send(FrameKind::Event, id, QStringLiteral("Note"), false);
        sent << id;
        // A quiet interval in between: the link is watched again.
        if (id % 50 == 0)
            ASSERT_TRUE(runUntil([&] { return handled.size() == sent.size() && !peer.link->isPaced(); }));
        else if (id % 7 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(handled, sent);
    EXPECT_TRUE(everPaced) << "the link was never paced: the test proves nothing";
}

TEST(RpcConnection, ACallOnAPacedLinkGetsItsReplyAtOnceAfterTheNoticesBeforeIt)
{
    // The interval is far longer than the calls' time-out: a reply held
    // until the interval ends shows as a call that timed out.
    constexpr int kLongIntervalMs = 10 * 60 * 1000;
    constexpr int kTimeoutMs = 15000;
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "waiting call" : "call without waiting");
        LinkPair link;
        link.client->setNoticePacing(kLongIntervalMs);
        QList<qint64> notes;
        link.client->setRequestHandler([&](Connection::Dispatch& d) { notes << d.request.args.at(0).toInteger(); });
        link.server->setRequestHandler([&](Connection::Dispatch& d) { d.reply.result = QStringLiteral("answer"); });
        ASSERT_TRUE(link.server->sendNotice(QStringLiteral("Note"), {1}));
        ASSERT_TRUE(runUntil([&] { return notes.size() == 1; }));
        ASSERT_TRUE(link.client->isPaced());
        ASSERT_TRUE(link.server->sendNotice(QStringLiteral("Note"), {2}));
        ASSERT_TRUE(link.server->sendNotice(QStringLiteral("Note"), {3}));
        // Let the server's notices reach the socket, unread while paced.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(notes, QList<qint64>{1});

        using S = Connection::Outcome::Status;
        std::optional<Connection::Outcome> outcome;
        if (waiting) {
            outcome = link.client->request(FrameKind::Call, QStringLiteral("Ask"), {}, kTimeoutMs);
        } else {
            ASSERT_TRUE(link.client->requestWithoutWaiting(FrameKind::Call, QStringLiteral("Ask"), {}, kTimeoutMs,
                                                           [&](const Connection::Outcome& o) { outcome = o; }));
            ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->status, S::Answered);
        EXPECT_EQ(outcome->result.toString(), QStringLiteral("answer"));
        EXPECT_EQ(notes, (QList<qint64>{1, 2, 3})) << "the notices sent before the reply are handled first";
    }
}

TEST(RpcConnection, ALinkClosedWhilePacedReportsItsCloseAfterHandlingTheNoticesBeforeIt)
{
    RawPeer peer;
    peer.link->setNoticePacing(20);
    QList<qint64> handled;
    QList<qint64> handledAtFinish;
    bool finished = false;
    peer.link->setRequestHandler([&](Connection::Dispatch& d) { handled << d.request.id; });
    QObject::connect(peer.link.get(), &Connection::finished, [&] {
        finished = true;
        handledAtFinish = handled;
    });
    peer.send(FrameKind::Event, 1, QStringLiteral("Note"), false);
    ASSERT_TRUE(runUntil([&] { return handled.size() == 1; }));
    ASSERT_TRUE(peer.link->isPaced());
    QList<qint64> notes{1};
    for (qint64 id = 2; id <= 40; ++id) {
        peer.send(FrameKind::Event, id, QStringLiteral("Note"), false);
        notes << id;
    }
    ::close(std::exchange(peer.raw, -1));
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_FALSE(peer.link->isOpen());
    EXPECT_EQ(handledAtFinish, notes);
}

// A wait bounded while it runs (a stop that will not wait a whole call's
// time) gives up at the bound, though its answer comes before its own
// time-out would have.
TEST(RpcConnection, AWaitBoundedWhileItRunsTimesOutAtTheBound)
{
    LinkPair link;
    // The client answers each request two seconds after it came.
    link.client->setRequestHandler([&](Connection::Dispatch& d) {
        d.deferred = true;
        const Frame reply = d.reply;
        QTimer::singleShot(2000, link.client.get(), [&, reply] { link.client->sendLateReply(reply); });
    });
    QTimer::singleShot(0, link.server.get(), [&] { link.server->boundWaits(50); });
    const Connection::Outcome bounded = link.server->request(FrameKind::Call, QStringLiteral("Slow"), {}, 60000);
    EXPECT_EQ(bounded.status, Connection::Outcome::Status::TimedOut);
    // Unbounded, the same call gets its answer.
    const Connection::Outcome answered = link.server->request(FrameKind::Call, QStringLiteral("Slow"), {}, 60000);
    EXPECT_EQ(answered.status, Connection::Outcome::Status::Answered);
}
