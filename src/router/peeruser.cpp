#include "router/peeruser.h"

#include <QFile>
#include <QList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tessel::router {

namespace {

// "0100007F:D903" is 127.0.0.1:55555 (address in the kernel's byte order).
QByteArray Endpoint(quint16 port)
{
    return QByteArrayLiteral("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

const QByteArray kEstablished = QByteArrayLiteral("01");

struct Entry {
    QByteArray state;
    uid_t uid = 0;
    quint64 inode = 0;
};

// sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
std::optional<Entry> FindEntry(const QList<QByteArray>& lines, const QByteArray& local, const QByteArray& remote)
{
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 10 || f.at(1) != local || f.at(2) != remote)
            continue;
        bool uidOk = false;
        bool inodeOk = false;
        Entry entry{f.at(3), uid_t(f.at(7).toUInt(&uidOk)), f.at(9).toULongLong(&inodeOk)};
        if (!uidOk || !inodeOk)
            return std::nullopt;
        return entry;
    }
    return std::nullopt;
}

std::optional<quint16> Port(int descriptor, bool peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int result = peer ? ::getpeername(descriptor, raw, &length) : ::getsockname(descriptor, raw, &length);
    if (result != 0 || address.sin_family != AF_INET || address.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return std::nullopt;
    return ntohs(address.sin_port);
}

} // namespace

std::optional<uid_t> FindPeerUser(const QByteArray& table, quint16 peerPort, quint16 localPort, quint64 ownInode)
{
    const QList<QByteArray> lines = table.split('\n');
    // Our end must be the very socket we accepted: then the client end of the
    // same four addresses is the peer of this connection, not of another.
    const std::optional<Entry> own = FindEntry(lines, Endpoint(localPort), Endpoint(peerPort));
    if (!own || own->inode == 0 || own->inode != ownInode)
        return std::nullopt;
    const std::optional<Entry> peer = FindEntry(lines, Endpoint(peerPort), Endpoint(localPort));
    // A closed (orphaned) socket has no inode and is shown as root's.
    if (!peer || peer->state != kEstablished || peer->inode == 0)
        return std::nullopt;
    return peer->uid;
}

std::optional<uid_t> LoopbackPeerUser(int socketDescriptor, const QString& tablePath)
{
    const std::optional<quint16> localPort = Port(socketDescriptor, false);
    const std::optional<quint16> peerPort = Port(socketDescriptor, true);
    struct stat status {};
    if (!localPort || !peerPort || ::fstat(socketDescriptor, &status) != 0)
        return std::nullopt;
    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report no size: read until the end.
    return FindPeerUser(file.readAll(), *peerPort, *localPort, quint64(status.st_ino));
}

} // namespace tessel::router
