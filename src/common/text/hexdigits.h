#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>

// Hexadecimal digits as the message store, the crypto class and the modem's
// PDUs write them: upper case out, either case in.
namespace tessel::hexdigits {

inline constexpr char kUpper[] = "0123456789ABCDEF";

// Value of one hexadecimal digit (either case), or -1.
int DigitValue(QChar c);

// Two upper-case hexadecimal digits per byte, no separators.
QString FromBytes(QByteArrayView bytes);

} // namespace tessel::hexdigits
