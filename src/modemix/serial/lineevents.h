#pragma once

// The codes of the serial port's line events. Line changes have the small
// codes; everything from 1000 up is a line error.
namespace tessel::modemix::lineevent {

inline constexpr int SendThreshold = 1; // never raised: writes are not buffered
inline constexpr int DataReceived = 2;  // never raised: input is polled
inline constexpr int CTSChanged = 3;
inline constexpr int DSRChanged = 4;
inline constexpr int CDChanged = 5;
inline constexpr int Ring = 6;
inline constexpr int EndOfFile = 7;

inline constexpr int Break = 1001;
inline constexpr int FramingError = 1004;
inline constexpr int Overrun = 1006;
inline constexpr int ReceiveOverflow = 1008;
inline constexpr int ParityError = 1009;
inline constexpr int DeviceLost = 1020; // the device hung up or vanished

} // namespace tessel::modemix::lineevent
