#include "modemix/codec/pduencoder.h"

#include "common/text/utils.h"
#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/semioctets.h"
#include "modemix/codec/septets.h"
#include "modemix/codec/smsparts.h"
#include "platform/com/comerror.h"
#include "platform/text/windows1252.h"

#include <QRandomGenerator>

namespace tessel::modemix {

namespace {

const QString kSource = QStringLiteral("PDUEncoder");
constexpr qint32 kInvalidArgument = 5;
constexpr qint32 kTypeMismatch = 13;
constexpr int kSubmit = 0x01;          // TP-MTI; no status report is requested
constexpr int kHeaderIndicator = 0x40; // TP-UDHI
constexpr int kHeaderOctets = 6; // length octet, element 00, its length 3, ref, count, number

struct UserData {
    QString hex;
    int length = 0; // the user-data length octet
};

// Septets packed behind a header of headerOctets. Seven spare bits at the end
// hold a carriage return, so that a receiver cannot take them for "@"; a
// wanted carriage return that ends on an octet boundary is doubled where
// there is room, since a receiver drops a last one there as padding.
UserData CodeSeptets(QStringView text, int headerOctets)
{
    QByteArray septets = TextToSeptets(text);
    const int headerSeptets = headerOctets == 0 ? 0 : HeaderSeptets(headerOctets);
    const int fillBits = headerSeptets * 7 - headerOctets * 8;
    int length = int(septets.size()) + headerSeptets;
    if (!septets.isEmpty() && quint8(septets.back()) == kCarriageReturn && length % 8 == 0 && length < kMaxSeptets) {
        septets.append(char(kCarriageReturn));
        ++length;
    }
    if (length % 8 == 7)
        septets.append(char(kCarriageReturn)); // not counted in the length
    return {HexOctets(PackSeptetOctets(septets, fillBits)), length};
}

UserData CodeText(QStringView text, SmsCoding coding, int headerOctets)
{
    switch (coding) {
    case SmsCoding::Gsm7:
        return CodeSeptets(text, headerOctets);
    case SmsCoding::Data8: {
        const QString hex = TextToHexOctets(text);
        return {hex, int(hex.size() / 2) + headerOctets};
    }
    case SmsCoding::Ucs2: {
        const QString hex = modUtils::StringToUCS2Hex(text);
        return {hex, int(hex.size() / 2) + headerOctets};
    }
    }
    return {};
}

// TP-VPF of the validity period text: none, relative (one octet) or
// absolute (seven); any other length cannot be sent.
int ValidityFormat(const QString& validityPeriod)
{
    if (!IsHexOctets(validityPeriod))
        return -1;
    switch (validityPeriod.size()) {
    case 0: return 0x00;
    case 2: return 0x10;
    case 14: return 0x18;
    default: return -1;
    }
}

} // namespace

PDUEncoder::PDUEncoder()
{
    // A counter from a random start: two long messages in a row never share
    // a reference, so a handset cannot join the parts of one to the other.
    referenceSource_ = [next = int(QRandomGenerator::global()->bounded(255))]() mutable {
        const int reference = next;
        next = (next + 1) % 255;
        return reference;
    };
}

QString PDUEncoder::Encode(const QString& PhoneNumber, QString& MessageText, QString& PDULength,
                           qint16 TypeOfAddress)
{
    DestinationAddress destination;
    if (!ResolveDestination(PhoneNumber, &destination)) {
        throw ComError(kInvalidArgument, kSource,
                       QStringLiteral("The destination \"%1\" is not a phone number.").arg(PhoneNumber));
    }
    const bool international = TypeOfAddress == 145 || PhoneNumber.startsWith(u'+');

    if (!IsDecimalCoding(dataCoding_)) {
        throw ComError(kTypeMismatch, kSource,
                       QStringLiteral("Data coding \"%1\" is not a two-digit decimal number.").arg(dataCoding_));
    }
    const int validityFormat = ValidityFormat(validityPeriod_);
    if (validityFormat < 0) {
        throw ComError(kInvalidArgument, kSource,
                       QStringLiteral("Validity period \"%1\" is neither one octet nor seven.").arg(validityPeriod_));
    }
    addressType_ = international ? QStringLiteral("91") : QStringLiteral("81");
    const std::optional<SmsCoding> coding = CodingOfDataCoding(dataCoding_);
    if (!coding) {
        throw ComError(kInvalidArgument, kSource,
                       QStringLiteral("Data coding \"%1\" selects no alphabet.").arg(dataCoding_));
    }

    const QList<QString> parts = SplitIntoParts(MessageText, *coding);
    const QString address = HexOctet(int(destination.digits.size())) + addressType_
        + WriteSemiOctets(destination.digits);
    const QString head = messageReference_ + address + protocolId_ + dataCoding_ + validityPeriod_;

    if (parts.size() == 1) {
        firstOctect_ = HexOctet(kSubmit | validityFormat);
        const UserData data = CodeText(parts.front(), *coding, 0);
        const QString pdu = smscInfoLength_ + firstOctect_ + head + HexOctet(data.length) + data.hex;
        PDULength = QString::number((pdu.size() - smscInfoLength_.size()) / 2);
        return pdu;
    }

    firstOctect_ = HexOctet(kSubmit | kHeaderIndicator | validityFormat);
    const QString headerPrefix = QStringLiteral("050003") + HexOctet(referenceSource_() % 255)
        + HexOctet(int(parts.size()));
    QStringList pdus;
    QString sent;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const UserData data = CodeText(parts[i], *coding, kHeaderOctets);
        pdus.append(smscInfoLength_ + firstOctect_ + head + HexOctet(data.length) + headerPrefix
                    + HexOctet(int(i + 1)) + data.hex);
        sent += parts[i];
    }
    MessageText = sent;
    return pdus.join(QStringLiteral("\r\n"));
}

QString TextToHexOctets(QStringView text)
{
    return HexOctets(windows1252::fromUnicode(text));
}

} // namespace tessel::modemix
