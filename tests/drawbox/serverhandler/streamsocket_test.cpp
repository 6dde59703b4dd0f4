#include "drawbox/serverhandler/streamsocket.h"

#include "loopclient.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel {
namespace {

using test::SpinUntil;

// A connected pair: the socket under test on one end, a plain descriptor
// playing the client on the other.
class StreamSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
        client_ = pair[1];
        socket_ = std::make_unique<StreamSocket>(pair[0], QHostAddress(QHostAddress::LocalHost));
        QObject::connect(socket_.get(), &StreamSocket::disconnected, [this] { ++disconnects_; });
        QObject::connect(socket_.get(), &StreamSocket::errorOccurred, [this](int) { ++errors_; });
    }
    void TearDown() override
    {
        socket_.reset();
        if (client_ >= 0)
            ::close(client_);
    }

    // Reads what the client side has now; false once it saw the end.
    bool ClientReads(QByteArray& into)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(client_, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, got);
                continue;
            }
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void ClientSends(const QByteArray& bytes)
    {
        ASSERT_EQ(::write(client_, bytes.constData(), size_t(bytes.size())), bytes.size());
    }

    std::unique_ptr<StreamSocket> socket_;
    int client_ = -1;
    int disconnects_ = 0;
    int errors_ = 0;
};

class StreamSocketOutputTest : public StreamSocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamSocketOutputTest, OutputAClientDoesNotReadWaitsAndAllOfItArrivesBeforeTheClose)
{
    // Far more than the kernel holds: write and flush must come back anyway,
    // also when the writes were held for the flush.
    QByteArray payload;
    for (int i = 0; payload.size() < 8 * 1024 * 1024; ++i)
        payload += QByteArray::number(i) + "\r\n";
    if (GetParam())
        socket_->holdWrites();
    ASSERT_TRUE(socket_->write(payload.first(1000)));
    ASSERT_TRUE(socket_->write(payload.sliced(1000)));
    socket_->flush();
    EXPECT_GT(socket_->bytesToWrite(), 0) << "the kernel cannot have taken it all";

    QByteArray received;
    ASSERT_TRUE(SpinUntil([&] { return ClientReads(received) && received.size() == payload.size(); }))
        << "the rest goes as the client reads: received " << received.size() << " of " << payload.size();
    EXPECT_TRUE(received == payload) << "every byte, in order";

    ASSERT_TRUE(socket_->write(payload));
    socket_->flush();
    ASSERT_GT(socket_->bytesToWrite(), 0);
    socket_->disconnectFromHost();
    EXPECT_EQ(socket_->state(), StreamSocket::State::Closing) << "closes only after the queued bytes";
    EXPECT_FALSE(socket_->write("late\r\n")) << "nothing is taken after the close was asked for";
    EXPECT_EQ(disconnects_, 0);

    received.clear();
    ASSERT_TRUE(SpinUntil([&] { return !ClientReads(received); }))
        << "received " << received.size() << " of " << payload.size();
    EXPECT_TRUE(received == payload) << "every byte, in order, and nothing after";
    EXPECT_EQ(socket_->state(), StreamSocket::State::Unconnected);
    EXPECT_EQ(disconnects_, 1);
    EXPECT_EQ(errors_, 0);
}

INSTANTIATE_TEST_SUITE_P(HeldOrNot, StreamSocketOutputTest, ::testing::Bool());

TEST_F(StreamSocketTest, WhatArrivedBeforeThePeersCloseStaysReadable)
{
    int readyReads = 0;
    QObject::connect(socket_.get(), &StreamSocket::readyRead, [&] { ++readyReads; });
    ClientSends("HELO there\r\nMAIL FR");
    ASSERT_TRUE(SpinUntil([&] { return socket_->bytesAvailable() == 19; }));
    EXPECT_GE(readyReads, 1);
    ClientSends("OM:<a@b>\r\n");
    ::close(client_);
    client_ = -1;

    ASSERT_TRUE(SpinUntil([&] { return disconnects_ > 0; }));
    EXPECT_EQ(socket_->buffered(), QByteArrayView("HELO there\r\nMAIL FROM:<a@b>\r\n"));
    socket_->discard(12);
    EXPECT_EQ(socket_->buffered(), QByteArrayView("MAIL FROM:<a@b>\r\n"));
    EXPECT_EQ(socket_->state(), StreamSocket::State::Unconnected);
    EXPECT_FALSE(socket_->write("250 OK\r\n"));
    EXPECT_EQ(disconnects_, 1);
    EXPECT_EQ(errors_, 0) << "a peer's close is no error";
}

TEST_F(StreamSocketTest, InputNobodyTakesStopsTheReadingAndDiscardGoesOn)
{
    // The client sends as fast as it can; nothing is taken meanwhile (a
    // session waiting for its host, or for its client to read replies).
    const QByteArray block(4096, 'x');
    qint64 sent = 0;
    const auto clientSendsAll = [&] {
        for (ssize_t put; (put = ::write(client_, block.constData(), size_t(block.size()))) > 0;)
            sent += put;
    };
    for (int round = 0; round < 200 && sent < 16 * 1024 * 1024; ++round) {
        clientSendsAll();
        test::SpinFor(2);
    }
    EXPECT_LT(sent, 16 * 1024 * 1024) << "the client's sends wait once the limit is reached";
    EXPECT_GE(socket_->bytesAvailable(), StreamSocket::kInputLimit);
    EXPECT_LT(socket_->bytesAvailable(), StreamSocket::kInputLimit + 16384) << "one read past the limit at most";

    // Taking the input lets the rest in, every byte of it.
    qint64 taken = 0;
    ASSERT_TRUE(SpinUntil([&] {
        taken += socket_->bytesAvailable();
        socket_->discard(socket_->bytesAvailable());
        return taken == sent;
    })) << taken << " of " << sent;
    EXPECT_EQ(socket_->state(), StreamSocket::State::Connected);
    EXPECT_EQ(errors_, 0);
}

TEST_F(StreamSocketTest, AClientThatDoesNotReadIsNotReadEitherAndGetsAllBeforeItsClose)
{
    const QByteArray reply(1024 * 1024, 'r');
    ASSERT_TRUE(socket_->write(reply));
    socket_->flush();
    ASSERT_GE(socket_->bytesToWrite(), StreamSocket::kOutputLimit);
    // The client's last command and its half-close come while its replies
    // still wait.
    ClientSends("QUIT\r\n");
    ASSERT_EQ(::shutdown(client_, SHUT_WR), 0);
    test::SpinFor(50);
    EXPECT_EQ(socket_->bytesAvailable(), 0) << "nothing is read while the replies wait";
    EXPECT_EQ(socket_->state(), StreamSocket::State::Connected);

    QByteArray received;
    ASSERT_TRUE(SpinUntil([&] {
        ClientReads(received);
        return socket_->bytesAvailable() > 0;
    })) << "the command is read once the client reads; received " << received.size();
    EXPECT_EQ(socket_->buffered(), QByteArrayView("QUIT\r\n"));
    socket_->write("221 Bye\r\n");
    socket_->disconnectFromHost();
    ASSERT_TRUE(SpinUntil([&] { return !ClientReads(received); }));
    EXPECT_TRUE(received == reply + "221 Bye\r\n") << "received " << received.size();
    EXPECT_EQ(disconnects_, 1);
    EXPECT_EQ(errors_, 0);
}

// The client's commands and its half-close come together, and the owner
// answers while it lets events run (as a long reply does between its rows,
// or a session that waits for its data before it writes a word): the close
// is read meanwhile, but the replies go out before it.
class CloseReadWhileTheOwnerWrites : public StreamSocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseReadWhileTheOwnerWrites, ComesAfterItsReplies)
{
    const bool firstPartBefore = GetParam();
    bool answered = false;
    QObject::connect(socket_.get(), &StreamSocket::readyRead, [&] {
        if (answered)
            return;
        answered = true;
        socket_->holdWrites();
        if (firstPartBefore)
            socket_->write("+OK first part\r\n");
        test::SpinFor(50);
        if (!firstPartBefore) {
            // Its first part goes, and the owner waits again before the rest.
            socket_->write("+OK first part\r\n");
            socket_->flush();
            socket_->holdWrites();
            test::SpinFor(50);
        }
        socket_->write("second part\r\n.\r\n");
        socket_->flush();
    });
    ClientSends("RETR 1\r\nQUIT\r\n");
    ASSERT_EQ(::shutdown(client_, SHUT_WR), 0);
    QByteArray received;
    ASSERT_TRUE(SpinUntil([&] { return !ClientReads(received); })) << received.toStdString();
    EXPECT_TRUE(answered);
    EXPECT_EQ(received, "+OK first part\r\nsecond part\r\n.\r\n");
    EXPECT_EQ(socket_->state(), StreamSocket::State::Unconnected);
    EXPECT_EQ(disconnects_, 1);
    EXPECT_EQ(errors_, 0);
}

INSTANTIATE_TEST_SUITE_P(Owner, CloseReadWhileTheOwnerWrites, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WroteAPartBeforeTheEvents" : "WroteNothingYet");
});

// Another thread's reply goes through an outlet only while the owner has
// nothing of its own on the way, once per opening, and never after the
// owner closed it: an outlet of an earlier opening stays shut.
TEST_F(StreamSocketTest, AnOutletSendsOnlyWhileTheOwnerIsQuietAndOncePerOpening)
{
    QByteArray received;
    // Something of the owner's is held: the outlet opens at the flush.
    socket_->holdWrites();
    ASSERT_TRUE(socket_->write("354 Go ahead\r\n"));
    std::shared_ptr<StreamOutlet> first = socket_->OpenOutlet();
    EXPECT_EQ(first->Send("250 Stored\r\n"), 0) << "before the owner's own reply";
    socket_->flush();
    EXPECT_EQ(first->Send("250 Stored\r\n"), 12);
    EXPECT_EQ(first->Send("250 Stored\r\n"), 0) << "once per opening";
    EXPECT_EQ(socket_->TakeOutlet(), 12);
    ClientReads(received);
    EXPECT_EQ(received, "354 Go ahead\r\n250 Stored\r\n");

    // A later opening: the earlier outlet does not reach the connection.
    std::shared_ptr<StreamOutlet> second = socket_->OpenOutlet();
    EXPECT_EQ(first->Send("250 Stale\r\n"), 0);
    // Input arriving is the owner's to answer.
    ClientSends("NOOP\r\n");
    ASSERT_TRUE(SpinUntil([&] { return socket_->bytesAvailable() > 0; }));
    EXPECT_EQ(second->Send("250 Stored\r\n"), 0);
    EXPECT_EQ(socket_->TakeOutlet(), 0);

    // Closed by the owner: nothing goes, whatever the descriptor is now
    // (here another connection's, as the next accept would make it).
    std::shared_ptr<StreamOutlet> third = socket_->OpenOutlet();
    socket_->abort();
    int next[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, next), 0);
    EXPECT_EQ(third->Send("250 Stored\r\n"), 0);
    char stray[32];
    EXPECT_EQ(::read(next[1], stray, sizeof stray), -1) << "another connection got the reply";
    ::close(next[0]);
    ::close(next[1]);
    received.clear();
    EXPECT_FALSE(ClientReads(received));
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(StreamSocketTest, ASendToAGoneClientEndsTheConnectionWithoutAnError)
{
    ::close(client_);
    client_ = -1;
    // The close may not have been read yet: the send finds out.
    ASSERT_TRUE(socket_->write("250 OK\r\n"));
    socket_->flush();
    EXPECT_EQ(socket_->state(), StreamSocket::State::Unconnected);
    EXPECT_EQ(disconnects_, 1);
    EXPECT_EQ(errors_, 0);
}

TEST_F(StreamSocketTest, AbortDropsWhatIsQueuedAndClosesAtOnce)
{
    ASSERT_TRUE(socket_->write("221 Bye\r\n"));
    socket_->abort();
    EXPECT_EQ(socket_->state(), StreamSocket::State::Unconnected);
    EXPECT_EQ(disconnects_, 1);
    socket_->abort();
    socket_->disconnectFromHost();
    EXPECT_EQ(disconnects_, 1) << "one end only";

    QByteArray received;
    EXPECT_FALSE(ClientReads(received)) << "the client sees the close";
    EXPECT_TRUE(received.isEmpty()) << "the queued reply is dropped";
}

TEST_F(StreamSocketTest, ACloseWithNothingQueuedIsImmediate)
{
    ASSERT_TRUE(socket_->write("221 Bye\r\n"));
    socket_->flush();
    EXPECT_EQ(socket_->bytesToWrite(), 0);
    socket_->disconnectFromHost();
    EXPECT_EQ(socket_->state(), StreamSocket::State::Unconnected);
    EXPECT_EQ(disconnects_, 1);

    QByteArray received;
    EXPECT_FALSE(ClientReads(received));
    EXPECT_EQ(received, "221 Bye\r\n");
}

} // namespace
} // namespace tessel
