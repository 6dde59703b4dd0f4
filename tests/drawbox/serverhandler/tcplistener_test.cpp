/*
 * Checks that one TcpListener accepts IPv4 and IPv6 clients on the same port and reports a port
 * already in use, and that the FreePort helper keeps out of a given port range. The listener tests
 * use real sockets, and the client test runs the event loop through SpinUntil until the signal has
 * brought a descriptor. Whoever receives that signal has to close the descriptor, as the test
 * does.
 */
#include "drawbox/serverhandler/tcplistener.h"

#include "drawbox/serverhandler/serverhandler.h"
#include "loopclient.h"

#include <QAbstractSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tessel {
namespace {

using test::SpinUntil;

// A test server's port lies outside the kernel's ephemeral range, whatever
// the range: below it, above it for a caller that wants a high port, or
// none at all.
TEST(FreePort, NeverInsideTheKernelsEphemeralRange)
{
    // With 32768-60999 a minimum of 32768 can only be met from 61000 up, while 30000 leaves room
    // on both sides. With 32768-65535 nothing remains at or above 32768, so 0 is expected. The
    // last row expects 0 too, although 1024 to 9999 lie outside its range.
    const struct {
        quint16 minimum;
        std::pair<int, int> ephemeral;
        bool found;
    } cases[] = {
        {1024, {32768, 60999}, true},   {30000, {32768, 60999}, true}, {32768, {32768, 60999}, true},
        {32768, {32768, 65535}, false}, {1024, {10000, 65535}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << " with " << c.ephemeral.first << "-" << c.ephemeral.second);
        const quint16 port = test::FreePort(c.minimum, c.ephemeral);
        EXPECT_EQ(port != 0, c.found) << port;
        if (port != 0) {
            EXPECT_GE(port, c.minimum);
            EXPECT_TRUE(port < c.ephemeral.first || port > c.ephemeral.second) << port;
        }
    }
}

// One listener takes clients of both address families, each handed over
// nonblocking with the address the pool shows.
TEST(TcpListener, HandsOverEachClientWithItsAddress)
{
    struct Case {
        QHostAddress client;
        QString shown;
    };
    const Case cases[] = {
        {QHostAddress(QHostAddress::LocalHost), QStringLiteral("127.0.0.1")},
        {QHostAddress(QHostAddress::LocalHostIPv6), QStringLiteral("::1")},
    };
    TcpListener listener;
    const quint16 port = test::FreePort();
    ASSERT_TRUE(listener.listen(port)) << listener.errorString().toStdString();
    for (const Case& c : cases) {
        int descriptor = -1;
        QHostAddress peer;
        // The slot writes to this round's variables by reference, so it is disconnected before
        // they go out of scope.
        const auto connection = QObject::connect(&listener, &TcpListener::newConnection,
                                                 [&](int d, const QHostAddress& p) {
                                                     descriptor = d;
                                                     peer = p;
                                                 });
        QTcpSocket client;
        client.connectToHost(c.client, port);
        ASSERT_TRUE(SpinUntil([&] { return descriptor >= 0; })) << c.shown.toStdString();
        QObject::disconnect(connection);
        EXPECT_EQ(ServerHandler::ClientAddressText(peer), c.shown);
        EXPECT_NE(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0) << "the sessions never block on it";
        // The client is still open and has sent nothing. An end of stream would read as 0, so -1
        // with EAGAIN shows a live connection without input.
        char byte;
        EXPECT_EQ(::read(descriptor, &byte, 1), -1);
        EXPECT_EQ(errno, EAGAIN);
        ::close(descriptor);
    }
}

TEST(TcpListener, APortInUseIsToldApart)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const quint16 port = holder.serverPort();
    TcpListener listener;
    EXPECT_FALSE(listener.listen(port));
    EXPECT_EQ(listener.error(), int(QAbstractSocket::AddressInUseError));
    EXPECT_FALSE(listener.isListening());

    holder.close();
    EXPECT_TRUE(listener.listen(port)) << "the same listener takes the port once it is free";
    EXPECT_TRUE(listener.isListening());
}

} // namespace
} // namespace tessel
