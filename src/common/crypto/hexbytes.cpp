/*
 * Converts between bytes and hexadecimal text, leaving single digits to the hexdigits helpers and
 * pairing them here.
 */
#include "common/crypto/hexbytes.h"

#include "common/text/hexdigits.h"

namespace tessel {

QString bytesToHex(QByteArrayView bytes)
{
    return hexdigits::FromBytes(bytes);
}

QByteArray hexToBytes(QStringView hex)
{
    if (hex.size() % 2 != 0)
        return {};
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype at = 0; at < hex.size(); at += 2) {
        const int high = hexdigits::DigitValue(hex[at]);
        const int low = hexdigits::DigitValue(hex[at + 1]);
        int value = 0;
        // The first character decides: "4G" gives 4, while "G4" gives 0 although its second
        // character is a digit.
        if (high >= 0)
            value = low >= 0 ? high * 16 + low : high;
        bytes.append(char(value));
    }
    return bytes;
}

} // namespace tessel
