#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tessel::modemix {

// What the modem engine needs of a serial port. Opening failures are ComError
// with the numbers of serialerrors.h; line changes and line errors arrive as
// LineEvent with the codes of lineevents.h. Input raises no event of its own:
// the owner polls it with ReadAll. InputArrived only wakes a thread that
// waits, so that it polls at once. Lives on its owner's thread.
class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Opens port number `port` (3 for COM3) with a settings text such as
    // "9600,N,8,1", a handshaking mode (0 none, 1 XOn/XOff, 2 RTS/CTS,
    // 3 both) and the RTS line on or off.
    virtual void Open(int port, const QString& settings, int handshaking, bool rtsOn) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual void Write(const QByteArray& bytes) = 0;
    // Everything received since the last call.
    virtual QByteArray ReadAll() = 0;

    virtual bool CTSHolding() const = 0;
    virtual bool DSRHolding() const = 0;

    // True once the open device has hung up or failed a read or write (a
    // USB modem pulled out); the port stays so until it is closed. Its
    // LineEvent DeviceLost follows from the event loop.
    virtual bool IsLost() const = 0;
    // The device file behind the port while it is open, for log lines.
    virtual QString DevicePath() const = 0;

signals:
    void LineEvent(int code);
    void InputArrived();
};

} // namespace tessel::modemix
