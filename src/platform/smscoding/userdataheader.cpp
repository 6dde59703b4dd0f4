/*
 * Walks the information elements at the start of an SMS's user data. ReadUserDataHeader checks
 * that each element fits before ReadConcatenation sees its octets. A broken layout yields no
 * header at all, while a bad concatenation element is merely passed over.
 */
#include "platform/smscoding/userdataheader.h"

namespace tessel::modemix {

namespace {

constexpr quint8 kConcat8 = 0x00;
constexpr quint8 kConcat16 = 0x08;
constexpr quint8 kSingleShift = 0x24;
constexpr quint8 kLockingShift = 0x25;

std::optional<Concatenation> ReadConcatenation(quint8 identifier, QByteArrayView data)
{
    const bool sixteen = identifier == kConcat16;
    if (data.size() != (sixteen ? 4 : 3))
        return std::nullopt;
    Concatenation c;
    c.sixteenBitReference = sixteen;
    c.reference = sixteen ? (quint8(data[0]) << 8 | quint8(data[1])) : quint8(data[0]);
    c.count = quint8(data[data.size() - 2]);
    c.number = quint8(data[data.size() - 1]);
    if (c.count == 0 || c.number == 0 || c.number > c.count)
        return std::nullopt;
    return c;
}

} // namespace

std::optional<UserDataHeader> ReadUserDataHeader(QByteArrayView userData)
{
    if (userData.isEmpty())
        return std::nullopt;
    UserDataHeader header;
    // The length octet does not count itself: 05 00 03 2A 02 01 gives 6 octets, holding reference
    // 42, part 1 of 2.
    header.octets = 1 + quint8(userData[0]);
    if (header.octets > userData.size())
        return std::nullopt;
    qsizetype at = 1;
    while (at < header.octets) {
        // Checked against the header's end, not the user data's, so that message text is never
        // read as an element.
        if (at + 2 > header.octets)
            return std::nullopt;
        const quint8 identifier = quint8(userData[at]);
        const qsizetype length = quint8(userData[at + 1]);
        if (at + 2 + length > header.octets)
            return std::nullopt;
        const QByteArrayView data = userData.sliced(at + 2, length);
        if (identifier == kConcat8 || identifier == kConcat16) {
            // A rejected element leaves an earlier valid one in place.
            if (std::optional<Concatenation> c = ReadConcatenation(identifier, data))
                header.concatenation = c;
        }
        else if (identifier == kSingleShift || identifier == kLockingShift)
            header.nationalLanguageShift = true;
        at += 2 + length;
    }
    return header;
}

} // namespace tessel::modemix
