#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tessel {

// Two upper-case hexadecimal digits per byte, no separators.
QString bytesToHex(QByteArrayView bytes);

// Bytes from hexadecimal text, two characters per byte, digits of either case.
// A pair is read as far as its digits go ("A" followed by a non-digit is 0x0A);
// a pair that starts with a non-digit gives 0. Text of odd length gives no bytes.
QByteArray hexToBytes(QStringView hex);

} // namespace tessel
