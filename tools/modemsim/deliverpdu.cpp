/*
 * Assembles the hex text of a received SMS from a sender, a text, a service centre and a time. The
 * sender is checked first, then the text decides the alphabet and its size limit, and the fields
 * are finally joined in PDU order. Helpers write each field as upper-case hex, and the modemix
 * codecs do the alphabet and digit packing.
 */
#include "modemsim/deliverpdu.h"

#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/semioctets.h"
#include "modemix/codec/septets.h"

namespace tessel::modemsim {

namespace {

constexpr int kMaxSeptets = 160;
constexpr int kMaxOctets = 140;

QByteArray hexOctet(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// Type of address and digits of a number; nothing when it holds anything else.
std::optional<std::pair<int, QString>> numberParts(const QString& number)
{
    const bool international = number.startsWith(u'+');
    const QString digits = international ? number.mid(1) : number;
    if (digits.isEmpty() || digits.size() > 20)
        return std::nullopt;
    // isDigit also accepts digits of other scripts, so the code point is limited to ASCII as well.
    for (QChar c : digits) {
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
    }
    return std::pair{international ? 0x91 : 0x81, digits};
}

QByteArray serviceCentrePart(const QString& centre)
{
    const auto parts = numberParts(centre);
    // An empty centre and one that is no number both end as a part of length zero, without an
    // error.
    if (!parts)
        return "00";
    const QByteArray digits = modemix::WriteSemiOctets(parts->second).toLatin1();
    // The length counts the type octet and the digit octets: 12 digits take 6 octets, so it is 1 +
    // 6 = 7, written "07".
    return hexOctet(1 + int(digits.size()) / 2) + hexOctet(parts->first) + digits;
}

// yy MM dd hh mm ss and the zone (UTC), each as swapped semi-octets.
QByteArray timeStamp(const QDateTime& sent)
{
    const QString fields = sent.toUTC().toString(QStringLiteral("yyMMddhhmmss")) + QStringLiteral("00");
    return modemix::WriteSemiOctets(fields).toLatin1();
}

} // namespace

std::optional<QByteArray> buildDeliverPdu(const QString& sender, const QString& text, const QString& centre,
                                          const QDateTime& sent, QString* error)
{
    const auto from = numberParts(sender);
    if (!from) {
        *error = QStringLiteral("'%1' is not a phone number (digits, with + in front for an international one)")
                     .arg(sender);
        return std::nullopt;
    }
    bool gsm = true;
    // A single character outside the GSM alphabet moves the whole text to UCS2.
    for (char32_t c : text.toUcs4())
        gsm = gsm && modemix::IsGsmCharacter(c);
    QByteArray scheme;
    QByteArray lengthAndData;
    if (gsm) {
        const QByteArray septets = modemix::TextToSeptets(text);
        if (septets.size() > kMaxSeptets) {
            *error = QStringLiteral("the text takes %1 characters of the GSM alphabet; one SMS holds %2")
                         .arg(septets.size())
                         .arg(kMaxSeptets);
            return std::nullopt;
        }
        scheme = "00";
        lengthAndData = hexOctet(int(septets.size())) + modemix::PackSeptetOctets(septets).toHex().toUpper();
    } else {
        QByteArray octets;
        // Each UTF-16 unit becomes two octets, high one first, so 'A' is 00 41 and 70 units fill
        // the 140 octets.
        for (QChar c : text)
            octets += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
        if (octets.size() > kMaxOctets) {
            *error = QStringLiteral("the text takes %1 UCS2 characters; one SMS holds %2")
                         .arg(octets.size() / 2)
                         .arg(kMaxOctets / 2);
            return std::nullopt;
        }
        scheme = "08";
        // This length counts octets, while the GSM branch above counts septets before packing.
        lengthAndData = hexOctet(int(octets.size())) + octets.toHex().toUpper();
    }
    const QByteArray address = modemix::WriteSemiOctets(from->second).toLatin1();
    // The sender's length counts digits, not octets as in the service-centre part: 12 digits give
    // "0C".
    return serviceCentrePart(centre) + "04" + hexOctet(int(from->second.size())) + hexOctet(from->first) + address
           + "00" + scheme + timeStamp(sent) + lengthAndData;
}

} // namespace tessel::modemsim
