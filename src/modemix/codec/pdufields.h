#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Reading the fields of a received PDU text (3GPP TS 23.040) one after the
// other, never past its end.
namespace tessel::modemix {

// Thrown when a field runs past the end of the PDU or holds a value no
// network sends; the readers turn it into their "cannot be read" result.
struct PduUnreadable {};

// The service centre's address: its length octet counts the type octet and
// at most 10 octets of digits.
constexpr int kMaxServiceCentreOctets = 11;
// Message type indicator of an SMS-STATUS-REPORT.
constexpr int kStatusReportType = 0x02;

class PduCursor {
public:
    // The text must be hexadecimal of even length (IsHexOctets).
    explicit PduCursor(QStringView hex) : hex_(hex) {}

    // The next octets as stored (two characters each).
    QStringView Take(qsizetype octets);
    int Octet();
    qsizetype Remaining() const { return (hex_.size() - pos_) / 2; }
    QStringView Rest() { return Take(Remaining()); }

private:
    QStringView hex_;
    qsizetype pos_ = 0;
};

struct PduAddress {
    QStringView typeField;
    QStringView stored;      // the address octets as stored
    int type = 0;
    QString text;            // digits, or the name of an alphanumeric address
};

// An originating or recipient address: length in digits, type, semi-octets.
// An alphanumeric address (type of number 5) is packed septets of the
// default alphabet, without the carriage return that pads spare bits a
// sender counted; the digits of a number are 0 to 9, * # a b c.
PduAddress ReadPduAddress(PduCursor& cursor);

} // namespace tessel::modemix
