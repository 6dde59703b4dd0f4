/*
 * Prepares settings for modem tests and records what the engine and its port do. Settings go
 * either straight into the settings objects, or by way of RegLib under the machine-wide keys,
 * where a driver in another process can read them. PumpUntil is the common way to wait while the
 * thread's events run, and the recorder uses it too when it imitates a slow relay. The scripted
 * port notes what is written and then passes it on to the real port.
 */
#include "modemtesting.h"

#include "common/settings/reglib.h"
#include "modemix/serial/lineevents.h"
#include "modemix/settings/modxkeys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace tessel::modemix::test {

std::shared_ptr<const ModemClock> FastClock(int msPerSecond)
{
    return std::make_shared<const ModemClock>(msPerSecond);
}

void SetTestModem(GSMDeviceSettings& d, GlobalDvcSettings& g)
{
    d.SetDeviceName(QStringLiteral("Modem"));
    d.SetCOMPort(QStringLiteral("COM3"));
    d.SetEnabled(1);
    d.SetBaudRate(QStringLiteral("9600"));
    d.SetParity(QStringLiteral("N"));
    d.SetDataBits(QStringLiteral("8"));
    d.SetStopBits(QStringLiteral("1"));
    d.SetDirection(QStringLiteral("4"));
    d.SetMemory1(QStringLiteral("SM"));
    d.SetMI(2);
    d.SetMT(1);
    g.SetCommsMode(1);
    g.SetTimeOut(20);
    g.SetRetries(3);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    // The tick wakes processEvents, which otherwise sleeps until some event arrives. Without it a
    // quiet thread would notice neither the deadline nor a condition changed by another thread.
    tick.start(5);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time-out of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void MapPort(int port, const QString& devicePath)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, PortMapKey(), QStringLiteral("COM%1").arg(port),
                           RegValueType::String, devicePath);
}

void WriteGlobal(const QString& name, const QString& value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, ModxConnectorKey(), name, RegValueType::String, value);
}

void WriteDevice(int port, const QMap<QString, QString>& values)
{
    RegLib reg;
    // Writes only the names given, so a test can add to a device's values with a second call.
    for (auto it = values.begin(); it != values.end(); ++it)
        reg.WriteRegValue(RegHive::LocalMachine, DeviceKey(port), it.key(), RegValueType::String, it.value());
}

QList<LogLine> EventRecorder::LinesWith(const QString& text) const
{
    QList<LogLine> found;
    for (const LogLine& line : logs) {
        if (line.message.contains(text))
            found.append(line);
    }
    return found;
}

bool EventRecorder::HasLine(qint32 type, const QString& message) const
{
    // Needs the exact type and the whole message, unlike LinesWith, which accepts a part of the
    // message.
    for (const LogLine& line : logs) {
        if (line.type == type && line.message == message)
            return true;
    }
    return false;
}

QString EventRecorder::AllText() const
{
    QString text;
    for (const LogLine& line : logs)
        text += QStringLiteral("%1 | %2 | %3\n").arg(line.type).arg(line.source, line.message);
    return text;
}

void EventRecorder::EventLog(qint32 MessageType, const QString& Source, const QString& Message)
{
    // The line is recorded before events are served, so lines raised during the wait come after it
    // in the list.
    logs.append({MessageType, Source, Message});
    if (relayWaits)
        PumpUntil([] { return false; }, 20);
}

void EventRecorder::DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                                const QString& SerialNo, const QString& COMPort)
{
    devicesFound.append({Manufacturer, Model, Revision, SerialNo, COMPort});
}

void EventRecorder::ComPortFound(qint16 COMPortNum)
{
    portsFound.append(COMPortNum);
}

void ScriptedLinesPort::Write(const QByteArray& bytes)
{
    writes.append(bytes);
    TermiosSerialPort::Write(bytes);
}

void ScriptedLinesPort::SetCTS(bool on)
{
    // The state changes before the event is raised, because a receiver that asks CTSHolding must
    // see the new value. The event is raised even if the value stays the same.
    cts_ = on;
    emit LineEvent(lineevent::CTSChanged);
}

} // namespace tessel::modemix::test
