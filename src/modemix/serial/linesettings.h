#pragma once

#include <QString>
#include <optional>

namespace tessel::modemix {

// A port's line settings, from a settings text such as "9600,N,8,1"
// (speed, parity letter, data bits, stop bits).
struct LineSettings {
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    int baudRate = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
};

// Nothing when the text is not four fields of a known speed, parity letter
// (E, M, N, O, S in either case), 5 to 8 data bits and 1, 1.5 or 2 stop bits.
std::optional<LineSettings> ParseLineSettings(const QString& text);

// The speeds a port can be set to.
bool IsSupportedBaudRate(int baudRate);

} // namespace tessel::modemix
