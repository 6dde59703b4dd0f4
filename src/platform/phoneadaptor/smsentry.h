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
};

} // namespace tessel::phoneadaptor

Q_DECLARE_METATYPE(tessel::phoneadaptor::SmsEntry)
