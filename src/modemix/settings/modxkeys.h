#pragma once

#include <QString>

namespace tessel::modemix {

// The registry key of the modem settings and the sub-key of one port.
QString ModxConnectorKey();
QString DeviceKey(int port);

// The key that maps a port's COMn name to the device file that stands for it
// (value name "COM3", value "/dev/ttyUSB0"). A port without a value does not
// exist on this machine, so nothing ever opens it.
QString PortMapKey();

inline constexpr int MaxPorts = 16;

} // namespace tessel::modemix
