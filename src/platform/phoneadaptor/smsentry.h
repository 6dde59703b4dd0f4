#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace tessel::phoneadaptor {

// One SMS as the SMS adaptor hands it over: an outgoing entry to fill and
// send, or a received one read from the phone.
struct SmsEntry {
    QString Address;   // destination when sending, sender when received
    QString Text;
    QString SCAddress; // service centre of a received message
    quint8 MessageReference = 0; // set by a send
    // The service centre's time stamp of a received message; with the
    // sender and the text it tells one message from another.
    QString SCTimeStamp;
    // How a received message was coded: "7-bit GSM", "8-Bit Data" (each
    // octet one Windows-1252 character in Text), "UCS2 16-Bit" or "unknown".
    QString DataCoding;
    // A received part of a concatenated message, with the numbers that the
    // modems give: the reference (a 16-bit one as a signed 16-bit number),
    // the part count and this part's number. A whole message has a count
    // of 0.
    qint16 SegmentRef = 0;
    qint16 SegmentCount = 0;
    qint16 SegmentNum = 0;

    bool IsSegment() const { return SegmentCount > 0; }
};

} // namespace tessel::phoneadaptor

Q_DECLARE_METATYPE(tessel::phoneadaptor::SmsEntry)
