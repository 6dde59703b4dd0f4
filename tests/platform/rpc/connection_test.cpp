// Requests sent without waiting over a link between two Connections on one
// thread: what their completions get back, and when they give up.
#include "platform/rpc/connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>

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

TEST(RpcConnection, AnEventThatWantsNoAnswersIsAnsweredWithoutItsArguments)
{
    struct Case {
        const char* what;
        bool answersWanted;
        QCborArray expected;
    };
    const Case cases[] = {
        {"answers wanted: the handler's answers come back", true, {QStringLiteral("line"), QStringLiteral("answered")}},
        {"no answers wanted: nothing comes back", false, {}},
    };
    for (const Case& c : cases) {
        LinkPair link;
        link.client->setRequestHandler([](Connection::Dispatch& d) { d.reply.args[1] = QStringLiteral("answered"); });
        std::optional<Connection::Outcome> outcome;
        ASSERT_TRUE(link.server->requestWithoutWaiting(
            FrameKind::Event, QStringLiteral("EventLog"), {QStringLiteral("line"), false}, 15000,
            [&](const Connection::Outcome& o) { outcome = o; }, c.answersWanted));
        ASSERT_TRUE(runUntil([&] { return outcome.has_value(); })) << c.what;
        EXPECT_EQ(outcome->status, Connection::Outcome::Status::Answered) << c.what;
        EXPECT_EQ(outcome->args, c.expected) << c.what;
    }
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
