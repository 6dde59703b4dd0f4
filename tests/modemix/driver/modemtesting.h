#pragma once

#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/modemclock.h"
#include "modemix/serial/termiosport.h"
#include "modemix/settings/globaldvcsettings.h"
#include "modemix/settings/gsmdevicesettings.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

// Helpers shared by the modem driver's tests.
namespace tessel::modemix::test {

// The engine's second in the tests: 200 ms, so that time-outs, settles and
// the PIN wait shrink fivefold, and its shortest wait (a second) still
// outlasts the while a loaded machine keeps the simulator's thread from
// answering. The simulator answers within a few milliseconds.
constexpr int kTestMsPerSecond = 200;
// Real milliseconds of that many of the engine's seconds.
constexpr int ModemSeconds(double seconds)
{
    return int(seconds * kTestMsPerSecond);
}

std::shared_ptr<const ModemClock> FastClock(int msPerSecond = kTestMsPerSecond);

// The one modem the engine tests bring up: "Modem" on COM3, 9600 8N1, both
// directions, SIM storage, PDU mode, 20-second time-out and three retries.
void SetTestModem(GSMDeviceSettings& device, GlobalDvcSettings& global);

// Serves the test thread's events until done holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// Settings of the private installation home of a test.
void MapPort(int port, const QString& devicePath);
void WriteGlobal(const QString& name, const QString& value);
void WriteDevice(int port, const QMap<QString, QString>& values);

struct LogLine {
    qint32 type = 0;
    QString source;
    QString message;
};

// Everything a modem engine raised, in order.
class EventRecorder : public GSMCommEvents {
public:
    QList<LogLine> logs;
    QList<qint16> portsFound;
    QList<QStringList> devicesFound;
    // Each log line waits a little while the thread's events run, as the
    // worker's relay to the manager's thread does.
    bool relayWaits = false;

    // The log lines whose message contains text.
    QList<LogLine> LinesWith(const QString& text) const;
    bool HasLine(qint32 type, const QString& message) const;
    QString AllText() const;

    void EventLog(qint32 MessageType, const QString& Source, const QString& Message) override;
    void MessageRecieved(const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, QString&, const QString&, bool&) override
    {
    }
    void MessageSegmentRecieved(const QString&, const QString&, const QString&, const QString&, const QString&,
                                const QString&, QString&, qint16, qint16, qint16, const QString&, bool&) override
    {
    }
    void MessageStatus(const QString&, const QString&, const QString&, const QString&, const QString&,
                       const QString&, const QString&, const QString&, bool, qint32) override
    {
    }
    void DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                     const QString& SerialNo, const QString& COMPort) override;
    void ComPortFound(qint16 COMPortNum) override;
    void BatteryCharge(const QString&, QString&, qint16, bool, bool) override {}
    void SignalQuality(const QString&, QString&, qint16) override {}
};

// A real port whose modem lines a test sets, and which counts its writes.
// Line changes are raised as the serial layer raises them.
class ScriptedLinesPort : public TermiosSerialPort {
    Q_OBJECT
public:
    using TermiosSerialPort::TermiosSerialPort;

    void Write(const QByteArray& bytes) override;
    bool CTSHolding() const override { return cts_; }
    bool DSRHolding() const override { return dsr_; }

    void SetDSR(bool on) { dsr_ = on; }
    // Sets CTS and raises the line change, as the port does when it sees one.
    void SetCTS(bool on);
    void RaiseLineEvent(int code) { emit LineEvent(code); }

    QList<QByteArray> writes;

private:
    bool cts_ = true;
    bool dsr_ = true;
};

} // namespace tessel::modemix::test
