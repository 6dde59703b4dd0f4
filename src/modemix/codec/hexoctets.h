#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// Hexadecimal text, two characters per octet, as PDUs travel to and from a modem.
namespace tessel::modemix {

// Value of one hexadecimal digit (either case), or -1.
int HexDigitValue(QChar c);

// Value of a two-digit hexadecimal octet, or -1 when the text is not exactly
// two hexadecimal digits.
int HexOctetValue(QStringView text);

// True when the text is an even number of hexadecimal digits (either case).
bool IsHexOctets(QStringView text);

// Octets of an even-length hexadecimal text; nothing when it is not one.
std::optional<QByteArray> ParseHexOctets(QStringView text);

// Upper-case hexadecimal text of octets.
QString HexOctets(const QByteArray& octets);

// One octet as two upper-case hexadecimal digits.
QString HexOctet(int value);

} // namespace tessel::modemix
