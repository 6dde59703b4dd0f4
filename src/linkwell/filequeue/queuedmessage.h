#pragma once

#include <QString>

namespace tessel {
class DataHandler;
}

namespace tessel::filequeue {

// One received SMS or SMS part on its way into the queue, from a connector
// or from a file-queue file. Text is the message text as received.
struct QueuedMessage {
    QString DTReceived;
    QString Source;
    QString MessageID;
    QString DataCoding;
    QString Content;
    QString FromAddress; // without a leading "+"
    QString FromName;
    QString ToAddress;   // the answered message's id, or empty
    QString Subject;
    QString Text;
    // Parts of a concatenated message only.
    bool IsSegment = false;
    QString SegHash;
    QString SegRef;
    QString SegCount;
    QString SegNum;
};

// Writes the message into the queue (an item, or a part in the segment
// cache) once, any U+0000 in its texts stored as U+FFFD: a message whose id is already in the queue counts as
// stored. True when it is in the queue; a failure is reported through the
// handler's EventLog.
bool StoreMessage(DataHandler& data, const QueuedMessage& message, const QString& connector);

} // namespace tessel::filequeue
