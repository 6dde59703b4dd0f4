#pragma once

#include <QString>

namespace tessel::modemix {

// The device file that stands for port number `port` (COM3 is 3) on this
// machine; empty when the port is not mapped, which means it does not exist.
QString DevicePathForPort(int port);

} // namespace tessel::modemix
