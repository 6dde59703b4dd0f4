/*
 * Opens a nonblocking listening socket and, whenever the event loop finds it readable, accepts a
 * bounded batch of connections and emits each as a bare descriptor with the peer's address. The
 * descriptor and its notifier live and die together: listen() sets both, close() drops both, and
 * the destructor goes through close(). An accept failure that concerns one connection is skipped;
 * one such as EMFILE disables the notifier and is reported by acceptError().
 */
#include "drawbox/serverhandler/tcplistener.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel {

namespace {

constexpr int kBacklog = 50;
// Connections taken at one read readiness before others get their turn.
constexpr int kAcceptsPerTurn = 16;

// Failures of one connection that leave the listener as it was.
bool IsPassing(int error)
{
    // On Linux, accept4() also passes on network errors already pending on the new connection, so
    // these say nothing about the listening socket.
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// Returns a bound descriptor that does not listen yet, or -1 with errno set. Only a missing
// address family or address leads on to IPv4; a port in use (EADDRINUSE) fails at once.
int OpenAnyAddress(quint16 port)
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int off = 0;
        const int on = 1;
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_port = htons(port);
        any.sin6_addr = in6addr_any;
        // With IPV6_V6ONLY off, one socket serves both families, and an IPv4 client shows up with
        // an IPv4-mapped IPv6 address. The option has to be set before bind().
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0
            && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
            && ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0)
            return fd;
        // Saved because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error != EAFNOSUPPORT && error != EADDRNOTAVAIL) {
            errno = error;
            return -1;
        }
    } else if (errno != EAFNOSUPPORT) {
        return -1;
    }
    // No IPv6 on this host.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
        && ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

TcpListener::TcpListener(QObject* parent)
    : QObject(parent)
{
}

TcpListener::~TcpListener()
{
    close();
}

void TcpListener::SetError(int error)
{
    errorString_ = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case EADDRINUSE:
        error_ = QAbstractSocket::AddressInUseError;
        break;
    case EACCES:
    case EPERM:
        error_ = QAbstractSocket::SocketAccessError;
        break;
    case EADDRNOTAVAIL:
        error_ = QAbstractSocket::SocketAddressNotAvailableError;
        break;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        error_ = QAbstractSocket::SocketResourceError;
        break;
    default:
        error_ = QAbstractSocket::NetworkError;
        break;
    }
}

bool TcpListener::listen(quint16 port)
{
    // An earlier listener is given up first, so a failed call leaves the object not listening.
    close();
    const int fd = OpenAnyAddress(port);
    if (fd < 0) {
        SetError(errno);
        return false;
    }
    if (::listen(fd, kBacklog) != 0) {
        SetError(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TcpListener::OnReadable);
    return true;
}

void TcpListener::close()
{
    if (fd_ < 0)
        return;
    // Disabled before the descriptor closes, so that the loop does not watch a number the kernel
    // may hand out again.
    notifier_->setEnabled(false);
    notifier_->deleteLater(); // may be inside its own signal
    notifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

void TcpListener::OnReadable()
{
    QPointer<TcpListener> alive(this);
    // A slot on newConnection may close or delete this listener, so both are tested before each
    // accept, alive first. With 40 clients waiting, three turns take 16, 16 and 8; skipped
    // failures count as well.
    for (int i = 0; i < kAcceptsPerTurn && alive && fd_ >= 0; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int descriptor =
            ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            emit newConnection(descriptor, QHostAddress(reinterpret_cast<const sockaddr*>(&peer)));
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (IsPassing(errno))
            continue;
        // Out of descriptors or memory: stop until the owner decides.
        SetError(errno);
        notifier_->setEnabled(false);
        // Comes last because a slot may delete this object. The descriptor stays open, so
        // isListening() remains true.
        emit acceptError(error_);
        return;
    }
}

} // namespace tessel
