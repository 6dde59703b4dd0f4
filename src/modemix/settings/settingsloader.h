#pragma once

#include "modemix/settings/globaldvcsettings.h"
#include "modemix/settings/gsmdevicesettings.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace tessel::modemix {

// Entry 0 holds no object; entries 1 to n are the devices in ascending port order.
using DeviceSettingsList = std::vector<std::unique_ptr<GSMDeviceSettings>>;

// Fills settings from the Modx Connector key, with the defaults for missing
// values. A value that is no number leaves its property as it was. Never
// fails and never writes.
void LoadGlobalSettings(GlobalDvcSettings& settings);

// A stored device value outside the range the driver can use, which the
// loader replaced by its default.
struct OutOfRangeSetting {
    QString port;  // "COM3"
    QString name;  // "MT"
    QString value; // as stored
    qint16 used = 0;
};

// Replaces devices with the configured devices: every port 1 to 16 when port
// is empty, else only the port whose number the digits of port form. A port
// has a device when its sub-key has a non-empty DeviceName. The stored PIN is
// deciphered with the installation's storage key. A new-message indication
// value outside the range AT+CNMI takes is held to that range, as the
// windows show it; with outOfRange (the driver) it gets its default instead,
// since MT held to 0 would turn the notices off, and is named there. Never
// fails and never writes.
void LoadDeviceSettings(DeviceSettingsList& devices, const QString& port,
                        QList<OutOfRangeSetting>* outOfRange = nullptr);

} // namespace tessel::modemix
