#include "router/peeruser.h"

#include <QFile>
#include <QList>

namespace tessel::router {

namespace {

// "0100007F:D903" is 127.0.0.1:55555 (address in the kernel's byte order).
QByteArray Endpoint(quint16 port)
{
    return QByteArrayLiteral("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

} // namespace

std::optional<uid_t> FindPeerUser(const QByteArray& table, quint16 peerPort, quint16 localPort)
{
    const QByteArray local = Endpoint(peerPort);  // the peer's socket: its local end is the peer port
    const QByteArray remote = Endpoint(localPort);
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        if (f.size() < 8 || f.at(1) != local || f.at(2) != remote)
            continue;
        bool ok = false;
        const uint uid = f.at(7).toUInt(&ok);
        if (ok)
            return uid_t(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> LoopbackPeerUser(quint16 peerPort, quint16 localPort, const QString& tablePath)
{
    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report no size: read until the end.
    return FindPeerUser(file.readAll(), peerPort, localPort);
}

} // namespace tessel::router
