/*
 * Converts between digit strings and the swapped character pairs in which a PDU stores them,
 * formats a time stamp read from such pairs, and checks destination numbers. The functions share
 * no state and report bad input through their result, an empty string or false, rather than by
 * throwing.
 */
#include "modemix/codec/semioctets.h"

#include "modemix/codec/hexoctets.h"

namespace tessel::modemix {

QString ReadSemiOctets(QStringView stored)
{
    QString digits;
    digits.reserve(stored.size());
    // "2143F5" yields 12, then 34, then 5, the F before the last digit being dropped. In text of
    // odd length the last character has no partner and is kept unless it is a fill.
    for (qsizetype i = 0; i < stored.size(); i += 2) {
        // The fill digit is "F"; some modems write it in lower case.
        const QChar first = stored[i];
        if (i + 1 < stored.size() && stored[i + 1].toUpper() != u'F')
            digits.append(stored[i + 1]);
        if (first.toUpper() != u'F')
            digits.append(first);
    }
    return digits;
}

QString WriteSemiOctets(QStringView digits)
{
    QString padded = digits.toString();
    if (padded.size() % 2 != 0)
        padded.append(u'F');
    QString stored(padded.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < padded.size(); i += 2) {
        stored[i] = padded[i + 1];
        stored[i + 1] = padded[i];
    }
    return stored;
}

QString FormatTimeStamp(QStringView stored)
{
    if (stored.size() < 14)
        return {};
    for (int i = 0; i < 13; ++i) {
        if (stored[i].unicode() < '0' || stored[i].unicode() > '9')
            return {};
    }
    // The second character of the zone pair holds the sign in bit 3 and the tens in its low three
    // bits, so it alone may be a letter: "80" gives "+08", "0A" gives "-20".
    const int zoneHigh = HexDigitValue(stored[13]);
    if (zoneHigh < 0)
        return {};
    auto octet = [&](int k) { return QString(stored[2 * k + 1]) + stored[2 * k]; };
    const QChar sign = (zoneHigh & 0x8) ? u'-' : u'+';
    return octet(0) + u'/' + octet(1) + u'/' + octet(2) + u',' + octet(3) + u':' + octet(4)
        + u':' + octet(5) + sign + QString::number(zoneHigh & 0x7) + stored[12];
}

bool ResolveDestination(QStringView number, DestinationAddress* resolved)
{
    DestinationAddress result;
    QStringView digits = number;
    if (digits.startsWith(u'+')) {
        digits = digits.mid(1);
        result.typeOfAddress = 145;
    }
    // An address field holds at most 20 digits; an empty one names nobody.
    if (digits.isEmpty() || digits.size() > kMaxDestinationDigits)
        return false;
    for (QChar c : digits) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    // The caller's structure is written only after every check has passed; on false it keeps its
    // old value.
    result.digits = digits.toString();
    *resolved = result;
    return true;
}

} // namespace tessel::modemix
