/*
 * Puts a GSMManager behind a name-based interface for clients in other processes. The constructor
 * creates the manager, registers its properties and methods, then connects its signals, so a call
 * travels from the client's argument array through a lambda into the manager, and an event travels
 * the other way. Events with by-reference arguments bring the client's answer back by its position
 * in the argument array, so the order of arguments is part of the contract. Received messages have
 * a second path, a handler that does not wait and takes the answer later. The destructor undoes
 * the links before the manager goes.
 */
#include "modemix/server/gsmmanagerobject.h"

#include "platform/com/comerror.h"

#include <QLoggingCategory>

namespace tessel::modemix {

namespace {

Q_LOGGING_CATEGORY(lcServer, "tessel.modemix.server")

// The process ends this long after Shutdown has answered its caller.
constexpr int kEndAfterShutdownMs = 50;
// A received message unanswered this long counts as not stored: it stays on
// its modem and is offered again.
constexpr int kReceivedAnswerMs = 2 * 60 * 1000;

// Turns a client's value into the 16-bit number that the manager's setters take. Only a CBOR
// integer from -32768 to 32767 passes: 40000, the text "5" and a floating-point 5.0 all raise
// error 13.
qint16 ToShort(const QCborValue& value, const QString& name)
{
    // The range is tested on the 64-bit value, because after the cast below 40000 would already
    // have become -25536 and look valid.
    if (!value.isInteger() || value.toInteger() < -32768 || value.toInteger() > 32767)
        throw ComError(13, QStringLiteral("GSMManager.") + name, QStringLiteral("Type mismatch"));
    return qint16(value.toInteger());
}

// An optional Boolean argument; False when it is left out.
bool OptionalFlag(const QCborArray& args, qsizetype index)
{
    // A value that is present but not a Boolean also gives False, so the integer 1 does not count
    // as True here.
    return index < args.size() && args.at(index).toBool(false);
}

} // namespace

// The manager has to exist before the three calls at the end, since each of them takes its bare
// pointer and keeps it in lambdas.
GSMManagerObject::GSMManagerObject()
{
    GSMManager::Options options;
    options.endProcess = [this] { endProcessAfterReply(kEndAfterShutdownMs); };
    manager_ = std::make_unique<GSMManager>(options);
    AddProperties();
    AddOperations();
    ForwardEvents();
}

GSMManagerObject::~GSMManagerObject()
{
    // No client is left to hear what the workers say while they stop; the
    // status of a send that ends meanwhile is logged here, not lost unseen.
    manager_->SetReceivedHandler({});
    manager_->disconnect();
    // This connection is made after disconnect(), which drops every connection from the manager's
    // signals; made earlier, it would be dropped with the others. It does not use this object,
    // only the log.
    QObject::connect(manager_.get(), &GSMManager::MessageStatus, manager_.get(),
                     [](const QString&, const QString& Device, const QString&, const QString& MessageID,
                        const QString& ToAddress, const QString&, const QString&, const QString&, bool,
                        qint32 Status) {
                         qCWarning(lcServer).noquote()
                             << QStringLiteral("The status %1 of message ID %2 to %3 (device %4) came while the "
                                               "driver stops, with no client to take it; dropped")
                                    .arg(Status)
                                    .arg(MessageID, ToAddress, Device);
                     });
    // The manager is destroyed here, while the logging connection above still stands. The lambdas
    // registered for properties and methods hold a bare pointer to it, so none of them may run
    // after this line.
    manager_.reset();
}

void GSMManagerObject::programEnding()
{
    // The process is told to end with the client still linked: the devices
    // stop now, so that a send whose answer comes within the program's grace
    // still has its status sent to the client.
    manager_->Shutdown(true);
}

void GSMManagerObject::AddProperties()
{
    GSMManager* m = manager_.get();
    // IsRunning is given no setter, unlike the three properties below, whose setters pass through
    // ToShort and so leave the manager untouched when the value is refused.
    addProperty(QStringLiteral("IsRunning"), [m] { return QCborValue(m->IsRunning()); });
    addProperty(QStringLiteral("SendTimeOut"), [m] { return QCborValue(m->SendTimeOut()); },
                [m](const QCborValue& v) { m->SetSendTimeOut(ToShort(v, QStringLiteral("SendTimeOut"))); });
    addProperty(QStringLiteral("RetryCount"), [m] { return QCborValue(m->RetryCount()); },
                [m](const QCborValue& v) { m->SetRetryCount(ToShort(v, QStringLiteral("RetryCount"))); });
    addProperty(QStringLiteral("LoggingMode"), [m] { return QCborValue(m->LoggingMode()); },
                [m](const QCborValue& v) { m->SetLoggingMode(ToShort(v, QStringLiteral("LoggingMode"))); });
}

void GSMManagerObject::AddOperations()
{
    GSMManager* m = manager_.get();
    // A client may leave the flag out of Init and of Shutdown; both then run with False.
    addMethod(QStringLiteral("Init"), [m](QCborArray& args) { return QCborValue(m->Init(OptionalFlag(args, 0))); });
    addMethod(QStringLiteral("Shutdown"),
              [m](QCborArray& args) { return QCborValue(m->Shutdown(OptionalFlag(args, 0))); });
    // The array holds five required arguments and an optional sixth, SeqNum. Fewer than five raise
    // error 450 before the manager is called, so nothing is sent.
    addMethod(QStringLiteral("SendMessage"), [m](QCborArray& args) {
        if (args.size() < 5)
            throw ComError(450, QStringLiteral("GSMManager.SendMessage"),
                           QStringLiteral("Wrong number of arguments"));
        // Content and SeqNum are copied into variables because the manager takes them by reference
        // and may change them. An argument that is not text reads as empty text.
        QString content = args.at(2).toString();
        QString seqNum = args.size() > 5 ? args.at(5).toString() : QString();
        const qint32 status = m->SendMessage(args.at(0).toString(), args.at(1).toString(), content,
                                             args.at(3).toString(), args.at(4).toString(), seqNum);
        // Content and SeqNum go back by reference.
        args[2] = content;
        // SeqNum goes back only to a caller that passed it. Assigning to index 5 of a five-element
        // QCborArray would lengthen it, and the caller would get back an argument it never gave.
        if (args.size() > 5)
            args[5] = seqNum;
        return QCborValue(status);
    });
    addMethod(QStringLiteral("Configure"), [m](QCborArray&) { return QCborValue(m->Configure()); });
    addMethod(QStringLiteral("StartListening"), [m](QCborArray&) { return QCborValue(m->StartListening()); });
}

// Connects each event to its name at the client. The spelling "Recieved" is part of the event
// names that clients receive, so it has to stay the same on both received-message paths.
void GSMManagerObject::ForwardEvents()
{
    GSMManager* m = manager_.get();
    // Messages the modems keep until they are stored are offered several at
    // once; each answer comes back on this thread.
    m->SetReceivedHandler([this](const ReceivedMessage& r, const OfferAnswer& answer) {
        // These arguments must keep the order used by the two received-message connections below,
        // since both paths raise the same events.
        QCborArray args{r.DateTime, r.Device, r.COMPort, r.SCAddress, r.SCDateTime, r.Address, r.DataCoding};
        if (r.Segment)
            args << r.SegRef << r.SegCount << r.SegNum;
        args << r.Message << false;
        // The flag is the last argument, and its index depends on the kind of message: 7 + 2 = 9
        // arguments put it at 8, and a segment's three extra numbers make 12 and put it at 11.
        const qsizetype safeStored = args.size() - 1;
        // The lambda keeps its own copy of answer, because the reply can come after this handler
        // has returned.
        return emitEventNoWait(r.Segment ? QStringLiteral("MessageSegmentRecieved") : QStringLiteral("MessageRecieved"),
                               args, kReceivedAnswerMs, [answer, safeStored](const EventReply& reply) {
                                   // Only a reply that arrived and holds True counts as stored. No
                                   // answer in time, or a flag that is not a Boolean, gives False.
                                   answer(reply.answered && reply.args.at(safeStored).toBool(false));
                               });
    });
    // Direct connections: the manager raises its events on this object's thread.
    QObject::connect(m, &GSMManager::EventLog, m,
                     [this](const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message) {
                         emitEvent(QStringLiteral("EventLog"), {DateTime, MessageType, Source, Message});
                     });
    // SafeStored refers to the emitter's own variable, so the client's answer reaches the manager
    // only because the slot runs inside the emit; a queued connection could not carry it back.
    QObject::connect(m, &GSMManager::MessageRecieved, m,
                     [this](const QString& DateTime, const QString& Device, const QString& COMPort,
                            const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                            const QString& DataCoding, const QString& Message, bool& SafeStored) {
                         const EventReply r = emitEvent(QStringLiteral("MessageRecieved"),
                                                        {DateTime, Device, COMPort, SCAddress, SCDateTime, Address,
                                                         DataCoding, Message, SafeStored});
                         // Index 8 is SafeStored, the ninth argument. Without an answer, or with
                         // one that is not a Boolean, the manager's value stays as it was.
                         if (r.answered)
                             SafeStored = r.args.at(8).toBool(SafeStored);
                     });
    QObject::connect(m, &GSMManager::MessageSegmentRecieved, m,
                     [this](const QString& DateTime, const QString& Device, const QString& COMPort,
                            const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                            QString& DataCoding, qint16 SegRef, qint16 SegCount, qint16 SegNum, const QString& Message,
                            bool& SafeStored) {
                         const EventReply r = emitEvent(QStringLiteral("MessageSegmentRecieved"),
                                                        {DateTime, Device, COMPort, SCAddress, SCDateTime, Address,
                                                         DataCoding, SegRef, SegCount, SegNum, Message, SafeStored});
                         // Two arguments come back for a segment: DataCoding at index 6 and
                         // SafeStored at index 11. Adding or moving an event argument means
                         // changing these numbers too.
                         if (r.answered) {
                             DataCoding = r.args.at(6).toString(DataCoding);
                             SafeStored = r.args.at(11).toBool(SafeStored);
                         }
                     });
    QObject::connect(m, &GSMManager::MessageStatus, m,
                     [this](const QString& DateTime, const QString& Device, const QString& QueueID,
                            const QString& MessageID, const QString& ToAddress, const QString& Message,
                            const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status) {
                         emitEvent(QStringLiteral("MessageStatus"), {DateTime, Device, QueueID, MessageID, ToAddress,
                                                                     Message, SeqNum, SCRef, IsSegment, Status});
                     });
    QObject::connect(m, &GSMManager::DeviceFound, m,
                     [this](const QString& Manufacturer, const QString& Model, const QString& Revision,
                            const QString& SerialNo, const QString& COMPort) {
                         emitEvent(QStringLiteral("DeviceFound"), {Manufacturer, Model, Revision, SerialNo, COMPort});
                     });
    QObject::connect(m, &GSMManager::ComPortFound, m,
                     [this](qint16 COMPortNum) { emitEvent(QStringLiteral("ComPortFound"), {COMPortNum}); });
    QObject::connect(m, &GSMManager::BatteryCharge, m,
                     [this](const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                            bool ChargerAttached) {
                         const EventReply r = emitEvent(QStringLiteral("BatteryCharge"),
                                                        {Device, COMPort, Charge, CheckCharger, ChargerAttached});
                         // COMPort at index 1 is the one argument the client can change here, and
                         // SignalQuality below treats it the same way. A reply that is not text
                         // keeps the old port.
                         if (r.answered)
                             COMPort = r.args.at(1).toString(COMPort);
                     });
    QObject::connect(m, &GSMManager::SignalQuality, m,
                     [this](const QString& Device, QString& COMPort, qint16 SignalLevel) {
                         const EventReply r =
                             emitEvent(QStringLiteral("SignalQuality"), {Device, COMPort, SignalLevel});
                         if (r.answered)
                             COMPort = r.args.at(1).toString(COMPort);
                     });
}

} // namespace tessel::modemix
