#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

namespace tessel::router {

// The user that owns the local TCP socket PEERPORT -> LOCALPORT on 127.0.0.1,
// from the kernel's table of TCP sockets (TABLEPATH: /proc/net/tcp). None when
// the socket is not in the table.
std::optional<uid_t> LoopbackPeerUser(quint16 peerPort, quint16 localPort,
                                      const QString& tablePath = QStringLiteral("/proc/net/tcp"));

// The same lookup over the table's text: for tests.
std::optional<uid_t> FindPeerUser(const QByteArray& table, quint16 peerPort, quint16 localPort);

} // namespace tessel::router
