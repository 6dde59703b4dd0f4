/*
 * Converts between octets and hexadecimal text through one digit lookup, whose -1 for a non-digit
 * drives the validity checks.
 */
#include "modemix/codec/hexoctets.h"

#include "common/text/hexdigits.h"

namespace tessel::modemix {

int HexDigitValue(QChar c)
{
    return hexdigits::DigitValue(c);
}

int HexOctetValue(QStringView text)
{
    if (text.size() != 2)
        return -1;
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    if (high < 0 || low < 0)
        return -1;
    return high * 16 + low;
}

bool IsHexOctets(QStringView text)
{
    // Empty text passes, so ParseHexOctets gives an empty array for it, not nullopt.
    if (text.size() % 2 != 0)
        return false;
    for (QChar c : text) {
        if (HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

std::optional<QByteArray> ParseHexOctets(QStringView text)
{
    if (!IsHexOctets(text))
        return std::nullopt;
    QByteArray octets(text.size() / 2, Qt::Uninitialized);
    // The check above rules out -1 here; "9F" gives 9 * 16 + 15 = 159.
    for (qsizetype i = 0; i < octets.size(); ++i)
        octets[i] = char(HexDigitValue(text[2 * i]) * 16 + HexDigitValue(text[2 * i + 1]));
    return octets;
}

QString HexOctets(const QByteArray& octets)
{
    return hexdigits::FromBytes(octets);
}

QString HexOctet(int value)
{
    // The mask keeps the low octet, so 0x1A5 gives "A5".
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace tessel::modemix
