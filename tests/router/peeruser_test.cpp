// Who owns the other end of a loopback connection, from the kernel's socket table.
#include "router/peeruser.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tessel::router;

namespace {

// Checks the peer lookup twice: FindPeerUser on hand-written socket tables, then LoopbackPeerUser
// on a real connection whose two ends both belong to this process. A user is expected only while
// the client's row is established and has an inode, and the server's row carries the caller's own
// inode. The listening row here shares the server port, so a match on that port alone would pick
// the wrong row.
const QByteArray kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:D8EF 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1\n";
// The server end of client port 0xA1B2 -> server port 0xD8EF (55535): inode 33.
const QByteArray kServerEnd =
    "   2: 0100007F:D8EF 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000     0        0 33 1\n";

// Addresses are swapped against kServerEnd, since each end lists itself as local. The state is two
// hex digits. A uid of 0 is ambiguous: with inode 22 it is root's live socket, with inode 0 a
// socket nobody holds any more.
QByteArray ClientEnd(const char* state, int uid, int inode)
{
    return QByteArray("   1: 0100007F:A1B2 0100007F:D8EF ") + state
           + " 00000000:00000000 00:00000000 00000000  " + QByteArray::number(uid) + "        0 "
           + QByteArray::number(inode) + " 1\n";
}

TEST(PeerUser, OnlyALiveClientEndOfThisConnectionGivesItsUser)
{
    struct Case {
        const char* what;
        QByteArray table;
        quint16 peerPort;
        // Ties the table to the caller's socket: with 34 against the row's 33 the ports still
        // match, yet no user may come back.
        quint64 ownInode;
        std::optional<uid_t> user;
    };
    const Case cases[] = {
        {"live client", kHeader + ClientEnd("01", 1000, 22) + kServerEnd, 0xA1B2, 33, 1000},
        {"live client of root", kHeader + ClientEnd("01", 0, 22) + kServerEnd, 0xA1B2, 33, 0},
        // What the kernel shows once the client has closed its socket.
        {"closed, FIN_WAIT2", kHeader + ClientEnd("05", 0, 0) + kServerEnd, 0xA1B2, 33, std::nullopt},
        {"closed, FIN_WAIT1", kHeader + ClientEnd("04", 0, 0) + kServerEnd, 0xA1B2, 33, std::nullopt},
        {"closed, TIME_WAIT", kHeader + ClientEnd("06", 0, 0) + kServerEnd, 0xA1B2, 33, std::nullopt},
        {"established without inode", kHeader + ClientEnd("01", 0, 0) + kServerEnd, 0xA1B2, 33, std::nullopt},
        {"half-closed", kHeader + ClientEnd("05", 1000, 22) + kServerEnd, 0xA1B2, 33, std::nullopt},
        {"server end is another socket", kHeader + ClientEnd("01", 0, 22) + kServerEnd, 0xA1B2, 34, std::nullopt},
        {"no server end", kHeader + ClientEnd("01", 0, 22), 0xA1B2, 33, std::nullopt},
        {"other port", kHeader + ClientEnd("01", 1000, 22) + kServerEnd, 0xA1B3, 33, std::nullopt},
        {"empty table", QByteArray(), 0xA1B2, 33, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPeerUser(c.table, c.peerPort, 55535, c.ownInode), c.user) << c.what;
}

TEST(PeerUser, ALiveLoopbackClientIsThisProcesssUserAndAClosedOneIsNobodys)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    const int descriptor = int(accepted->socketDescriptor());
    EXPECT_EQ(LoopbackPeerUser(descriptor), std::optional<uid_t>(::geteuid()));
    // Half-closed, then closed by its owner: the socket that lingers is shown as root's.
    ASSERT_EQ(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);
    // The client's descriptor is still open here, but its end has left the established state,
    // which is enough to withhold the user.
    EXPECT_EQ(LoopbackPeerUser(descriptor), std::nullopt);
    client.close();
    EXPECT_EQ(LoopbackPeerUser(descriptor), std::nullopt);
}

} // namespace
