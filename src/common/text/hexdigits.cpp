#include "common/text/hexdigits.h"

namespace tessel::hexdigits {

int DigitValue(QChar c)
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

QString FromBytes(QByteArrayView bytes)
{
    QString hex;
    hex.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        hex.append(QLatin1Char(kUpper[v >> 4]));
        hex.append(QLatin1Char(kUpper[v & 0x0F]));
    }
    return hex;
}

} // namespace tessel::hexdigits
