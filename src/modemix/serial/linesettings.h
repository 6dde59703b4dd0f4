#pragma once

#include <QList>
#include <QStringList>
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

// The speeds a port can be set to, slowest first.
const QList<int>& SupportedBaudRates();
bool IsSupportedBaudRate(int baudRate);

// One field of the settings text as the port takes it (blanks around it
// allowed); nothing for any other text.
std::optional<int> ParseBaudRate(const QString& field);
std::optional<LineSettings::Parity> ParseParity(const QString& field);
std::optional<int> ParseDataBits(const QString& field);
std::optional<LineSettings::StopBits> ParseStopBits(const QString& field);

// The letters, data bits and stop bits as stored, in the order a list shows them.
const QStringList& ParityLetters();
const QStringList& DataBitsTexts();
const QStringList& StopBitsTexts();

// Handshaking 0 none, 1 XOn/XOff, 2 RTS/CTS, 3 both.
inline constexpr int kMaxHandshaking = 3;
inline bool IsSupportedHandshaking(int handshaking) { return handshaking >= 0 && handshaking <= kMaxHandshaking; }

} // namespace tessel::modemix
