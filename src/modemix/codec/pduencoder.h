#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// Builds the SMS-SUBMIT PDU text that a modem in PDU mode takes after
// "AT+CMGS": 7-bit, 8-bit or UCS2 as DataCoding says; a text longer than one
// SMS becomes one PDU per part with a concatenation header (8-bit reference).
// No status report is requested; the validity period is relative ("AA", four
// days) unless ValidityPeriod is set to none (empty) or an absolute time
// (seven octets), and the first octet says which.
//
// Encode throws tessel::ComError when it cannot build the PDU (a data coding
// it does not know, a destination that is not a number, a validity period of
// another length). One instance serves
// one device's thread.
namespace tessel::modemix {

class PDUEncoder {
public:
    PDUEncoder();

    // One PDU, or the PDUs of the parts joined by CR LF. MessageText is cut to
    // what 255 parts hold; PDULength gets the "AT+CMGS" length of a single
    // PDU and is left alone for several. A leading "+" on the number makes it
    // international whatever TypeOfAddress says; otherwise 145 means
    // international and anything else national.
    QString Encode(const QString& PhoneNumber, QString& MessageText, QString& PDULength,
                   qint16 TypeOfAddress);

    const QString& SMSCInfoLength() const { return smscInfoLength_; }
    const QString& FirstOctect() const { return firstOctect_; }
    const QString& MessageReference() const { return messageReference_; }
    const QString& AddressLength() const { return addressLength_; }
    const QString& AddressType() const { return addressType_; }
    const QString& PhoneNumber() const { return phoneNumber_; }
    const QString& ProtocolID() const { return protocolId_; }
    const QString& DataCoding() const { return dataCoding_; }
    const QString& ValidityPeriod() const { return validityPeriod_; }
    const QString& UserDataLength() const { return userDataLength_; }

    void SetSMSCInfoLength(const QString& v) { smscInfoLength_ = v; }
    void SetFirstOctect(const QString& v) { firstOctect_ = v; }
    void SetMessageReference(const QString& v) { messageReference_ = v; }
    void SetAddressLength(const QString& v) { addressLength_ = v; }
    void SetAddressType(const QString& v) { addressType_ = v; }
    void SetPhoneNumber(const QString& v) { phoneNumber_ = v; }
    void SetProtocolID(const QString& v) { protocolId_ = v; }
    void SetDataCoding(const QString& v) { dataCoding_ = v; }
    void SetValidityPeriod(const QString& v) { validityPeriod_ = v; }
    void SetUserDataLength(const QString& v) { userDataLength_ = v; }

    // Where concatenation references come from (0 to 254): one message after
    // another from a random start, unless a test sets its own.
    void SetReferenceSource(std::function<int()> source) { referenceSource_ = std::move(source); }

private:
    QString smscInfoLength_;
    QString firstOctect_;
    QString messageReference_ = QStringLiteral("00");
    QString addressLength_;
    QString addressType_;
    QString phoneNumber_;
    QString protocolId_ = QStringLiteral("00");
    QString dataCoding_ = QStringLiteral("00");
    QString validityPeriod_ = QStringLiteral("AA");
    QString userDataLength_;
    std::function<int()> referenceSource_;
};

// 8-bit user data: the Windows-1252 bytes of the text in hexadecimal (a
// character outside Windows-1252 becomes "?").
QString TextToHexOctets(QStringView text);

} // namespace tessel::modemix
