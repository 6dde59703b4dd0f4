/*
 * Drives a serial port through a non-blocking device file and termios. Open checks its arguments,
 * finds and locks the device, configures it, then sets up a notifier for input and a timer for the
 * modem lines and error counters. The notifier switches itself off when input arrives and ReadAll
 * switches it back on once the input is drained, so the owner has to read for further wake-ups.
 * Write waits within the call until the device has taken the bytes or a time limit passes. A
 * failed read or write marks the port lost until it is opened anew.
 */
#include "modemix/serial/termiosport.h"

#include "modemix/serial/linesettings.h"
#include "modemix/serial/lineevents.h"
#include "modemix/serial/serialerrors.h"
#include "modemix/settings/portmap.h"
#include "platform/com/comerror.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tessel::modemix {

namespace {

const QString kSource = QStringLiteral("Serial Port");
constexpr int kLineWatchMs = 100;
constexpr int kWriteStallMs = 5000;
// With XOn/XOff a modem holds our output with a stop byte and releases it
// with a start byte. A stop byte that line noise made, or a start byte that
// noise swallowed, would hold it for ever: after this long without progress
// the output is released once. A modem that really asked for the pause has
// long drained its buffer by then.
constexpr int kStopHeldMs = 2000;

// Never returns, so callers need no return after it. Descriptors not yet held in fd_ must be
// closed before calling it.
[[noreturn]] void Fail(qint32 number, const QString& description)
{
    throw ComError(number, kSource, description);
}

// Takes the error number as an argument because calls made during cleanup, such as close, may
// change errno.
QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Must cover the same speeds as SupportedBaudRates: one added there but not here would become B0,
// which tells termios to hang up the line.
speed_t SpeedFor(int baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    default: return B0;
    }
}

tcflag_t DataBitsFlag(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

} // namespace

TermiosSerialPort::TermiosSerialPort(PathResolver resolver, QObject* parent)
    : SerialPort(parent), resolver_(resolver ? std::move(resolver) : PathResolver(&DevicePathForPort))
{
}

TermiosSerialPort::~TermiosSerialPort()
{
    Close();
}

// Arguments are checked before the device is touched. Until fd_ is set, a failing step closes the
// local descriptor itself; from then on Close does the cleaning up.
void TermiosSerialPort::Open(int port, const QString& settings, int handshaking, bool rtsOn)
{
    if (IsOpen())
        Fail(serialerror::PortAlreadyOpen, QStringLiteral("Port already open"));
    const std::optional<LineSettings> line = ParseLineSettings(settings);
    if (!line)
        Fail(serialerror::InvalidPropertyValue, QStringLiteral("Invalid property value: settings '%1'").arg(settings));
    if (!IsSupportedHandshaking(handshaking))
        Fail(serialerror::InvalidPropertyValue, QStringLiteral("Invalid property value: handshaking %1").arg(handshaking));

    const QString path = resolver_(port);
    if (path.isEmpty())
        Fail(serialerror::InvalidPortNumber, QStringLiteral("Invalid port number"));

    const QByteArray file = path.toLocal8Bit();
    // O_NONBLOCK keeps the open from waiting for a carrier and makes read and write answer EAGAIN,
    // which their loops rely on. O_NOCTTY keeps the device from becoming the process's controlling
    // terminal, and O_CLOEXEC keeps child programs from inheriting it.
    const int fd = ::open(file.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // EBUSY is what a device answers when another opener has claimed it with TIOCEXCL.
        if (error == EBUSY)
            Fail(serialerror::PortAlreadyOpen, QStringLiteral("Port already open"));
        Fail(serialerror::DeviceOpenFailed,
             QStringLiteral("The device %1 could not be opened: %2").arg(path, ErrnoText(error)));
    }
    // Never write modem commands into anything but a terminal device.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !::isatty(fd)) {
        ::close(fd);
        Fail(serialerror::DeviceOpenFailed, QStringLiteral("The device %1 is not a serial port").arg(path));
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for its
    // holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            Fail(serialerror::PortAlreadyOpen, QStringLiteral("Port already open"));
        Fail(serialerror::DeviceOpenFailed,
             QStringLiteral("The device %1 could not be locked: %2").arg(path, ErrnoText(error)));
    }
    // Refuses further opens by other users; the lock above covers everyone else.
    ::ioctl(fd, TIOCEXCL);

    // Set before Configure, which works on fd_ and names path_ in its errors, and so that Close
    // can release the descriptor if Configure throws.
    fd_ = fd;
    path_ = path;
    lost_ = false;
    try {
        Configure(port, settings, handshaking);
    } catch (...) {
        Close();
        throw;
    }
    if (rtsOn) {
        int bits = TIOCM_RTS;
        ::ioctl(fd_, TIOCMBIS, &bits); // a device without modem lines has no RTS to set
    }

    // These first readings are the baseline for WatchLines: the state found at opening raises no
    // event, only later changes do. A device that refuses a request is not asked for it again
    // while open.
    hasModemLines_ = ReadModemLines(&lastLines_);
    hasCounters_ = ReadCounters(&lastCounters_);

    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Level-triggered: stays off until the input has been read.
        notifier_->setEnabled(false);
        emit InputArrived();
    });
    lineTimer_ = new QTimer(this);
    lineTimer_->setInterval(kLineWatchMs);
    connect(lineTimer_, &QTimer::timeout, this, &TermiosSerialPort::WatchLines);
    // Without modem lines or counters there is nothing to compare, so the timer stays idle.
    if (hasModemLines_ || hasCounters_)
        lineTimer_->start();
}

void TermiosSerialPort::Configure(int port, const QString& settings, int handshaking)
{
    // Open has already parsed the same text successfully, so the result can be dereferenced
    // unchecked.
    const LineSettings line = *ParseLineSettings(settings);
    termios tio {};
    if (::tcgetattr(fd_, &tio) != 0)
        Fail(serialerror::DeviceOpenFailed,
             QStringLiteral("COM%1 (%2) cannot be configured: %3").arg(port).arg(path_, ErrnoText(errno)));
    ::cfmakeraw(&tio);
    const speed_t speed = SpeedFor(line.baudRate);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);

    // Clears what an earlier user of the device may have left in these bits, since the new values
    // are merely added.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL ignores the carrier line, CREAD enables the receiver, and HUPCL drops the modem lines
    // at the last close.
    tio.c_cflag |= CREAD | CLOCAL | HUPCL | DataBitsFlag(line.dataBits);
    switch (line.parity) {
    case LineSettings::Parity::None: break;
    case LineSettings::Parity::Even: tio.c_cflag |= PARENB; break;
    case LineSettings::Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    // With CMSPAR the parity bit is constant: PARODD makes it 1 (mark), its absence 0 (space).
    case LineSettings::Parity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case LineSettings::Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (line.stopBits != LineSettings::StopBits::One)
        tio.c_cflag |= CSTOPB; // termios knows 1 or 2; 1.5 is what the UART makes of 2 with 5 data bits

    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    xonXoff_ = handshaking == 1 || handshaking == 3;
    if (xonXoff_)
        tio.c_iflag |= IXON | IXOFF;
    if (handshaking == 2 || handshaking == 3)
        tio.c_cflag |= CRTSCTS;
    // With both at 0 a read returns at once, with 0 bytes when nothing has arrived; ReadAll has to
    // tell that apart from a hang-up.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
        Fail(serialerror::DeviceOpenFailed,
             QStringLiteral("COM%1 (%2) cannot be configured: %3").arg(port).arg(path_, ErrnoText(errno)));
    ::tcflush(fd_, TCIOFLUSH);
}

// May be called on a closed port or twice. The notifier goes before the descriptor it watches is
// closed. lost_ is left alone, as IsLost also asks IsOpen and Open resets it.
void TermiosSerialPort::Close()
{
    delete notifier_;
    notifier_ = nullptr;
    delete lineTimer_;
    lineTimer_ = nullptr;
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_); // drops the flock as well
        fd_ = -1;
    }
    hasModemLines_ = false;
    hasCounters_ = false;
}

// Both time limits count from the last progress, not from the start, so a slow but steady device
// may take longer in total. With XOn/XOff and no progress, the output is released after about 2000
// ms and the write fails after about 5000 ms.
void TermiosSerialPort::Write(const QByteArray& bytes)
{
    if (!IsOpen())
        Fail(serialerror::PortNotOpen, QStringLiteral("Operation valid only when the port is open"));
    qsizetype done = 0;
    QDeadlineTimer stall(kWriteStallMs);
    QDeadlineTimer stopHeld(kStopHeldMs);
    bool released = false;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            // The device may take part of the data: if it accepts 60 of 100 bytes, the next round
            // offers the 40 from offset 60.
            done += n;
            stall.setRemainingTime(kWriteStallMs);
            stopHeld.setRemainingTime(kStopHeldMs);
            released = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means the output buffer is full and is waited out below; any other error counts
        // as the loss of the device.
        if (n < 0 && errno != EAGAIN) {
            const int error = errno;
            ReportDeviceLost();
            Fail(serialerror::WriteFailed, QStringLiteral("Write to %1 failed: %2").arg(path_, ErrnoText(error)));
        }
        if (xonXoff_ && !released && stopHeld.hasExpired()) {
            // TCOON alone undoes only our own TCOOFF, not a stop byte.
            ::tcflow(fd_, TCOOFF);
            ::tcflow(fd_, TCOON);
            released = true;
        }
        // A stall throws without marking the device lost, so the port stays open. Bytes already
        // accepted are not taken back.
        if (stall.hasExpired())
            Fail(serialerror::WriteFailed, QStringLiteral("Write to %1 stalled: the device takes no data").arg(path_));
        // Sleeps until there is room, but at most 50 ms, so that the time limits above are checked
        // regularly without a busy loop.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
}

// Reads until the device has nothing more. Bytes received before a hang-up is noticed are still
// returned.
QByteArray TermiosSerialPort::ReadAll()
{
    QByteArray data;
    if (!IsOpen())
        return data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A terminal in raw mode answers "nothing" with 0 as well as with
        // EAGAIN; only a hang-up tells the two apart from the device's end.
        const bool nothing = (n < 0 && errno == EAGAIN) || (n == 0 && !HungUp());
        if (nothing) {
            // Safe point to listen again: with the input drained, the level-triggered notifier
            // fires for new bytes, not for those just read.
            if (notifier_)
                notifier_->setEnabled(true);
            break;
        }
        // The device hung up or failed (a pseudo-terminal whose other side
        // closed, a USB adaptor pulled out). The notifier stays off, or it
        // would fire for ever.
        ReportDeviceLost();
        break;
    }
    return data;
}

bool TermiosSerialPort::CTSHolding() const
{
    int lines = 0;
    // Falls back to "on" while open if the lines cannot be read; a closed port answers false.
    if (!hasModemLines_ || !ReadModemLines(&lines))
        return IsOpen();
    return lines & TIOCM_CTS;
}

bool TermiosSerialPort::DSRHolding() const
{
    int lines = 0;
    if (!hasModemLines_ || !ReadModemLines(&lines))
        return IsOpen();
    return lines & TIOCM_DSR;
}

// Looks without waiting. poll reports these three conditions even when they are not asked for, and
// waiting input alone does not count as a hang-up.
bool TermiosSerialPort::HungUp() const
{
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TermiosSerialPort::ReadModemLines(int* lines) const
{
    return fd_ >= 0 && ::ioctl(fd_, TIOCMGET, lines) == 0;
}

// The driver's counts are running totals, so they mean something only when compared with an
// earlier reading. On failure the caller's counters are left untouched.
bool TermiosSerialPort::ReadCounters(Counters* counters) const
{
    serial_icounter_struct icount {};
    if (fd_ < 0 || ::ioctl(fd_, TIOCGICOUNT, &icount) != 0)
        return false;
    *counters = {icount.brk, icount.frame, icount.overrun, icount.buf_overrun, icount.parity};
    return true;
}

void TermiosSerialPort::WatchLines()
{
    // Signals may close the port from a handler; work on copies.
    QList<int> events;
    int lines = 0;
    if (hasModemLines_ && ReadModemLines(&lines)) {
        // XOR leaves the bits that differ: from CTS and DSR on to DSR alone, just the CTS bit
        // remains and one CTSChanged is raised.
        const int changed = lines ^ lastLines_;
        lastLines_ = lines;
        if (changed & TIOCM_CTS)
            events.append(lineevent::CTSChanged);
        if (changed & TIOCM_DSR)
            events.append(lineevent::DSRChanged);
        if (changed & TIOCM_CD)
            events.append(lineevent::CDChanged);
        // Ring is raised when the signal comes on, not when it goes off again.
        if ((changed & TIOCM_RI) && (lines & TIOCM_RI))
            events.append(lineevent::Ring);
    }
    Counters now;
    if (hasCounters_ && ReadCounters(&now)) {
        // Compares for difference, not amount: a count that goes from 3 to 7 between two ticks
        // raises one event.
        if (now.brk != lastCounters_.brk)
            events.append(lineevent::Break);
        if (now.frame != lastCounters_.frame)
            events.append(lineevent::FramingError);
        if (now.overrun != lastCounters_.overrun)
            events.append(lineevent::Overrun);
        if (now.bufOverrun != lastCounters_.bufOverrun)
            events.append(lineevent::ReceiveOverflow);
        if (now.parity != lastCounters_.parity)
            events.append(lineevent::ParityError);
        lastCounters_ = now;
    }
    // Emitted last, after the new readings are stored, so a handler that closes or reopens the
    // port does not have its state overwritten here.
    for (int code : events)
        emit LineEvent(code);
}

void TermiosSerialPort::ReportDeviceLost()
{
    // Raises one event per opening, however many reads and writes fail afterwards; Open clears the
    // mark.
    if (lost_)
        return;
    lost_ = true;
    if (notifier_)
        notifier_->setEnabled(false);
    // Raised from the event loop, not from inside the read or write that noticed it.
    QMetaObject::invokeMethod(this, [this] { emit LineEvent(lineevent::DeviceLost); }, Qt::QueuedConnection);
}

} // namespace tessel::modemix
