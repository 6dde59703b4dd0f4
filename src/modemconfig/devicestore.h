#pragma once

#include "modemconfig/deviceform.h"

#include <QString>
#include <optional>

namespace tessel::modemconfig {

// Writes one value under a key of the machine hive; false when it failed.
// Tests put a failing writer in place of the settings store.
class ValueWriter {
public:
    virtual ~ValueWriter() = default;
    virtual bool write(const QString& key, const QString& name, const QString& value) = 0;
    virtual bool removeKey(const QString& parentKey, const QString& keyName) = 0;
};

class StoreWriter : public ValueWriter {
public:
    bool write(const QString& key, const QString& name, const QString& value) override;
    bool removeKey(const QString& parentKey, const QString& keyName) override;
};

// Saves a device under the key of port ("COM5"), the PIN enciphered under
// the installation's storage key, and reads it back through the driver's
// own loader. Only when that matches is the key of the device's former port
// (storedPort, when it differs) deleted. Returns the reason when anything
// failed; the former port's settings are then still in place.
std::optional<QString> saveDevice(const DeviceForm& form, const QString& port, const QString& storedPort,
                                  ValueWriter& writer);

// The device stored for port, as the driver's loader reads it; nothing when
// the port has no device.
std::optional<DeviceForm> loadDevice(const QString& port);

} // namespace tessel::modemconfig
