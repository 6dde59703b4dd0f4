/*
 * Builds the rows of the device list from the stored settings and changes single devices by port.
 * Reading goes through the driver's loader, while changes go through the caller's ValueWriter, so
 * a list already built does not follow a change until deviceRows is called again. Both changing
 * functions turn the port text into a number first and return an error text, or nothing on
 * success.
 */
#include "modemconfig/devicelist.h"

#include "modemix/settings/modxkeys.h"
#include "modemix/settings/settingsloader.h"

#include <QRegularExpression>

namespace tessel::modemconfig {

namespace {

QString directionText(const QString& code)
{
    if (code == QLatin1String("1"))
        return QStringLiteral("Inbound");
    if (code == QLatin1String("2"))
        return QStringLiteral("Outbound");
    if (code == QLatin1String("4"))
        return QStringLiteral("Eitherbound");
    return {};
}

// The port number of a list row's "COMn"; 0 for anything else, so that no
// other key is ever touched.
int rowPort(const QString& port)
{
    // Leading zeros and extra characters are refused: "COM12" gives 12, while "COM0", "COM03" and
    // "com3" give 0.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^COM([1-9][0-9]?)$")).match(port);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    return n <= modemix::MaxPorts ? n : 0;
}

QString notAPort(const QString& port)
{
    return QStringLiteral("%1 is not a COM port from COM1 to COM%2.").arg(port).arg(modemix::MaxPorts);
}

} // namespace

QList<DeviceRow> deviceRows()
{
    modemix::DeviceSettingsList devices;
    // The empty port asks for all devices; loadDevice passes a port to get just one.
    modemix::LoadDeviceSettings(devices, QString());
    QList<DeviceRow> rows;
    // Slot 0 is not a device, and a slot may be null, so each pointer is tested before use.
    // Devices without a name are left out of the list.
    for (size_t i = 1; i < devices.size(); ++i) {
        const auto& d = devices[i];
        if (!d || d->DeviceName().isEmpty())
            continue;
        rows.append({d->DeviceName(), d->COMPort(),
                     QStringList{d->BaudRate(), d->Parity(), d->DataBits(), d->StopBits()}.join(u','),
                     directionText(d->Direction()), d->Enabled() == 1 ? QStringLiteral("Y") : QStringLiteral("N")});
    }
    return rows;
}

std::optional<QString> setDeviceEnabled(const QString& port, bool on, ValueWriter& writer)
{
    const int n = rowPort(port);
    if (n == 0)
        return notAPort(port);
    // Key and value are built from the checked number, so the port text itself reaches only the
    // message.
    if (!writer.write(modemix::DeviceKey(n), QStringLiteral("Enabled"), on ? QStringLiteral("1") : QStringLiteral("0")))
        return QStringLiteral("The device on %1 could not be switched %2.").arg(port, on ? QStringLiteral("on") : QStringLiteral("off"));
    return std::nullopt;
}

std::optional<QString> removeDevice(const QString& port, ValueWriter& writer)
{
    const int n = rowPort(port);
    if (n == 0)
        return notAPort(port);
    // The parent key and the child's name are passed separately, so that the one device's key goes
    // and its neighbours stay.
    if (!writer.removeKey(modemix::ModxConnectorKey(), QStringLiteral("COM") + QString::number(n)))
        return QStringLiteral("The settings of the device on %1 could not be removed.").arg(port);
    return std::nullopt;
}

QString removeQuestionTitle(const DeviceRow& row)
{
    return QStringLiteral("Please confirm - ") + row.name + QStringLiteral(" on port: ") + row.port;
}

} // namespace tessel::modemconfig
