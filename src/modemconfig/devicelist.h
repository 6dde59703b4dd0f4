#pragma once

#include "modemconfig/devicestore.h"

#include <QList>
#include <QString>
#include <optional>

namespace tessel::modemconfig {

// One row of the configuration window's device list.
struct DeviceRow {
    QString name;
    QString port;      // "COM3"
    QString settings;  // "9600,N,8,1"
    QString direction; // "Inbound", "Outbound", "Eitherbound", or empty for another code
    QString enabled;   // "Y" or "N"
    bool operator==(const DeviceRow&) const = default;
};

// The configured devices in port order, as the driver's loader reads them.
QList<DeviceRow> deviceRows();

// Switches the device on port on or off: writes its Enabled value alone.
std::optional<QString> setDeviceEnabled(const QString& port, bool on, ValueWriter& writer);

// Deletes the device's key.
std::optional<QString> removeDevice(const QString& port, ValueWriter& writer);

// The title of the question asked before a device is removed.
QString removeQuestionTitle(const DeviceRow& row);

} // namespace tessel::modemconfig
