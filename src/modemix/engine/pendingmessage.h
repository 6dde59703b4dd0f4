#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel::modemix {

// The one outbound slot of a device. It is empty while MessageID is empty.
struct PendingMessageSlot {
    QString QueueID;           // the host's queue key, passed through
    QString MessageID;         // the host's message key; non-empty marks the slot taken
    QString Content;           // the host's content kind; only "Unicode" matters
    QString ToAddress;         // the destination, without a "+" the local test removed
    QString Message;           // the text; rewritten once by the first attempt's preparation
    qint16 TypeOfAddress = 0;  // 145 international, 129 otherwise
    QString SeqNum;            // the host's sequence number, passed through
    qint16 SegmentsAllowed = 1;

    bool IsEmpty() const { return MessageID.isEmpty(); }

    // Empties the slot; the queue key stays until the next message takes it.
    void Clear()
    {
        MessageID.clear();
        Content.clear();
        ToAddress.clear();
        Message.clear();
        SeqNum.clear();
        TypeOfAddress = 0;
        SegmentsAllowed = 1;
    }
};

} // namespace tessel::modemix
