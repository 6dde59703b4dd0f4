#pragma once

#include <QtGlobal>

// Failure numbers of the serial layer, carried as ComError numbers.
namespace tessel::modemix::serialerror {

inline constexpr qint32 InvalidPropertyValue = 380; // a settings text or handshaking mode it cannot use
inline constexpr qint32 InvalidPortNumber = 8002;   // the port does not exist on this machine
inline constexpr qint32 PortAlreadyOpen = 8005;     // this object or another program has it open
inline constexpr qint32 DeviceOpenFailed = 8012;    // the device file could not be opened as a serial port
inline constexpr qint32 PortNotOpen = 8018;         // a write on a closed port
inline constexpr qint32 WriteFailed = 8021;         // the device refused or stalled a write

} // namespace tessel::modemix::serialerror
