/*
 * Reads and extends the table that gives COM names their serial device files. The mapped ports
 * come from asking for each port's device path in turn, and a new mapping is written as a registry
 * value named after the port. A new mapping is checked against that table and against the list of
 * present devices the caller passes in, and nothing is written until all checks have passed.
 */
#include "modemconfig/portlist.h"

#include "common/settings/reglib.h"
#include "modemix/settings/modxkeys.h"
#include "modemix/settings/portmap.h"

#include <QDir>
#include <QRegularExpression>
#include <QVariant>

namespace tessel::modemconfig {

QList<PortMapping> mappedPorts()
{
    QList<PortMapping> ports;
    for (int p = 1; p <= modemix::MaxPorts; ++p) {
        const QString device = modemix::DevicePathForPort(p);
        if (!device.isEmpty())
            ports.append({QStringLiteral("COM") + QString::number(p), device});
    }
    return ports;
}

QStringList presentSerialDevices(const QString& devRoot)
{
    QStringList devices;
    const QDir dev(devRoot);
    // Device nodes are not regular files, so without QDir::System the listing would leave them
    // out.
    for (const QString& name : dev.entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                             QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        devices.append(dev.filePath(name));
    const QDir byId(dev.filePath(QStringLiteral("serial/by-id")));
    for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        devices.append(byId.filePath(name));
    devices.sort();
    return devices;
}

std::optional<QString> addPortMapping(const QString& port, const QString& device, const QStringList& present)
{
    // No leading zero and no lower case: "COM03" and "com3" give number 0 and are refused. "COM99"
    // passes the pattern and falls to the MaxPorts check.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^COM([1-9][0-9]?)$")).match(port);
    const int number = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (number < 1 || number > modemix::MaxPorts)
        return QStringLiteral("%1 is not a COM port from COM1 to COM%2.").arg(port).arg(modemix::MaxPorts);
    if (!modemix::DevicePathForPort(number).isEmpty())
        return QStringLiteral("%1 is mapped already.").arg(port);
    // One device may stand behind one port. Inside this loop m is the mapping and hides the match
    // above.
    for (const PortMapping& m : mappedPorts())
        if (m.device == device)
            return QStringLiteral("%1 stands for %2 already.").arg(m.port, device);
    if (!present.contains(device))
        return QStringLiteral("The serial device %1 is not present on this machine.").arg(device);
    if (RegLib().WriteRegValue(RegHive::LocalMachine, modemix::PortMapKey(), port, RegValueType::String, device) != 0)
        return QStringLiteral("The mapping of %1 could not be stored.").arg(port);
    return std::nullopt;
}

} // namespace tessel::modemconfig
