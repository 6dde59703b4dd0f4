/*
 * Raises the workers' events as the manager's signals and stops the devices in a way that stands
 * re-entry. Calls to a worker serve this thread's events, so a Shutdown can arrive in the middle
 * of another operation or of an event. The counters tableUses_ and eventDepth_ tell when that is
 * so: Shutdown then notes the request, and the guard object that brings the counter back to zero
 * sets it going. The stopping itself works on a table moved out of the object, so nested calls
 * find an empty one.
 */
#include "modemix/manager/gsmmanager.h"

#include "modemix/engine/eventpump.h"
#include "modemix/engine/smsmessagestatus.h"
#include "modemix/manager/deviceworker.h"
#include "modemix/manager/drivermarker.h"
#include "platform/com/comerror.h"

#include <QDateTime>
#include <QPointer>
#include <utility>

namespace tessel::modemix {

namespace {

const QString kOwnSource = QStringLiteral("Modx Connector: (GSM Manager Class)");

} // namespace

// A mode other than 0, 1 and 2 lets nothing through. Type 6, for example, is dropped in mode 0 and
// passes in modes 1 and 2.
bool PassesLoggingMode(qint16 loggingMode, qint32 messageType)
{
    switch (loggingMode) {
    case 0: return messageType < 5;
    case 1: return messageType < 7;
    case 2: return true;
    default: return false;
    }
}

GSMManager::GSMManager(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    // Puts the unused entry 0 in place, so device numbers start at 1.
    table_.resize(1);
}

GSMManager::~GSMManager()
{
    // Threads cannot outlive the object that holds them: the workers are shut
    // down and released quietly, as a query-mode Shutdown does. A call to a
    // worker serves this thread's events, among them a Shutdown deferred from
    // an event, which resets the table: the workers leave it first.
    std::vector<DeviceRecord> devices = std::exchange(table_, {});
    ResetTable();
    for (size_t i = 1; i < devices.size(); ++i) {
        if (!devices[i].Proxy)
            continue;
        // An exception leaving a destructor would end the process, and the devices after a failing
        // one must still be released.
        try {
            devices[i].Proxy->Call([](ThreadProxy& p) { return p.Shutdown(); });
        } catch (const std::exception&) {
        }
        devices[i].Proxy.reset();
    }
    // The handle is 0 after a full Shutdown, and this then does nothing.
    UnmarkDriver(markHandle_);
}

QString GSMManager::Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Makes no logging-mode test: EventProxy_EventLog filters the workers' lines before calling this,
// while the manager's own lines go out in any mode.
void GSMManager::RaiseOwnLog(qint32 type, const QString& source, const QString& message)
{
    emit EventLog(Now(), type, source, message);
}

// Rethrows the failure to sort it by type, so the pointer must not be null; the callers here pass
// std::current_exception() from inside a catch block. A failure that is not a ComError brings no
// number and is reported with 51.
void GSMManager::ReportFailure(std::exception_ptr failure)
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const ComError& e) {
        text = QStringLiteral("%1: %2. %3").arg(e.source()).arg(e.number()).arg(e.description());
    } catch (const std::exception& e) {
        text = QStringLiteral("%1: %2. %3").arg(QStringLiteral("GSMManager")).arg(51).arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        text = QStringLiteral("GSMManager: 51. Unknown failure");
    }
    RaiseOwnLog(3, kOwnSource, text);
}

void GSMManager::ResetTable()
{
    table_.clear();
    table_.resize(1);
}

bool GSMManager::Shutdown(bool QueryMode)
{
    // Tested before the event depth, so a request from a handler that runs during such an
    // operation waits for the whole operation. Repeated requests keep query mode only if all of
    // them asked for it: true followed by false gives false, a full shutdown. The result is true
    // although no device has stopped yet.
    if (tableUses_ > 0) {
        // Entries of the table are in use up the stack.
        shutdownAfterUse_ = shutdownAfterUse_ ? (*shutdownAfterUse_ && QueryMode) : QueryMode;
        RaiseOwnLog(6, kOwnSource, QStringLiteral("Shutdown requested while the devices are in use; they stop when that ends"));
        return true;
    }
    if (eventDepth_ > 0) {
        // Called from a handler of one of our events, while a worker waits for
        // that handler: stopping the worker now would wait on itself. The
        // workers stop once the event has returned; the process may end now.
        deferredShutdown_ = deferredShutdown_ ? (*deferredShutdown_ && QueryMode) : QueryMode;
        RaiseOwnLog(6, kOwnSource, QStringLiteral("Shutdown requested during an event; the devices stop when it returns"));
        if (!QueryMode && options_.endProcess)
            options_.endProcess();
        return true;
    }
    // A worker that stops serves this thread's events, and the server may
    // release this object meanwhile (its client left): the workers leave the
    // table first, and nothing of this object is touched once it is gone.
    const QPointer<GSMManager> self(this);
    std::vector<DeviceRecord> devices = std::exchange(table_, {});
    ResetTable();
    bool result = false;
    try {
        // A failure here skips the loop below: the workers are then released as the local table
        // goes out of scope, and the result is false.
        if (!QueryMode)
            StopInboundDevices(devices);
        for (size_t i = 1; i < devices.size(); ++i) {
            DeviceRecord& entry = devices[i];
            // A device that fails here is skipped; the next one follows.
            try {
                if (entry.Proxy) {
                    entry.Proxy->Call([](ThreadProxy& p) { return p.Shutdown(); });
                    entry.Proxy->Call([](ThreadProxy& p) { p.SetShutdownNow(true); });
                }
            } catch (const std::exception&) {
            }
            // Released only after both calls, which need the worker. From here to the end of the
            // loop only the local table is used, since serving events may delete this object.
            entry.Proxy.reset();
            PumpEvents();
        }
        // The destructor has given up the marker by now, and the endProcess callback went with the
        // object.
        if (!self)
            return true;
        result = true;
        if (!QueryMode) {
            if (IsDriverMarked(DriverMarkerName()))
                UnmarkDriver(markHandle_);
            // The handle's number can be given out again, so it is forgotten here; otherwise a
            // second Shutdown or the destructor could take away another holder's mark.
            markHandle_ = 0;
            if (options_.endProcess)
                options_.endProcess();
        }
    } catch (...) {
        if (self)
            ReportFailure(std::current_exception());
    }
    return result;
}

GSMManager::TableUse::TableUse(GSMManager& manager) : manager_(manager)
{
    ++manager_.tableUses_;
}

GSMManager::TableUse::~TableUse()
{
    // Uses nest, and only the outermost one goes on to the request.
    if (--manager_.tableUses_ > 0)
        return;
    // The request is cleared before Shutdown runs, so it is carried out once even if table uses
    // begin and end while Shutdown serves events.
    if (const std::optional<bool> asked = std::exchange(manager_.shutdownAfterUse_, std::nullopt))
        manager_.Shutdown(*asked);
}

GSMManager::EventScope::EventScope(GSMManager& manager) : manager_(manager)
{
    ++manager_.eventDepth_;
}

GSMManager::EventScope::~EventScope()
{
    // Scopes nest when EventProxy_OfferReceived calls another relay: the inner one brings the
    // depth from 2 to 1 and leaves the request to the outer one.
    if (--manager_.eventDepth_ > 0 || !manager_.deferredShutdown_)
        return;
    // The worker that raised the event finishes its step first.
    const bool queryMode = *manager_.deferredShutdown_;
    manager_.deferredShutdown_.reset();
    // Queued with the manager as context, so the call runs from the event loop, and Qt drops it if
    // the manager is destroyed first.
    QMetaObject::invokeMethod(
        &manager_, [m = &manager_, queryMode] { m->RunDeferredShutdown(queryMode); }, Qt::QueuedConnection);
}

// Takes the endProcess callback out while Shutdown runs, so that it is not called a second time,
// and puts it back only if the manager still exists.
void GSMManager::RunDeferredShutdown(bool queryMode)
{
    // The process end, when wanted, has already been asked for.
    auto endProcess = std::exchange(options_.endProcess, {});
    const QPointer<GSMManager> self(this);
    Shutdown(queryMode);
    if (self)
        options_.endProcess = std::move(endProcess);
}

// Like the relays below, holds an EventScope while the handlers run, so a Shutdown called from one
// of them does not stop the worker that is waiting for it.
void GSMManager::EventProxy_ComPortFound(qint16 COMPortNum)
{
    const EventScope scope(*this);
    RaiseOwnLog(6, kOwnSource, QStringLiteral("COM port %1 found").arg(COMPortNum));
    emit ComPortFound(COMPortNum);
}

void GSMManager::EventProxy_DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                                        const QString& SerialNo, const QString& COMPort)
{
    const EventScope scope(*this);
    RaiseOwnLog(6, kOwnSource, QStringLiteral("Compatible GSM device found: ") + Model + QStringLiteral(" on ") + COMPort);
    emit DeviceFound(Manufacturer, Model, Revision, SerialNo, COMPort);
}

void GSMManager::EventProxy_EventLog(qint32 MessageType, const QString& Source, const QString& Message)
{
    const EventScope scope(*this);
    // Only the worker's own line is filtered. A source "X" goes out as "Modx Connector: (X)".
    if (PassesLoggingMode(loggingMode_, MessageType))
        RaiseOwnLog(MessageType, QStringLiteral("Modx Connector: (") + Source + u')', Message);
}

void GSMManager::EventProxy_MessageRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                            const QString& SCAddress, const QString& SCDateTime,
                                            const QString& Address, QString& DataCoding, const QString& Message,
                                            bool& SafeStored)
{
    const EventScope scope(*this);
    // The handler gets the data coding as a copy; only SafeStored goes back.
    const QString dataCoding = DataCoding;
    // With no handler connected, SafeStored keeps the value the caller gave it.
    emit MessageRecieved(DateTime, Device, COMPort, SCAddress, SCDateTime, Address, dataCoding, Message, SafeStored);
}

void GSMManager::EventProxy_BatteryCharge(const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                                          bool ChargerAttached)
{
    const EventScope scope(*this);
    emit BatteryCharge(Device, COMPort, Charge, CheckCharger, ChargerAttached);
}

// Unlike EventProxy_MessageRecieved, passes DataCoding on by reference, so a handler can change
// the caller's string.
void GSMManager::EventProxy_MessageSegmentRecieved(const QString& DateTime, const QString& Device,
                                                   const QString& COMPort, const QString& SCAddress,
                                                   const QString& SCDateTime, const QString& Address,
                                                   QString& DataCoding, qint16 SegRef, qint16 SegCount,
                                                   qint16 SegNum, const QString& Message, bool& SafeStored)
{
    const EventScope scope(*this);
    emit MessageSegmentRecieved(DateTime, Device, COMPort, SCAddress, SCDateTime, Address, DataCoding, SegRef,
                                SegCount, SegNum, Message, SafeStored);
}

void GSMManager::EventProxy_MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                                          const QString& MessageID, const QString& ToAddress, const QString& Message,
                                          const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status)
{
    const EventScope scope(*this);
    emit MessageStatus(DateTime, Device, QueueID, MessageID, ToAddress, Message, SeqNum, SCRef, IsSegment, Status);
    // Raised directly, so the line appears in every logging mode; a worker's line of type 7 would
    // pass only in mode 2.
    if (Status == statDelivered && !SCRef.isEmpty())
        RaiseOwnLog(7, kOwnSource,
                    QStringLiteral("Reference: ") + SCRef + QStringLiteral(" was returned by the SC for address: ") + ToAddress);
}

// Sees to it that an offer not taken up still gets an answer. With a handler set, the signals are
// not raised at all.
void GSMManager::EventProxy_OfferReceived(const ReceivedMessage& m, const OfferAnswer& answer)
{
    const EventScope scope(*this);
    if (receivedHandler_) {
        bool offered = false;
        try {
            offered = receivedHandler_(m, answer);
        } catch (...) {
            ReportFailure(std::current_exception());
        }
        // A handler that returned true answers later itself. One that refused or threw leaves the
        // answer to this line, and the message counts as not stored.
        if (!offered)
            answer(false);
        return;
    }
    // Starts as false, so a message that no connected handler confirms is answered as not stored.
    bool safeStored = false;
    // The message is const and the relays take the coding as a changeable reference, so they get a
    // copy.
    QString dataCoding = m.DataCoding;
    if (m.Segment)
        EventProxy_MessageSegmentRecieved(m.DateTime, m.Device, m.COMPort, m.SCAddress, m.SCDateTime, m.Address,
                                          dataCoding, m.SegRef, m.SegCount, m.SegNum, m.Message, safeStored);
    else
        EventProxy_MessageRecieved(m.DateTime, m.Device, m.COMPort, m.SCAddress, m.SCDateTime, m.Address, dataCoding,
                                   m.Message, safeStored);
    // Directly connected handlers have returned by now, so the flag holds their answer.
    answer(safeStored);
}

// COMPort goes to the handlers by reference, so a change they make reaches the caller, as in
// EventProxy_BatteryCharge.
void GSMManager::EventProxy_SignalQuality(const QString& Device, QString& COMPort, qint16 SignalLevel)
{
    const EventScope scope(*this);
    emit SignalQuality(Device, COMPort, SignalLevel);
}

} // namespace tessel::modemix
