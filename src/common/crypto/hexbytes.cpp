#include "common/crypto/hexbytes.h"

namespace tessel {

namespace {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString bytesToHex(QByteArrayView bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString hex;
    hex.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        hex.append(QLatin1Char(digits[v >> 4]));
        hex.append(QLatin1Char(digits[v & 0x0F]));
    }
    return hex;
}

QByteArray hexToBytes(QStringView hex)
{
    if (hex.size() % 2 != 0)
        return {};
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype at = 0; at < hex.size(); at += 2) {
        const int high = hexDigitValue(hex[at]);
        const int low = hexDigitValue(hex[at + 1]);
        int value = 0;
        if (high >= 0)
            value = low >= 0 ? high * 16 + low : high;
        bytes.append(char(value));
    }
    return bytes;
}

} // namespace tessel
