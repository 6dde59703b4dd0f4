#include "platform/wake/wakeup.h"

#include "platform/home/installhome.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessel::wake {

namespace {

const char* fileName(Program program)
{
    switch (program) {
    case Program::RulesHost:
        return "arbiter.wake";
    case Program::Transport:
        return "linkwell.wake";
    case Program::MailGateway:
        return "portway.wake";
    }
    return "unknown.wake";
}

// False when the path does not fit a socket address.
bool makeAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// One unbound socket for all notices of the process.
int senderSocket()
{
    static const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd;
}

// PROGRAM's socket address, made again only when the home is another: a
// busy sender tells at every commit.
bool cachedAddress(Program program, sockaddr_un& address)
{
    struct Cached {
        QString root;
        sockaddr_un address{};
        bool fits = false;
    };
    thread_local Cached cached[3];
    Cached& entry = cached[int(program)];
    const QString root = home::root();
    if (entry.root.isNull() || entry.root != root) {
        entry.fits = makeAddress(socketPath(program), entry.address);
        entry.root = root;
    }
    address = entry.address;
    return entry.fits;
}

} // namespace

QString socketPath(Program program)
{
    return home::runDir() + QLatin1Char('/') + QLatin1String(fileName(program));
}

bool notify(Program program)
{
    sockaddr_un address;
    const int fd = senderSocket();
    if (fd < 0 || !cachedAddress(program, address))
        return false;
    const char notice = 0;
    ssize_t sent;
    do
        sent = ::sendto(fd, &notice, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address);
    while (sent < 0 && errno == EINTR);
    return sent == 1;
}

Listener::Listener(Program program, QObject* parent) : QObject(parent), program_(program) {}

Listener::~Listener()
{
    close();
}

bool Listener::listen(QString& error)
{
    close();
    const QString path = socketPath(program_);
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        error = QStringLiteral("the path %1 is too long for a socket").arg(path);
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QStringLiteral("no socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A socket file left by a killed program is in the way; one program of
    // each kind runs at a time, as its instance check makes sure.
    ::unlink(address.sun_path);
    const mode_t before = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(before);
    struct stat status {};
    if (bound != 0 || ::chmod(address.sun_path, 0600) != 0 || ::stat(address.sun_path, &status) != 0) {
        error = QStringLiteral("%1 cannot be bound: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(bound != 0 ? bindError : errno)));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Listener::drain);
    return true;
}

void Listener::close()
{
    if (fd_ < 0)
        return;
    delete notifier_;
    notifier_ = nullptr;
    const QByteArray path = QFile::encodeName(socketPath(program_));
    struct stat status {};
    if (::stat(path.constData(), &status) == 0 && quint64(status.st_dev) == device_ && quint64(status.st_ino) == inode_)
        ::unlink(path.constData());
    ::close(fd_);
    fd_ = -1;
}

bool Listener::takePending()
{
    if (fd_ < 0)
        return false;
    // Notices are read in batches: a lone one costs one call, not a second
    // that finds the socket empty. A short batch means the queue was empty;
    // one that comes after it wakes the loop again. The read is bounded, so
    // that a sender that never stops cannot hold the loop here; what is left
    // makes the next wake-up.
    constexpr unsigned kBatch = 16;
    char byte;
    iovec space{&byte, sizeof byte};
    mmsghdr notices[kBatch] = {};
    for (mmsghdr& notice : notices) {
        notice.msg_hdr.msg_iov = &space;
        notice.msg_hdr.msg_iovlen = 1;
    }
    int read = 0;
    while (read < 4096) {
        const int taken = ::recvmmsg(fd_, notices, kBatch, MSG_DONTWAIT, nullptr);
        if (taken < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        read += taken;
        if (unsigned(taken) < kBatch)
            break;
    }
    return read > 0;
}

void Listener::drain()
{
    // However many notices wait, one wake-up: the receiver's pass looks at
    // everything stored so far.
    if (takePending())
        emit woken();
}

} // namespace tessel::wake
