/*
 * Runs a ModemCore behind a pseudo-terminal, so that a client can open it like a serial port. A
 * background thread polls the master side, feeds received bytes to the core and writes the core's
 * answers when they fall due. Answers pass from the core into queue_, each with its due time, and
 * leave from there. The core, the queue and the noise settings are shared under mutex_, which
 * callers of the methods ending in Locked must hold. Other threads interrupt the poll through an
 * eventfd and wait on changed_ for progress.
 */
#include "modemsim/modemsim.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace tessel::modemsim {

namespace {

QString systemError(const char* what)
{
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

ModemSim::ModemSim() = default;

ModemSim::~ModemSim()
{
    // A std::thread destroyed while joinable ends the program, so it is joined first.
    stop();
}

bool ModemSim::start(QString* error)
{
    // The error text is made before closeAll(), since close() may change errno.
    auto failed = [&](const char* what) {
        if (error)
            *error = systemError(what);
        closeAll();
        return false;
    };
    // The thread stays joinable even after run() has returned on an error, so a new start needs
    // stop() first.
    if (thread_.joinable()) {
        if (error)
            *error = QStringLiteral("the simulator is already running");
        return false;
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return failed("posix_openpt");
    if (grantpt(master_) != 0)
        return failed("grantpt");
    if (unlockpt(master_) != 0)
        return failed("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        return failed("ptsname_r");
    // Holding the slave side open keeps the master from hanging up while no
    // client has the port open, and lets clients come and go.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return failed("open of the terminal");
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0)
        return failed("tcgetattr");
    // Without raw mode the terminal would echo the modem's writes back to it, turn CR into LF, and
    // hold back the send prompt because no line end follows it.
    cfmakeraw(&raw);
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0)
        return failed("tcsetattr");
    // readInput() reads until nothing is left, and writeDueLocked() writes with mutex_ held;
    // neither may block.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return failed("fcntl");
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return failed("eventfd");
    portName_ = QString::fromLocal8Bit(name);
    if (!makeLink(error)) {
        closeAll();
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        started_ = Clock::now();
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void ModemSim::stop()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // The thread may be in a poll without a time limit; this makes it return and see
        // stopping_.
        wake();
        thread_.join();
    }
    // Closed only after the join, so the thread cannot use a descriptor that is gone.
    closeAll();
    if (!link_.isEmpty() && QFileInfo(link_).isSymLink())
        QFile::remove(link_);
}

void ModemSim::unplug()
{
    stop();
    with([](ModemCore& m) { m.reboot({}); });
}

bool ModemSim::makeLink(QString* error)
{
    if (link_.isEmpty())
        return true;
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo existing(link_);
    // Tested before exists(), which follows the link and is false for one left behind by a
    // terminal that is gone.
    if (existing.isSymLink()) {
        if (!QFile::remove(link_))
            return failed(QStringLiteral("cannot replace the link %1").arg(link_));
    } else if (existing.exists()) {
        return failed(QStringLiteral("%1 exists and is not a link; it is left alone").arg(link_));
    }
    if (!QFile::link(portName_, link_))
        return failed(QStringLiteral("cannot make the link %1 to %2").arg(link_, portName_));
    return true;
}

void ModemSim::closeAll()
{
    for (int* fd : {&master_, &slave_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    std::lock_guard lock(mutex_);
    // Answers not yet written are dropped, so the next start() does not send them to a new client.
    queue_.clear();
}

// `done` runs with mutex_ held, once at the start and again after each wake-up, so it should be
// quick and must not call methods that take the lock. False means the time ran out first.
bool ModemSim::waitUntil(const std::function<bool(const ModemCore&)>& done, int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(core_); });
}

// True once a recorded line matches and no answer is left to write. Lines recorded before the call
// count too, so an old match can end the wait at once.
bool ModemSim::waitForCommand(const QByteArray& pattern, int timeoutMs)
{
    Rule matcher;
    matcher.pattern = pattern;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        if (!queue_.empty() || core_.hasOutput())
            return false;
        for (const QByteArray& line : core_.commandLines()) {
            if (matcher.matches(line))
                return true;
        }
        return false;
    });
}

// The writes are done when the terminal has taken them; the client may not have read them yet.
bool ModemSim::waitForWrites(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return queue_.empty() && !core_.hasOutput(); });
}

qint64 ModemSim::elapsedMsLocked() const
{
    if (started_ == Clock::time_point{})
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
}

void ModemSim::scheduleLocked()
{
    const QList<OutputChunk> output = core_.takeOutput();
    if (!output.isEmpty()) {
        // With delays of 0 and 50 ms at time 1000 and an idle line, the chunks fall due at 1000
        // and 1050. One added at 1020 without delay is also due at 1050, so it cannot overtake.
        const Clock::time_point now = Clock::now();
        for (const OutputChunk& chunk : output) {
            // each chunk waits its delay after the one before it
            lastDue_ = std::max(lastDue_, now) + std::chrono::milliseconds(chunk.delayMs);
            queue_.push_back({chunk.bytes, lastDue_});
        }
        wake();
    }
    changed_.notify_all();
}

void ModemSim::wake()
{
    if (wakeFd_ < 0)
        return;
    const quint64 one = 1;
    // a full counter still wakes the thread, so a failed write loses nothing
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

int ModemSim::pollTimeoutLocked() const
{
    if (queue_.empty())
        return -1;
    // Rounded up: 0.4 ms left gives 1, where 0 would make the thread spin until the chunk is due.
    // Overdue chunks give 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue_.front().due - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, wait));
}

// Returns true when the terminal takes no more for now; the unwritten rest stays at the head of
// the queue.
bool ModemSim::writeDueLocked()
{
    bool blocked = false;
    while (!queue_.empty() && queue_.front().due <= Clock::now()) {
        Pending& head = queue_.front();
        const ssize_t written = ::write(master_, head.bytes.constData(), static_cast<size_t>(head.bytes.size()));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked = true; // the client is not reading; try again when it does
                break;
            }
            // Any other error drops the chunk, so that it cannot hold up those behind it.
            qWarning("modemsim: writing to %s failed: %s", qPrintable(portName_), std::strerror(errno));
            queue_.pop_front();
            continue;
        }
        head.bytes.remove(0, written);
        if (!head.bytes.isEmpty()) {
            blocked = true;
            break;
        }
        queue_.pop_front();
    }
    changed_.notify_all();
    return blocked;
}

void ModemSim::readInput()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count > 0) {
            // Feeding and scheduling share one lock, so a waiter cannot see a command recorded
            // before its answer is queued.
            std::lock_guard lock(mutex_);
            core_.feed(QByteArray(buffer, static_cast<qsizetype>(count)), elapsedMsLocked());
            scheduleLocked();
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            qWarning("modemsim: reading from %s failed: %s", qPrintable(portName_), std::strerror(errno));
        return;
    }
}

void ModemSim::setLineNoise(int everyMs, quint32 seed)
{
    std::lock_guard lock(mutex_);
    noiseEveryMs_ = std::max(0, everyMs);
    noiseSeed_ = seed;
    nextNoise_ = Clock::now() + std::chrono::milliseconds(noiseEveryMs_);
    // The thread may be asleep with a timeout worked out from the old setting.
    wake();
}

void ModemSim::writeNoiseLocked()
{
    if (noiseEveryMs_ <= 0 || Clock::now() < nextNoise_ || master_ < 0)
        return;
    auto next = [this] {
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods. Seed 1 becomes 1103527590, which gives 16838 and so a burst of 3 bytes. The
        // same seed repeats the same noise.
        noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
        return noiseSeed_ >> 16;
    };
    QByteArray bytes;
    const int size = 1 + int(next() % 6);
    while (bytes.size() < size)
        bytes.append(char(next() & 0xff));
    // Noise that does not fit now is simply lost, as on a line.
    [[maybe_unused]] const ssize_t written = ::write(master_, bytes.constData(), size_t(bytes.size()));
    nextNoise_ = Clock::now() + std::chrono::milliseconds(noiseEveryMs_);
}

void ModemSim::run()
{
    bool blocked = false;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            blocked = writeDueLocked();
            // Skipped while a chunk may be half written, so noise falls between chunks and not
            // inside one.
            if (!blocked)
                writeNoiseLocked();
            timeout = blocked ? 10 : pollTimeoutLocked();
            if (noiseEveryMs_ > 0 && !blocked) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextNoise_ - Clock::now()).count();
                const int noiseWait = static_cast<int>(std::max<long long>(0, wait));
                // The earlier of the next chunk and the next noise ends the wait; a negative
                // timeout means no chunk is queued.
                timeout = timeout < 0 ? noiseWait : std::min(timeout, noiseWait);
            }
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (blocked)
            fds[0].events |= POLLOUT;
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            qWarning("modemsim: poll on %s failed: %s", qPrintable(portName_), std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN) {
            quint64 count = 0;
            // Reading resets the counter; otherwise poll() would keep returning at once.
            [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN)
            readInput();
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            qWarning("modemsim: the terminal %s failed", qPrintable(portName_));
            return;
        }
    }
}

} // namespace tessel::modemsim
