#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace tessel::modemix {

// A received message as the MessageRecieved and MessageSegmentRecieved
// events carry it.
struct ReceivedMessage {
    bool Segment = false;
    QString DateTime;
    QString Device;
    QString COMPort;
    QString SCAddress;
    QString SCDateTime;
    QString Address;
    QString DataCoding;
    QString Message;
    qint16 SegRef = 0;
    qint16 SegCount = 0;
    qint16 SegNum = 0;
    // No message for the host (a status report, a short message of type 0):
    // logged by the driver, removed without offering it.
    bool NotForHost = false;
    // A text-mode text read without its length: it may be cut short, so its
    // message is never deleted from the device.
    bool EndUncertain = false;
    // A UCS2 part whose surrogate pair straddles into its neighbour: the
    // edges where it gave its half up, and where it took the neighbour's.
    QStringList HalfGivenAt;
    QStringList HalfTakenAt;
};

// The host's "stored safely" answer to one offered message. It may be called
// on any thread, once.
using OfferAnswer = std::function<void(bool safeStored)>;

} // namespace tessel::modemix
