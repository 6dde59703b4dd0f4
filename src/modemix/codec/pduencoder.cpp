#include "modemix/codec/pduencoder.h"

#include "common/text/utils.h"
#include "common/text/windows1252.h"
#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/semioctets.h"
#include "modemix/codec/septets.h"
#include "modemix/codec/smsparts.h"
#include "platform/com/comerror.h"

#include <QRandomGenerator>

namespace tessel::modemix {

namespace {

const QString kSource = QStringLiteral("PDUEncoder");
constexpr qint32 kInvalidArgument = 5;
constexpr qint32 kTypeMismatch = 13;
constexpr int kHeaderOctets = 6; // length octet, element 00, its length 3, ref, count, number

struct UserData {
    QString hex;
    int length = 0; // the user-data length octet
};

UserData CodeText(QStringView text, SmsCoding coding, int headerOctets)
{
    switch (coding) {
    case SmsCoding::Gsm7: {
        const QByteArray septets = TextToSeptets(text);
        if (headerOctets == 0)
            return {HexOctets(PackSeptetOctets(septets)), int(septets.size())};
        const int headerSeptets = HeaderSeptets(headerOctets);
        const int fillBits = headerSeptets * 7 - headerOctets * 8;
        return {HexOctets(PackSeptetOctets(septets, fillBits)), int(septets.size()) + headerSeptets};
    }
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

} // namespace

PDUEncoder::PDUEncoder()
    : referenceSource_([] { return int(QRandomGenerator::global()->bounded(255)); })
{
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
        firstOctect_ = QStringLiteral("11");
        const UserData data = CodeText(parts.front(), *coding, 0);
        const QString pdu = smscInfoLength_ + firstOctect_ + head + HexOctet(data.length) + data.hex;
        PDULength = QString::number((pdu.size() - smscInfoLength_.size()) / 2);
        return pdu;
    }

    firstOctect_ = QStringLiteral("51");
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
