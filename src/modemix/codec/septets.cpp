/*
 * Packs 7-bit characters into a continuous bit stream of octets and unpacks them again, low bits
 * first. Packing can start behind fill bits, so that text after a header begins on a septet
 * boundary; the other helpers count the septets a header takes up and remove a padding character
 * after unpacking.
 */
#include "modemix/codec/septets.h"

#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/hexoctets.h"

namespace tessel::modemix {

QByteArray PackSeptetOctets(const QByteArray& septets, int fillBits)
{
    const qsizetype bits = fillBits + 7 * septets.size();
    QByteArray octets((bits + 7) / 8, '\0');
    qsizetype bit = fillBits;
    for (char c : septets) {
        const unsigned value = quint8(c) & 0x7F;
        const qsizetype index = bit / 8;
        const int shift = int(bit % 8);
        octets[index] = char(quint8(octets[index]) | quint8(value << shift));
        // From bit 0 or 1 a septet ends within its octet; from any later bit its upper part spills
        // into the next. The second septet starts at bit 7, leaving one bit in octet 0 and six in
        // octet 1.
        if (shift > 1)
            octets[index + 1] = char(quint8(octets[index + 1]) | quint8(value >> (8 - shift)));
        bit += 7;
    }
    return octets;
}

QByteArray UnpackSeptets(const QByteArray& octets, int limit)
{
    // Rounding down leaves out a septet that is only partly there, which also keeps index + 1
    // below inside the array.
    const qsizetype available = octets.size() * 8 / 7;
    const qsizetype count = limit < available ? qMax(limit, 0) : available;
    QByteArray septets(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype bit = 7 * i;
        const qsizetype index = bit / 8;
        const int shift = int(bit % 8);
        unsigned value = quint8(octets[index]) >> shift;
        if (shift > 1)
            value |= unsigned(quint8(octets[index + 1])) << (8 - shift);
        septets[i] = char(value & 0x7F);
    }
    return septets;
}

int HeaderSeptets(int headerOctets)
{
    // Rounds up: 6 header octets are 48 bits, so 7 septets are skipped, the last bit being fill.
    return (headerOctets * 8 + 6) / 7;
}

void DropPaddingCarriageReturn(QByteArray& septets, int count)
{
    if (count % 8 != 0 || septets.isEmpty() || quint8(septets.back()) != kCarriageReturn)
        return;
    // Escapes pair off from the left, so only an odd run directly before the carriage return
    // escapes it.
    qsizetype escapes = 0;
    for (qsizetype i = septets.size() - 2; i >= 0 && quint8(septets[i]) == kEscapeSeptet; --i)
        ++escapes;
    if (escapes % 2 == 0)
        septets.chop(1);
}

QString PackSeptets(QStringView text)
{
    if (text.isEmpty())
        return {};
    return HexOctets(PackSeptetOctets(TextToSeptets(text)));
}

} // namespace tessel::modemix
