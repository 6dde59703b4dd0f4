#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Septet packing of 3GPP TS 23.038: septet i occupies bits 7i to 7i + 6 of the
// octet stream, bit 0 being the low bit of the first octet.
namespace tessel::modemix {

// The most septets the user data of one message holds (140 octets).
constexpr int kMaxSeptets = 160;
// A carriage return in the default alphabet; it also pads spare bits.
constexpr quint8 kCarriageReturn = 0x0D;

// Octets of septets packed behind fillBits zero bits (0 to 6). The high bits
// of the last octet that no septet reaches are 0.
QByteArray PackSeptetOctets(const QByteArray& septets, int fillBits = 0);

// Every septet whose seven bits lie within the octets, at most limit of them.
QByteArray UnpackSeptets(const QByteArray& octets, int limit);

// Septets needed to skip a user-data header of this many octets (its length
// octet included), fill bits counted: the text starts on the next septet.
int HeaderSeptets(int headerOctets);

// Drops a carriage return that ends septets filling whole octets (count a
// multiple of 8): a sender pads seven spare bits with it, so it is no part of
// the text. An escaped carriage return stays.
void DropPaddingCarriageReturn(QByteArray& septets, int count);

// The text in the default alphabet, packed, as upper-case hexadecimal.
QString PackSeptets(QStringView text);

} // namespace tessel::modemix
