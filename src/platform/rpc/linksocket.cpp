/*
 * Moves bytes over a non-blocking stream socket from the event loop, with one blocking path, the
 * timed wait. Written bytes collect in out_, and the write notifier, switched on by write(), has
 * flush() hand over as much as the socket takes. Reading is left to the owner, who hears readyRead
 * and fetches with readAll(). Once ended_ is set nothing more is queued or sent, but the
 * descriptor stays open until abort(), so input that came before a write failure can still be
 * read.
 */
#include "platform/rpc/linksocket.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel::rpc {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

} // namespace

LinkSocket::LinkSocket(int fd, QObject* parent) : QObject(parent), fd_(fd)
{
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        ended_ = true;
        return;
    }
    input_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &LinkSocket::readyRead);
    output_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Write, this);
    output_->setEnabled(false);
    connect(output_, &QSocketNotifier::activated, this, &LinkSocket::flush);
}

LinkSocket::~LinkSocket()
{
    abort();
}

bool LinkSocket::write(const QByteArray& bytes)
{
    if (!isOpen())
        return false;
    out_.append(bytes);
    output_->setEnabled(true);
    return true;
}

void LinkSocket::flush()
{
    qint64 sent = 0;
    while (fd_ >= 0 && !ended_ && bytesToWrite() > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer come back as EPIPE; a SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(fd_, out_.constData() + outSent_, size_t(bytesToWrite()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0) {
            fail(errno);
            return;
        }
        outSent_ += n;
        sent += n;
    }
    // An idle socket is usually writable, so a write notifier left on with an empty queue would
    // keep waking the event loop.
    if (bytesToWrite() == 0) {
        out_.clear();
        outSent_ = 0;
        if (output_)
            output_->setEnabled(false);
    } else if (outSent_ > out_.size() / 2) {
        // Cutting the front moves the rest, so it waits until more than half has gone: of 100000
        // bytes, 40000 sent only advance outSent_, while 60000 sent leave a buffer of 40000.
        out_.remove(0, outSent_);
        outSent_ = 0;
    }
    if (sent > 0)
        emit bytesWritten(sent);
}

bool LinkSocket::waitForBytesWritten(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (isOpen() && bytesToWrite() > 0) {
        pollfd p{fd_, POLLOUT, 0};
        const int rc = ::poll(&p, 1, int(deadline.remainingTime()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (rc == 0) {
            error_ = QStringLiteral("the peer took nothing in time");
            return false;
        }
        flush();
    }
    // A failure inside flush() also empties the queue and ends the loop; isOpen() tells the two
    // apart.
    return isOpen();
}

QByteArray LinkSocket::readAll(bool untilEmpty)
{
    QByteArray in;
    while (fd_ >= 0) {
        const qsizetype had = in.size();
        in.resize(had + kReadChunk);
        const ssize_t n = ::read(fd_, in.data() + had, size_t(kReadChunk));
        in.resize(had + std::max<qsizetype>(n, 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            // The peer's close, or a failure: nothing more comes.
            if (n < 0)
                noteError(errno);
            ended_ = true;
            setWatchingInput(false);
            break;
        }
        // With 70000 bytes waiting, the first read fills 65536 and the second brings 4464, which
        // ends the loop unless untilEmpty is set.
        if (n < kReadChunk && !untilEmpty)
            break;
    }
    return in;
}

void LinkSocket::setWatchingInput(bool watching)
{
    if (input_)
        input_->setEnabled(watching && !ended_);
}

void LinkSocket::abort()
{
    // The notifiers go before the descriptor they watch is closed. The exchanges make a second
    // call harmless, such as the destructor's after an abort().
    delete std::exchange(input_, nullptr);
    delete std::exchange(output_, nullptr);
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    out_.clear();
    outSent_ = 0;
}

void LinkSocket::noteError(int error)
{
    error_ = QString::fromLocal8Bit(std::strerror(error));
    // EPIPE and ECONNRESET only mean that the peer has gone. Once set, failed_ stays set.
    failed_ = failed_ || (error != EPIPE && error != ECONNRESET);
}

void LinkSocket::fail(int error)
{
    noteError(error);
    ended_ = true;
    out_.clear();
    outSent_ = 0;
    if (output_)
        output_->setEnabled(false);
    // Queued, because flush() may be running inside the owner's own waitForBytesWritten() call.
    QMetaObject::invokeMethod(this, &LinkSocket::ended, Qt::QueuedConnection);
}

} // namespace tessel::rpc
