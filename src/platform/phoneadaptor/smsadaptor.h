#pragma once

#include "platform/phoneadaptor/smsentry.h"

#include <QObject>
#include <QtGlobal>

namespace tessel::phoneadaptor {

// The phone's message memory. A failing call throws ComError
// (code::AdaptorFailed) and leaves its cause in LastError.
class MessageMemory {
public:
    virtual ~MessageMemory() = default;

    // Messages stored on the phone.
    virtual qint32 MessageCount() = 0;
    // Slots of the memory, numbered from 1.
    virtual qint32 SlotCount() = 0;
    // An empty slot fails with the last error code::SlotEmpty.
    virtual void ReadEntry(qint32 memory, qint32 slot, SmsEntry& entry, qint32 flag) = 0;
    virtual void DeleteMessage(qint32 memory, qint32 slot) = 0;
    // The code of the last call: 0 after a call that succeeded.
    virtual qint32 LastError() const = 0;
};

// The SMS adaptor: sends entries, and while listening raises an event for
// each message that the phone receives. A failing call throws ComError
// (code::AdaptorFailed) and leaves its cause in LastError. Events arrive
// through the event loop, never from inside a call.
class SmsAdaptor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void StartListening() = 0;
    virtual void Stop() = 0;
    // A new outgoing entry.
    virtual SmsEntry NewEntry() = 0;
    // Sets the entry's MessageReference.
    virtual void SendEntry(SmsEntry& entry) = 0;
    virtual qint32 LastError() const = 0;
    virtual MessageMemory& Memory() = 0;

signals:
    // A received message, kept in the memory slot given.
    void NewMessage(const tessel::phoneadaptor::SmsEntry& entry, qint32 slot);
    void MessageSent();
};

} // namespace tessel::phoneadaptor
