/*
 * Takes an outgoing SMS-SUBMIT PDU apart and checks that its lengths agree with each other. Fields
 * are read strictly in order, because the first octet and the digit count decide where later
 * fields lie. The local cursor does no bounds checks, so the parser asks whether enough characters
 * remain before each group of reads. The result is collected in a local structure and handed over
 * only when every check has passed.
 */
#include "modemix/codec/submitpdu.h"

#include "platform/smscoding/datacoding.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/semioctets.h"

namespace tessel::modemix {

namespace {

// Positions and sizes are in characters, two per octet. Has must be asked before Octet or Take.
struct Cursor {
    QStringView text;
    qsizetype pos = 0;

    bool Has(qsizetype chars) const { return chars <= text.size() - pos; }
    int Octet()
    {
        const int value = HexOctetValue(text.mid(pos, 2));
        pos += 2;
        return value;
    }
    QStringView Take(qsizetype chars)
    {
        const QStringView part = text.mid(pos, chars);
        pos += chars;
        return part;
    }
};

// Returns false so that a check can report and leave in one statement; problem may be null.
bool Fail(QString* problem, const QString& why)
{
    if (problem)
        *problem = why;
    return false;
}

} // namespace

bool ParseSubmitPDU(QStringView pdu, SubmitPDU* parsed, QString* problem)
{
    if (pdu.isEmpty())
        return Fail(problem, QStringLiteral("the PDU is empty"));
    if (!IsHexOctets(pdu))
        return Fail(problem, QStringLiteral("the PDU is not hexadecimal text of even length"));
    if (!pdu.startsWith(u"00"))
        return Fail(problem, QStringLiteral("the service-centre length is not 00"));

    Cursor c{pdu, 2};
    SubmitPDU result;
    // Four octets are read under this one check: first octet, message reference, digit count and
    // type of address.
    if (!c.Has(2 * 4))
        return Fail(problem, QStringLiteral("the PDU ends before its destination"));
    result.firstOctet = c.Octet();
    if ((result.firstOctet & 0x03) != 0x01)
        return Fail(problem, QStringLiteral("the PDU is not an SMS-SUBMIT"));
    result.messageReference = c.Take(2).toString();
    const int digits = c.Octet();
    result.typeOfAddress = c.Octet();
    if (digits > 20)
        return Fail(problem, QStringLiteral("the destination is longer than 20 digits"));
    // An odd count takes one more character for the fill: 11 digits are stored in 12. The check
    // that follows also covers the two octets after the number, protocol and data coding.
    const int stored = digits + digits % 2;
    if (!c.Has(stored + 2 * 2))
        return Fail(problem, QStringLiteral("the PDU ends inside its destination"));
    result.destination = ReadSemiOctets(c.Take(stored));
    result.protocolId = c.Octet();
    result.dataCodingScheme = c.Octet();

    // Bits 3 and 4 give the form of the validity period: 0 is none, 2 is one relative octet, 1 and
    // 3 take seven octets. A first octet of 0x11 gives 2, so one octet follows.
    const int validityFormat = (result.firstOctet >> 3) & 0x03;
    const int validityOctets = validityFormat == 0 ? 0 : validityFormat == 2 ? 1 : 7;
    // The extra octet is the user-data length, which is present even when the user data is empty.
    if (!c.Has(2 * (validityOctets + 1)))
        return Fail(problem, QStringLiteral("the PDU ends before its user data"));
    result.validityPeriod = c.Take(2 * validityOctets).toString();
    result.userDataLength = c.Octet();
    result.userData = c.Take(pdu.size() - c.pos).toString();

    const qsizetype octets = result.userData.size() / 2;
    const bool septets = AlphabetOfScheme(quint8(result.dataCodingScheme)) == SmsAlphabet::Gsm7;
    const int limit = septets ? 160 : 140;
    // For 7-bit text the length counts septets, rounded up to octets: 5 septets need 5 octets, 160
    // need 140. For the other alphabets it counts octets directly.
    const qsizetype expected = septets ? (result.userDataLength * 7 + 7) / 8 : result.userDataLength;
    if (result.userDataLength > limit)
        return Fail(problem, QStringLiteral("the user-data length %1 exceeds one SMS").arg(result.userDataLength));
    if (octets != expected) {
        return Fail(problem, QStringLiteral("the user data has %1 octets where its length asks for %2")
                                 .arg(octets).arg(expected));
    }
    // Bit 0x40 announces a header whose first octet gives its length without itself, so 05 needs 6
    // octets. The empty case is tested first because there would be no length octet to read.
    if ((result.firstOctet & 0x40) && (octets == 0 || HexOctetValue(QStringView(result.userData).left(2)) + 1 > octets))
        return Fail(problem, QStringLiteral("the user-data header overruns the user data"));

    // A caller that only wants the check may pass null.
    if (parsed)
        *parsed = result;
    return true;
}

} // namespace tessel::modemix
