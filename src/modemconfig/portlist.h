#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessel::modemconfig {

// One row of the port list: the COMn name and the device file it maps to.
struct PortMapping {
    QString port;   // "COM3"
    QString device; // "/dev/ttyUSB0"
    bool operator==(const PortMapping&) const = default;
};

// The mapped ports, COM1 to COM16 in order.
QList<PortMapping> mappedPorts();

// The serial device files present below devRoot: ttyS*, ttyUSB*, ttyACM*
// and the links in serial/by-id, sorted.
QStringList presentSerialDevices(const QString& devRoot = QStringLiteral("/dev"));

// Maps port to device. Refuses a port outside COM1..COM16, a port that is
// mapped already, and a device that is not among the present ones; the
// reason is returned.
std::optional<QString> addPortMapping(const QString& port, const QString& device, const QStringList& present);

} // namespace tessel::modemconfig
