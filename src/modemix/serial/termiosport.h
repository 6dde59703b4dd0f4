#pragma once

#include "modemix/serial/serialport.h"

#include <functional>

class QSocketNotifier;
class QTimer;

namespace tessel::modemix {

// A serial port over a device file and termios. The port's COMn number is
// turned into a device file by the resolver (by default the port map of the
// modem settings). While open, the port holds an exclusive lock on the
// device (flock and TIOCEXCL), so that a second opener gets 8005.
//
// The modem lines are watched every 100 ms where the device reports them; a
// device without modem lines (a pseudo-terminal) reports CTS and DSR as on
// and raises no line changes.
class TermiosSerialPort : public SerialPort {
    Q_OBJECT
public:
    using PathResolver = std::function<QString(int port)>;

    explicit TermiosSerialPort(PathResolver resolver = {}, QObject* parent = nullptr);
    ~TermiosSerialPort() override;

    void Open(int port, const QString& settings, int handshaking, bool rtsOn) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }

    void Write(const QByteArray& bytes) override;
    QByteArray ReadAll() override;

    bool CTSHolding() const override;
    bool DSRHolding() const override;

    bool IsLost() const override { return IsOpen() && lost_; }
    QString DevicePath() const override { return path_; }

private:
    struct Counters {
        int brk = 0;
        int frame = 0;
        int overrun = 0;
        int bufOverrun = 0;
        int parity = 0;
    };

    void Configure(int port, const QString& settings, int handshaking);
    void WatchLines();
    bool HungUp() const;
    bool ReadModemLines(int* lines) const;
    bool ReadCounters(Counters* counters) const;
    void ReportDeviceLost();

    PathResolver resolver_;
    QString path_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* lineTimer_ = nullptr;
    bool hasModemLines_ = false;
    int lastLines_ = 0;
    bool hasCounters_ = false;
    Counters lastCounters_;
    bool lost_ = false;
    // XOn/XOff: the terminal stops our output at a stop byte from the device.
    bool xonXoff_ = false;
};

} // namespace tessel::modemix
