#include "modemix/codec/pdudecoder.h"

#include "platform/smscoding/datacoding.h"
#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/pdufields.h"
#include "modemix/codec/semioctets.h"
#include "modemix/codec/septets.h"
#include "platform/smscoding/userdataheader.h"
#include "platform/text/windows1252.h"

namespace tessel::modemix {

namespace {

// Limits of an SMS-DELIVER (3GPP TS 23.040): anything beyond them is not a PDU
// that a network delivers, and reading it would only produce garbage.
constexpr int kMaxUserDataOctets = 140;
constexpr int kSubmitReportType = 0x01; // SMS-SUBMIT-REPORT towards a phone

} // namespace

QString PDUDecoder::Decode(const QString& PDU, QString& SenderNumber, QString& SCNumber,
                           QString& DataCoding, QString& TimeStamp, bool& IsSegment)
{
    if (PDU.size() < 2)
        return {};
    IsSegment = false;
    ClearSegment();
    try {
        return DecodeFields(PDU, SenderNumber, SCNumber, DataCoding, TimeStamp, IsSegment);
    } catch (const PduUnreadable&) {
        // What cannot be read is passed on whole, never as a part of a
        // message that the raw PDU text would be spliced into.
        IsSegment = false;
        ClearSegment();
        DataCoding = kLabelUnknown;
        return PDU;
    }
}

void PDUDecoder::ClearSegment()
{
    segmentRef_.clear();
    segmentCount_.clear();
    segmentNum_.clear();
}

QString PDUDecoder::DecodeFields(const QString& pdu, QString& senderNumber, QString& scNumber,
                                 QString& dataCoding, QString& timeStamp, bool& isSegment)
{
    if (!IsHexOctets(pdu))
        throw PduUnreadable{};
    PduCursor cursor(pdu);

    // Length 0: the modem left the service centre out, as some do.
    smscInfoLength_ = cursor.Take(1).toString();
    const int scOctets = HexOctetValue(smscInfoLength_);
    if (scOctets > kMaxServiceCentreOctets)
        throw PduUnreadable{};
    smscAddressType_ = scOctets > 0 ? cursor.Take(1).toString() : QString();
    scNumber_ = scOctets > 1 ? cursor.Take(scOctets - 1).toString() : QString();

    firstOctect_ = cursor.Take(1).toString();
    const int firstOctet = HexOctetValue(firstOctect_);
    // Only an SMS-DELIVER carries a message; the reserved type is read as one.
    const int messageType = firstOctet & 0x03;
    if (messageType == kSubmitReportType || messageType == kStatusReportType)
        throw PduUnreadable{};

    const PduAddress sender = ReadPduAddress(cursor);
    addressLength_ = HexOctet(int(sender.stored.size()));
    addressType_ = sender.typeField.toString();
    senderNumber_ = sender.stored.toString();
    protocolId_ = cursor.Take(1).toString();
    dataCodingScheme_ = cursor.Take(1).toString();
    scTimeStamp_ = cursor.Take(7).toString();
    userDataLength_ = cursor.Take(1).toString();
    if (cursor.Remaining() > kMaxUserDataOctets)
        throw PduUnreadable{};
    userData_ = cursor.Rest().toString();

    const SmsAlphabet alphabet = AlphabetOfScheme(quint8(HexOctetValue(dataCodingScheme_)));
    const int length = HexOctetValue(userDataLength_);
    const bool septets = alphabet == SmsAlphabet::Gsm7;
    if (septets && length > kMaxSeptets)
        throw PduUnreadable{};
    QByteArray userData = *ParseHexOctets(userData_);
    const qsizetype octets = septets ? (qsizetype(length) * 7 + 7) / 8 : length;
    if (userData.size() < octets)
        throw PduUnreadable{};
    userData.truncate(octets);

    int headerOctets = 0;
    std::optional<Concatenation> concatenation;
    if (firstOctet & 0x40) {
        const std::optional<UserDataHeader> header = ReadUserDataHeader(userData);
        if (!header)
            throw PduUnreadable{};
        // Text in a national language table would come out garbled.
        if (header->nationalLanguageShift && septets)
            throw PduUnreadable{};
        headerOctets = header->octets;
        concatenation = header->concatenation;
    }

    QString text;
    switch (alphabet) {
    case SmsAlphabet::Gsm7: {
        const int skip = HeaderSeptets(headerOctets);
        if (skip > length)
            throw PduUnreadable{};
        QByteArray unpacked = UnpackSeptets(userData, length).mid(skip);
        DropPaddingCarriageReturn(unpacked, length);
        text = SeptetsToText(unpacked);
        break;
    }
    case SmsAlphabet::Data8:
    case SmsAlphabet::Ucs2: {
        if (headerOctets > length)
            throw PduUnreadable{};
        const QByteArrayView body = QByteArrayView(userData).sliced(headerOctets);
        text = alphabet == SmsAlphabet::Data8 ? windows1252::toUnicode(body) : Ucs2Text(body);
        break;
    }
    case SmsAlphabet::Unknown:
        // A part that cannot be read makes the whole message unreadable; its
        // text must not be joined to the others.
        if (concatenation)
            throw PduUnreadable{};
        text = pdu;
        break;
    }

    if (concatenation) {
        isSegment = true;
        segmentRef_ = concatenation->sixteenBitReference
            ? HexOctet(concatenation->reference >> 8) + HexOctet(concatenation->reference)
            : HexOctet(concatenation->reference);
        segmentCount_ = HexOctet(concatenation->count);
        segmentNum_ = HexOctet(concatenation->number);
    }
    timeStamp = FormatTimeStamp(scTimeStamp_);
    scNumber = ReadSemiOctets(scNumber_);
    senderNumber = sender.text;
    dataCoding = DataCodingLabel(alphabet);
    return text;
}

} // namespace tessel::modemix
