/*
 * Measures a text in the units of its coding and cuts it into the parts of a concatenated message.
 * Measuring and cutting both step through the text by whole characters and take each one's cost
 * from the same function, so the two agree on lengths. The single-SMS limit is tested first, and
 * only a longer text is cut, to the smaller part size.
 */
#include "modemix/codec/smsparts.h"

#include "modemix/codec/gsmalphabet.h"

namespace tessel::modemix {

namespace {

// Code units of the character at i (2 for a surrogate pair, else 1).
qsizetype CharSize(QStringView text, qsizetype i)
{
    // A surrogate without its partner counts as a character of its own, so the loops that step by
    // this size always advance.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return 2;
    return 1;
}

int CharUnits(QStringView ch, SmsCoding coding)
{
    switch (coding) {
    case SmsCoding::Gsm7:
        return ch.size() == 1 ? SeptetCost(ch[0].unicode()) : 1;
    case SmsCoding::Data8:
        return 1; // Windows-1252 writes one byte per character, '?' for a pair
    case SmsCoding::Ucs2:
        return int(ch.size());
    }
    return 1;
}

// Cuts the text into pieces of at most size units; stops after maxPieces
// pieces (a negative maxPieces means no limit).
QList<QString> Cut(QStringView text, SmsCoding coding, int size, int maxPieces)
{
    QList<QString> pieces;
    qsizetype start = 0;
    int units = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype n = CharSize(text, i);
        const int u = CharUnits(text.mid(i, n), coding);
        // A character that would overflow opens the next piece: after 152 septets an extension
        // character costing two makes 154, over 153, so the piece ends at 152. The test against
        // start keeps a piece from being empty even if one character exceeds size.
        if (units + u > size && i > start) {
            // The piece about to be stored is the last one allowed, so the rest of the text is
            // dropped. Limits of 0 and 1 both give one piece.
            if (maxPieces >= 0 && pieces.size() + 1 >= maxPieces) {
                pieces.append(text.mid(start, i - start).toString());
                return pieces;
            }
            pieces.append(text.mid(start, i - start).toString());
            start = i;
            units = 0;
        }
        units += u;
        i += n;
    }
    // An empty text also ends here and gives one empty piece.
    pieces.append(text.mid(start).toString());
    return pieces;
}

} // namespace

CodingLimits LimitsOf(SmsCoding coding)
{
    // One SMS holds 140 octets, which is 160 septets or 70 UTF-16 units. Six header octets leave
    // 134 octets or 67 units; in 7-bit they take up 7 septets, leaving 153.
    switch (coding) {
    case SmsCoding::Gsm7: return {160, 153};
    case SmsCoding::Data8: return {140, 134};
    case SmsCoding::Ucs2: return {70, 67};
    }
    return {160, 153};
}

bool IsDecimalCoding(const QString& dataCoding)
{
    return dataCoding.size() == 2 && dataCoding[0].unicode() >= '0' && dataCoding[0].unicode() <= '9'
        && dataCoding[1].unicode() >= '0' && dataCoding[1].unicode() <= '9';
}

std::optional<SmsCoding> CodingOfDataCoding(const QString& dataCoding)
{
    if (!IsDecimalCoding(dataCoding))
        return std::nullopt;
    const int value = dataCoding.toInt();
    if (value == 0)
        return SmsCoding::Gsm7;
    // The order matters when both bits are set: "12" is 8 + 4 and selects 8-bit. "16" has neither
    // bit and selects nothing.
    if (value & 4)
        return SmsCoding::Data8;
    if (value & 8)
        return SmsCoding::Ucs2;
    return std::nullopt;
}

int TextUnits(QStringView text, SmsCoding coding)
{
    int units = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = CharSize(text, i);
        units += CharUnits(text.mid(i, n), coding);
        i += n;
    }
    return units;
}

QList<QString> SplitIntoParts(QStringView text, SmsCoding coding, int maxParts)
{
    const CodingLimits limits = LimitsOf(coding);
    // 155 septets stay in one SMS although they exceed the part size; 161 become parts of 153 and
    // 8.
    if (TextUnits(text, coding) <= limits.single)
        return {text.toString()};
    return Cut(text, coding, limits.part, maxParts);
}

int PartCount(QStringView text, SmsCoding coding)
{
    const CodingLimits limits = LimitsOf(coding);
    if (TextUnits(text, coding) <= limits.single)
        return 1;
    // Dividing the length by the part size could give too few: 134 UCS2 units with a surrogate
    // pair across the 67th and 68th need three parts, not two.
    return int(Cut(text, coding, limits.part, -1).size());
}

} // namespace tessel::modemix
