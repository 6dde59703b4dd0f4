/*
 * Makes, accepts and checks local stream sockets and hands them out as plain descriptors that the
 * caller must close. Both connectTo and listenOn build their address with fillAddress and return a
 * descriptor only once every step has worked. Accepted and connected sockets are non-blocking,
 * which is why sendAll has to wait for room itself.
 */
#include "platform/rpc/unixsocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessel::rpc::unixsocket {

namespace {

// Takes the code as a value, since callers may close a descriptor before they build the message.
QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool fillAddress(const QString& path, sockaddr_un* addr, QString* why)
{
    const QByteArray native = path.toLocal8Bit();
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    // One byte is kept for the terminator, which the memset has already put there: with the 108
    // bytes of Linux, a path may have up to 107.
    if (native.isEmpty() || native.size() >= qsizetype(sizeof(addr->sun_path))) {
        if (why)
            *why = QStringLiteral("socket path %1 is empty or longer than %2 bytes")
                       .arg(path).arg(sizeof(addr->sun_path) - 1);
        return false;
    }
    std::memcpy(addr->sun_path, native.constData(), size_t(native.size()));
    return true;
}

} // namespace

ConnectResult connectTo(const QString& path, int* fd, QString* why)
{
    sockaddr_un addr;
    if (!fillAddress(path, &addr, why))
        return ConnectResult::Failed;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        if (why)
            *why = QStringLiteral("cannot make a socket: %1").arg(errnoText(errno));
        return ConnectResult::Failed;
    }
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Saved before close, which may change errno; the result below depends on it too.
        const int err = errno;
        ::close(s);
        if (why)
            *why = QStringLiteral("cannot connect to %1: %2").arg(path, errnoText(err));
        // EAGAIN: the server's backlog is full; like a missing server, try again later.
        if (err == ENOENT || err == ECONNREFUSED || err == EAGAIN)
            return ConnectResult::NoServer;
        return ConnectResult::Failed;
    }
    const int flags = ::fcntl(s, F_GETFL);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    *fd = s;
    // The caller owns the descriptor from here; on the other paths *fd is left untouched.
    return ConnectResult::Connected;
}

int listenOn(const QString& path, QString* why)
{
    sockaddr_un addr;
    if (!fillAddress(path, &addr, why))
        return -1;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        if (why)
            *why = QStringLiteral("cannot make a socket: %1").arg(errnoText(errno));
        return -1;
    }
    ::unlink(addr.sun_path);
    // The mode is set before listen, and nobody can connect until then, so no client gets in under
    // wider rights.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0
        || ::chmod(addr.sun_path, S_IRUSR | S_IWUSR) < 0 || ::listen(s, 64) < 0) {
        const int err = errno;
        ::close(s);
        if (why)
            *why = QStringLiteral("cannot listen on %1: %2").arg(path, errnoText(err));
        return -1;
    }
    return s;
}

int acceptFrom(int listenFd, QString* why)
{
    int s;
    do {
        // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so both flags
        // are given here.
        s = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (s < 0 && errno == EINTR);
    // No pending link also returns -1, but leaves why unset, so a caller can tell it from a
    // failure.
    if (s < 0 && errno != EAGAIN && errno != EWOULDBLOCK && why)
        *why = QStringLiteral("cannot accept a link: %1").arg(errnoText(errno));
    return s;
}

int peerUid(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0)
        return -1;
    // Root is 0, so only a negative result means failure.
    return int(cred.uid);
}

pid_t peerPid(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0)
        return -1;
    return cred.pid;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    int waits = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an error
        // instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // The count covers the whole call: 2000 waits of 1 ms, about two seconds. After a false,
        // part of the bytes may already have gone out.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Only small frames go this way; wait briefly for room, not forever.
            if (++waits > 2000)
                return false;
            ::usleep(1000);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool peerHasClosed(int fd)
{
    // POLLRDHUP has to be asked for; the other three are reported unasked. The zero timeout makes
    // this a look without waiting, and no data is consumed.
    pollfd p{fd, POLLRDHUP, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace tessel::rpc::unixsocket
