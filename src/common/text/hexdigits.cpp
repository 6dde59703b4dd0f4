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
    if (bytes.isEmpty())
        return QStringLiteral(""); // empty, not null: a null text is stored as NULL
    // Written in place: the transaction log turns every body into these.
    QString hex(bytes.size() * 2, Qt::Uninitialized);
    QChar* out = hex.data();
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        *out++ = QLatin1Char(kUpper[v >> 4]);
        *out++ = QLatin1Char(kUpper[v & 0x0F]);
    }
    return hex;
}

} // namespace tessel::hexdigits
