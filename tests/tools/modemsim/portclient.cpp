/*
 * Plays the driver's side of the terminal with plain POSIX calls. open() puts the descriptor in
 * non-blocking raw mode, write() and readUntil() use poll() to wait where a call would block, and
 * command() joins the two: it sends a line with its CR and reads until isCompleteReply() holds. A
 * failed write gives an empty reply.
 */
#include "portclient.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tessel::modemsim::testing {

PortClient::~PortClient()
{
    close();
}

bool PortClient::open(const QString& path)
{
    close();
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios raw{};
    if (tcgetattr(fd_, &raw) != 0) {
        close();
        return false;
    }
    // Raw mode stops the line discipline from echoing the modem's bytes back to it and from
    // translating CR and LF, which the tests compare exactly.
    cfmakeraw(&raw);
    return tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void PortClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool PortClient::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A non-blocking write may take only part of the bytes, so the loop goes on from what is
        // done.
        const ssize_t written = ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0) {
            if (errno != EAGAIN && errno != EINTR)
                return false;
            pollfd pfd{fd_, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            continue;
        }
        done += written;
    }
    return true;
}

QByteArray PortClient::readUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs)
{
    QByteArray received;
    QDeadlineTimer deadline(timeoutMs);
    // The predicate is tried on the empty array first, and then on everything gathered so far, not
    // on the latest piece.
    while (!done(received)) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[1024];
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, count);
    }
    return received;
}

QByteArray PortClient::readFor(int ms)
{
    return readUntil([](const QByteArray&) { return false; }, ms);
}

QByteArray PortClient::command(const QByteArray& line, int timeoutMs)
{
    if (!write(line + "\r"))
        return {};
    return readUntil(isCompleteReply, timeoutMs);
}

bool isCompleteReply(const QByteArray& reply)
{
    // The pattern is tied to the end, so an OK in the middle does not count.
    static const QRegularExpression final(QStringLiteral("(\\r\\nOK|ERROR|\\+CM[ES] ERROR: \\d+)\\r\\n$"));
    return reply.endsWith("> ") || final.match(QString::fromLatin1(reply)).hasMatch();
}

} // namespace tessel::modemsim::testing
