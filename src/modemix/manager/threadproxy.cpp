/*
 * Passes the events of one modem's engine to the manager and carries the manager's answers back.
 * Each event method wraps the matching EventProxy_ call in a lambda; Relay runs it on the
 * manager's thread through RunOn, and the engine's thread waits there while still serving its own
 * events. An event is dropped when no manager is set. The offer of a received message takes its
 * own path, because the engine must be answered even then.
 */
#include "modemix/manager/threadproxy.h"

#include "modemix/manager/gsmmanager.h"
#include "modemix/manager/threadcall.h"

#include <QLoggingCategory>
#include <exception>

namespace tessel::modemix {

namespace {
Q_LOGGING_CATEGORY(lcWorker, "tessel.modemix.worker")
}

ThreadProxy::ThreadProxy(frmGSMComm::Options options, QObject* parent)
    : QObject(parent), oGSMCom(std::make_unique<frmGSMComm>(std::move(options)))
{
    // The sink is set once the engine exists, so events can reach this object only from here on.
    oGSMCom->SetEventSink(this);
}

ThreadProxy::~ThreadProxy()
{
    // The engine is destroyed after this body, when the event methods can no longer be relied on,
    // so it must not call back by then.
    oGSMCom->SetEventSink(nullptr);
}

GSMManager* ThreadProxy::oCommsHandler() const
{
    return commsHandler_.data();
}

void ThreadProxy::SetCommsHandler(GSMManager* manager)
{
    commsHandler_ = manager;
}

// The lambda may capture the event's arguments by reference, because RunOn returns only once it
// has run or can no longer run. With no manager the reference arguments keep the values the engine
// passed in.
template <class Fn>
void ThreadProxy::Relay(const char* name, Fn&& fn)
{
    GSMManager* manager = commsHandler_.data();
    if (!manager)
        return;
    try {
        RunOn(manager, [&] { fn(*manager); });
    } catch (const std::exception& e) {
        // The engine is in the middle of its work; a failed relay must not end it.
        qCWarning(lcWorker) << "The" << name << "event could not be relayed to the GSM manager:" << e.what();
    }
}

void ThreadProxy::EventLog(qint32 MessageType, const QString& Source, const QString& Message)
{
    // Copies, so nothing the manager does to the text reaches the engine's strings.
    QString source = Source;
    QString message = Message;
    Relay("EventLog", [&](GSMManager& m) { m.EventProxy_EventLog(MessageType, source, message); });
}

// DataCoding and SafeStored are the two arguments through which the manager can answer.
void ThreadProxy::MessageRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                  const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                                  QString& DataCoding, const QString& Message, bool& SafeStored)
{
    Relay("MessageRecieved", [&](GSMManager& m) {
        m.EventProxy_MessageRecieved(DateTime, Device, COMPort, SCAddress, SCDateTime, Address, DataCoding, Message,
                                     SafeStored);
    });
}

void ThreadProxy::MessageSegmentRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                         const QString& SCAddress, const QString& SCDateTime,
                                         const QString& Address, QString& DataCoding, qint16 SegRef,
                                         qint16 SegCount, qint16 SegNum, const QString& Message, bool& SafeStored)
{
    Relay("MessageSegmentRecieved", [&](GSMManager& m) {
        m.EventProxy_MessageSegmentRecieved(DateTime, Device, COMPort, SCAddress, SCDateTime, Address, DataCoding,
                                            SegRef, SegCount, SegNum, Message, SafeStored);
    });
}

// Nothing comes back through these arguments, but the engine still waits until the manager has
// dealt with the status.
void ThreadProxy::MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                                const QString& MessageID, const QString& ToAddress, const QString& Message,
                                const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status)
{
    Relay("MessageStatus", [&](GSMManager& m) {
        m.EventProxy_MessageStatus(DateTime, Device, QueueID, MessageID, ToAddress, Message, SeqNum, SCRef,
                                   IsSegment, Status);
    });
}

void ThreadProxy::DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                              const QString& SerialNo, const QString& COMPort)
{
    Relay("DeviceFound",
          [&](GSMManager& m) { m.EventProxy_DeviceFound(Manufacturer, Model, Revision, SerialNo, COMPort); });
}

void ThreadProxy::ComPortFound(qint16 COMPortNum)
{
    Relay("ComPortFound", [&](GSMManager& m) { m.EventProxy_ComPortFound(COMPortNum); });
}

// COMPort is handed over without a copy, unlike the strings in EventLog, so a change to it would
// show in the engine.
void ThreadProxy::BatteryCharge(const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                                bool ChargerAttached)
{
    Relay("BatteryCharge",
          [&](GSMManager& m) { m.EventProxy_BatteryCharge(Device, COMPort, Charge, CheckCharger, ChargerAttached); });
}

void ThreadProxy::SignalQuality(const QString& Device, QString& COMPort, qint16 SignalLevel)
{
    Relay("SignalQuality", [&](GSMManager& m) { m.EventProxy_SignalQuality(Device, COMPort, SignalLevel); });
}

// Does not use Relay, which would drop the offer without a word: here a missing manager and a
// failed hand-over both have to answer false.
void ThreadProxy::OfferReceived(const ReceivedMessage& m, OfferAnswer answer)
{
    // The manager only sends the offer on; its answer comes later.
    GSMManager* manager = commsHandler_.data();
    if (!manager) {
        answer(false);
        return;
    }
    try {
        RunOn(manager, [&] { manager->EventProxy_OfferReceived(m, answer); });
    } catch (const std::exception& e) {
        qCWarning(lcWorker) << "A received message could not be offered to the GSM manager:" << e.what();
        // The engine takes the first answer to an offer only.
        answer(false);
    }
}

} // namespace tessel::modemix
