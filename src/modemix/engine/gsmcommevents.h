#pragma once

#include "modemix/engine/receivedmessage.h"

#include <QString>
#include <QtGlobal>

namespace tessel::modemix {

// The events of a modem engine. The engine calls them on its own thread and
// goes on once the call returns; arguments passed by reference carry the
// receiver's answers back into the engine (SafeStored, DataCoding, COMPort).
class GSMCommEvents {
public:
    virtual ~GSMCommEvents() = default;

    virtual void EventLog(qint32 MessageType, const QString& Source, const QString& Message) = 0;
    virtual void MessageRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                 const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                                 QString& DataCoding, const QString& Message, bool& SafeStored) = 0;
    virtual void MessageSegmentRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                        const QString& SCAddress, const QString& SCDateTime,
                                        const QString& Address, QString& DataCoding, qint16 SegRef,
                                        qint16 SegCount, qint16 SegNum, const QString& Message,
                                        bool& SafeStored) = 0;
    virtual void MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                               const QString& MessageID, const QString& ToAddress, const QString& Message,
                               const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status) = 0;
    virtual void DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                             const QString& SerialNo, const QString& COMPort) = 0;
    virtual void ComPortFound(qint16 COMPortNum) = 0;
    virtual void BatteryCharge(const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                               bool ChargerAttached) = 0;
    virtual void SignalQuality(const QString& Device, QString& COMPort, qint16 SignalLevel) = 0;

    // A received message that the device keeps until the host has stored it,
    // offered without waiting for the answer: ANSWER is called once, later or
    // at once, with SafeStored (false for no answer). By default the message
    // is raised as MessageRecieved or MessageSegmentRecieved and answered at
    // once.
    virtual void OfferReceived(const ReceivedMessage& m, OfferAnswer answer)
    {
        bool safeStored = false;
        RaiseMessage(m, safeStored);
        answer(safeStored);
    }

    // Raises M as MessageSegmentRecieved when it is a part, else as
    // MessageRecieved, and waits for the answer.
    void RaiseMessage(const ReceivedMessage& m, bool& safeStored)
    {
        QString dataCoding = m.DataCoding;
        if (m.Segment)
            MessageSegmentRecieved(m.DateTime, m.Device, m.COMPort, m.SCAddress, m.SCDateTime, m.Address, dataCoding,
                                   m.SegRef, m.SegCount, m.SegNum, m.Message, safeStored);
        else
            MessageRecieved(m.DateTime, m.Device, m.COMPort, m.SCAddress, m.SCDateTime, m.Address, dataCoding,
                            m.Message, safeStored);
    }
};

} // namespace tessel::modemix
