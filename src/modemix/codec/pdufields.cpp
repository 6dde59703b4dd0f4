#include "modemix/codec/pdufields.h"

#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/septets.h"

namespace tessel::modemix {

namespace {

constexpr int kMaxAddressDigits = 20; // 10 octets behind the type

QChar AddressDigit(QChar stored)
{
    switch (stored.toUpper().unicode()) {
    case u'A': return u'*';
    case u'B': return u'#';
    case u'C': return u'a';
    case u'D': return u'b';
    case u'E': return u'c';
    default: return stored;
    }
}

QString ReadNumber(QStringView stored, int digits)
{
    QString number;
    number.reserve(digits);
    for (qsizetype i = 0; i < digits; ++i) {
        // Each octet holds its first digit in the low semi-octet.
        const QChar c = stored[i ^ 1];
        // The fill of an odd count is "F"; some networks fill with it early.
        if (c.toUpper() != u'F')
            number.append(AddressDigit(c));
    }
    return number;
}

} // namespace

QStringView PduCursor::Take(qsizetype octets)
{
    if (octets < 0 || octets > Remaining())
        throw PduUnreadable{};
    const QStringView field = hex_.mid(pos_, 2 * octets);
    pos_ += 2 * octets;
    return field;
}

int PduCursor::Octet()
{
    return HexOctetValue(Take(1));
}

PduAddress ReadPduAddress(PduCursor& cursor)
{
    PduAddress address;
    const int digits = cursor.Octet();
    if (digits > kMaxAddressDigits)
        throw PduUnreadable{};
    address.typeField = cursor.Take(1);
    address.type = HexOctetValue(address.typeField);
    address.stored = cursor.Take((digits + 1) / 2);
    if ((address.type & 0x70) == 0x50) {
        // Length in semi-octets of the packed septets: 11 characters take
        // 77 bits, 20 semi-octets.
        const int count = digits * 4 / 7;
        QByteArray septets = UnpackSeptets(*ParseHexOctets(address.stored), count);
        DropPaddingCarriageReturn(septets, count);
        address.text = SeptetsToText(septets);
    } else {
        address.text = ReadNumber(address.stored, digits);
    }
    return address;
}

} // namespace tessel::modemix
