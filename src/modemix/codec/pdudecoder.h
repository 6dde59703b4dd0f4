#pragma once

#include <QString>

// Reads one received SMS-DELIVER PDU, as a modem in PDU mode reports it
// (service-centre part first), into sender, service centre, time stamp,
// data-coding label, concatenation fields and text.
//
// Decode never throws: a PDU it cannot read gives the PDU text itself as the
// message with the label "unknown". That covers malformed PDUs, compressed
// text, text in a national language shift table (not supported) and PDUs
// that carry no message (status reports: see statusreport.h). 8-bit data
// becomes one Windows-1252 character per octet; UCS2 keeps surrogate pairs.
// One instance serves one device's thread.
namespace tessel::modemix {

class PDUDecoder {
public:
    // Returns the message text; the outputs go to the caller's variables.
    // Outputs a decode does not reach keep the caller's values.
    QString Decode(const QString& PDU, QString& SenderNumber, QString& SCNumber,
                   QString& DataCoding, QString& TimeStamp, bool& IsSegment);

    // The fields as the last decode read them, as stored in the PDU.
    const QString& SMSCInfoLength() const { return smscInfoLength_; }
    const QString& SMSCAddressType() const { return smscAddressType_; }
    const QString& SCNumber() const { return scNumber_; }
    const QString& FirstOctect() const { return firstOctect_; }
    const QString& AddressLength() const { return addressLength_; }
    const QString& AddressType() const { return addressType_; }
    const QString& SenderNumber() const { return senderNumber_; }
    const QString& ProtocolID() const { return protocolId_; }
    const QString& DataCodingScheme() const { return dataCodingScheme_; }
    const QString& SCTimeStamp() const { return scTimeStamp_; }
    const QString& UserDataLength() const { return userDataLength_; }
    const QString& UserData() const { return userData_; }
    // Concatenation values, hexadecimal as stored: the reference has two
    // digits (8-bit) or four (16-bit). Empty unless the last decode was a part.
    const QString& SegmentCount() const { return segmentCount_; }
    const QString& SegmentNum() const { return segmentNum_; }
    const QString& SegmentRef() const { return segmentRef_; }

    void SetSMSCInfoLength(const QString& v) { smscInfoLength_ = v; }
    void SetSMSCAddressType(const QString& v) { smscAddressType_ = v; }
    void SetSCNumber(const QString& v) { scNumber_ = v; }
    void SetFirstOctect(const QString& v) { firstOctect_ = v; }
    void SetAddressLength(const QString& v) { addressLength_ = v; }
    void SetAddressType(const QString& v) { addressType_ = v; }
    void SetSenderNumber(const QString& v) { senderNumber_ = v; }
    void SetProtocolID(const QString& v) { protocolId_ = v; }
    void SetDataCodingScheme(const QString& v) { dataCodingScheme_ = v; }
    void SetSCTimeStamp(const QString& v) { scTimeStamp_ = v; }
    void SetUserDataLength(const QString& v) { userDataLength_ = v; }
    void SetUserData(const QString& v) { userData_ = v; }
    void SetSegmentCount(const QString& v) { segmentCount_ = v; }
    void SetSegmentNum(const QString& v) { segmentNum_ = v; }
    void SetSegmentRef(const QString& v) { segmentRef_ = v; }

private:
    QString DecodeFields(const QString& pdu, QString& senderNumber, QString& scNumber,
                         QString& dataCoding, QString& timeStamp, bool& isSegment);
    void ClearSegment();

    QString smscInfoLength_;
    QString smscAddressType_;
    QString scNumber_;
    QString firstOctect_;
    QString addressLength_;
    QString addressType_;
    QString senderNumber_;
    QString protocolId_;
    QString dataCodingScheme_;
    QString scTimeStamp_;
    QString userDataLength_;
    QString userData_;
    QString segmentCount_;
    QString segmentNum_;
    QString segmentRef_;
};

} // namespace tessel::modemix
