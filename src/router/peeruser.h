#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

namespace tessel::router {

// The user of the client at the other end of the accepted loopback TCP
// connection SOCKETDESCRIPTOR, from the kernel's table of TCP sockets
// (TABLEPATH: /proc/net/tcp). None unless the client's socket is proven live:
// established and still held by a process. A socket its owner has closed is
// shown as root's, so it proves nothing.
std::optional<uid_t> LoopbackPeerUser(int socketDescriptor,
                                      const QString& tablePath = QStringLiteral("/proc/net/tcp"));

// The same lookup over the table's text, for the connection PEERPORT ->
// LOCALPORT on 127.0.0.1 whose server end is the socket OWNINODE.
std::optional<uid_t> FindPeerUser(const QByteArray& table, quint16 peerPort, quint16 localPort, quint64 ownInode);

} // namespace tessel::router
