#pragma once

#include <QString>
#include <QStringView>

// Reading an SMS-SUBMIT PDU (3GPP TS 23.040) as the driver sends it: with
// the service-centre length "00", so that the modem's stored service centre
// is used.
namespace tessel::modemix {

struct SubmitPDU {
    int firstOctet = 0;
    QString messageReference;   // two hex digits
    QString destination;        // digits, as read from the semi-octets
    int typeOfAddress = 0;
    int protocolId = 0;
    int dataCodingScheme = 0;
    QString validityPeriod;     // as stored, empty when absent
    int userDataLength = 0;
    QString userData;           // hexadecimal, header included
};

// Reads a PDU and checks that it is a whole SMS-SUBMIT: hexadecimal of even
// length, service-centre length "00", message type SUBMIT, every field
// present, the user data exactly as long as its length says and within one
// SMS. On failure, problem says what is wrong.
bool ParseSubmitPDU(QStringView pdu, SubmitPDU* parsed, QString* problem);

} // namespace tessel::modemix
