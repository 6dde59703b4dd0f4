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
