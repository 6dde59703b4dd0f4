// Who owns the other end of a loopback connection, from the kernel's socket table.
#include "router/peeruser.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tessel::router;

namespace {

const QByteArray kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:D8EF 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
    "   1: 0100007F:A1B2 0100007F:D8EF 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:D8EF 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n";

TEST(PeerUser, FindsTheClientSideOfTheConnection)
{
    // Client port 0xA1B2 connected to server port 0xD8EF (55535).
    EXPECT_EQ(FindPeerUser(kTable, 0xA1B2, 55535), std::optional<uid_t>(1000));
    EXPECT_EQ(FindPeerUser(kTable, 0xA1B3, 55535), std::nullopt);
    EXPECT_EQ(FindPeerUser(QByteArray(), 0xA1B2, 55535), std::nullopt);
}

TEST(PeerUser, ALiveLoopbackClientIsThisProcesssUser)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(LoopbackPeerUser(accepted->peerPort(), accepted->localPort()), std::optional<uid_t>(::geteuid()));
}

} // namespace
