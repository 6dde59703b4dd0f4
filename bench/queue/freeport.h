#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace tessel::bench {

// A loopback port on which nothing listens now, above AFTER.
inline quint16 FreePort(quint16 after)
{
    for (quint16 port = after + 1;; ++port) {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, port))
            return port;
    }
}

} // namespace tessel::bench
