#include "modemix/codec/pdudecoder.h"

#include "common/text/windows1252.h"
#include "modemix/codec/datacoding.h"
#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/semioctets.h"
#include "modemix/codec/septets.h"

namespace tessel::modemix {

namespace {

// Limits of an SMS-DELIVER (3GPP TS 23.040): anything beyond them is not a PDU
// that a network delivers, and reading it would only produce garbage.
constexpr int kMaxServiceCentreOctets = 11; // type octet and 10 octets of digits
constexpr int kMaxAddressDigits = 20;
constexpr int kMaxUserDataOctets = 140;
constexpr int kMaxSeptets = 160;

// A PDU that cannot be read; Decode turns it into its fallback result.
struct DecodeFailure {};

// Reads consecutive fields of a PDU text, failing instead of running past its end.
class FieldReader {
public:
    explicit FieldReader(const QString& text) : text_(text) {}

    QString Take(qsizetype count)
    {
        if (count < 0 || count > text_.size() - pos_)
            throw DecodeFailure{};
        QString field = text_.mid(pos_, count);
        pos_ += count;
        return field;
    }
    QString Rest() { return Take(text_.size() - pos_); }

private:
    const QString& text_;
    qsizetype pos_ = 0;
};

int OctetOf(QStringView text)
{
    const int value = HexOctetValue(text);
    if (value < 0)
        throw DecodeFailure{};
    return value;
}

QByteArray OctetsOf(QStringView text)
{
    std::optional<QByteArray> octets = ParseHexOctets(text);
    if (!octets || octets->size() > kMaxUserDataOctets)
        throw DecodeFailure{};
    return *octets;
}

// An alphanumeric originator: packed septets, its length counted in semi-octets.
QString ReadAlphanumeric(QStringView stored, int semiOctets)
{
    return SeptetsToText(UnpackSeptets(OctetsOf(stored), semiOctets * 4 / 7));
}

QString DecodeUcs2(const QByteArray& octets)
{
    if (octets.size() % 2 != 0)
        throw DecodeFailure{}; // a broken last group
    QString text(octets.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(quint8(octets[2 * i]) << 8 | quint8(octets[2 * i + 1])));
    return text;
}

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
    } catch (const DecodeFailure&) {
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
        throw DecodeFailure{};
    FieldReader reader(pdu);

    smscInfoLength_ = reader.Take(2);
    // Length 0: the modem left the service centre out, as some do.
    const int scOctets = OctetOf(smscInfoLength_);
    if (scOctets > kMaxServiceCentreOctets)
        throw DecodeFailure{};
    smscAddressType_ = scOctets > 0 ? reader.Take(2) : QString();
    scNumber_ = scOctets > 1 ? reader.Take((scOctets - 1) * 2) : QString();

    firstOctect_ = reader.Take(2);
    addressLength_ = reader.Take(2);
    const int addressDigits = OctetOf(addressLength_);
    if (addressDigits > kMaxAddressDigits)
        throw DecodeFailure{};
    const int storedDigits = addressDigits + addressDigits % 2;
    addressLength_ = HexOctet(storedDigits);
    addressType_ = reader.Take(2);
    senderNumber_ = reader.Take(storedDigits);

    protocolId_ = reader.Take(2);
    dataCodingScheme_ = reader.Take(2);
    scTimeStamp_ = reader.Take(14);
    userDataLength_ = reader.Take(2);
    userData_ = reader.Rest();

    SmsAlphabet alphabet = AlphabetOfScheme(quint8(OctetOf(dataCodingScheme_)));
    int headerLength = -1;
    if (OctetOf(firstOctect_) & 0x40) {
        headerLength = OctetOf(QStringView(userData_).left(2));
        if (!ReadConcatenation(headerLength)) {
            alphabet = SmsAlphabet::Unknown;
            ClearSegment();
        } else {
            isSegment = true;
        }
    }

    timeStamp = FormatTimeStamp(scTimeStamp_);
    scNumber = ReadSemiOctets(scNumber_);
    const bool alphanumeric = (OctetOf(addressType_) & 0x70) == 0x50;
    senderNumber = alphanumeric ? ReadAlphanumeric(senderNumber_, addressDigits)
                                : ReadSemiOctets(senderNumber_);

    dataCoding = DataCodingLabel(alphabet);
    const int length = OctetOf(userDataLength_);
    const int headerOctets = isSegment ? headerLength + 1 : 0;
    switch (alphabet) {
    case SmsAlphabet::Gsm7: {
        const QByteArray octets = OctetsOf(userData_);
        const int skip = HeaderSeptets(headerOctets);
        if (length > kMaxSeptets || octets.size() < (length * 7 + 7) / 8 || skip > length)
            throw DecodeFailure{};
        return SeptetsToText(UnpackSeptets(octets, length).mid(skip));
    }
    case SmsAlphabet::Data8:
    case SmsAlphabet::Ucs2: {
        const QByteArray octets = OctetsOf(userData_);
        if (length > kMaxUserDataOctets || octets.size() < length || headerOctets > length)
            throw DecodeFailure{};
        const QByteArray text = octets.mid(headerOctets, length - headerOctets);
        if (alphabet == SmsAlphabet::Data8)
            return windows1252::toUnicode(text);
        return DecodeUcs2(text);
    }
    case SmsAlphabet::Unknown:
        // A part that cannot be read makes the whole message unreadable; its
        // text must not be joined to the others.
        if (isSegment)
            throw DecodeFailure{};
        break;
    }
    return pdu;
}

// Reads the first element of a user-data header of headerLength octets.
// True for a well-formed concatenation element; false for any other element
// and for a concatenation element that cannot be trusted.
bool PDUDecoder::ReadConcatenation(int headerLength)
{
    const QStringView header = QStringView(userData_).mid(2);
    if (headerLength < 2 || header.size() < 2 * headerLength)
        return false;
    const QStringView identifier = header.mid(0, 2);
    if (identifier != u"00" && identifier != u"08")
        return false;
    const int elementLength = OctetOf(header.mid(2, 2));
    const int refDigits = elementLength == 3 ? 2 : elementLength == 4 ? 4 : 0;
    if (refDigits == 0 || elementLength + 2 > headerLength)
        return false;
    const QStringView ref = header.mid(4, refDigits);
    const QStringView count = header.mid(4 + refDigits, 2);
    const QStringView num = header.mid(6 + refDigits, 2);
    const int countValue = OctetOf(count);
    const int numValue = OctetOf(num);
    if (countValue == 0 || numValue == 0 || numValue > countValue)
        return false;
    segmentRef_ = ref.toString();
    segmentCount_ = count.toString();
    segmentNum_ = num.toString();
    return true;
}

} // namespace tessel::modemix
