/*
 * Gives each host object its own face on one listener shared by the process. Construction finds or
 * creates that listener and connects to its signals, which are passed on with the source text
 * wrapped and the time and character set added. Connect() registers the manager as a client and
 * must succeed before StartListening(); sending goes straight to the listener's SMS adaptor and
 * needs network service, not a prior Connect().
 */
#include "handlink/smsmanager.h"

#include "common/text/utils.h"
#include "handlink/handlinklog.h"
#include "handlink/smslistener.h"
#include "modemix/codec/footer.h"
#include "platform/phoneadaptor/adaptorcodes.h"

#include <QMutex>

namespace tessel::handlink {

namespace {

// One SMS: what the adaptor sends without splitting.
constexpr qint16 kMaxLength = 160;

// The process's listener, alive while any manager holds it.
QMutex currentLock;
// Weak, so that this global does not itself keep the phone's adaptors alive after the last manager
// has gone.
std::weak_ptr<SMSListener> currentListener;

std::shared_ptr<SMSListener> sharedListener(const std::shared_ptr<phoneadaptor::AdaptorBackend>& backend)
{
    // Held until the new listener is stored, so that two managers made at once cannot each create
    // one.
    QMutexLocker lock(&currentLock);
    std::shared_ptr<SMSListener> listener = currentListener.lock();
    if (!listener) {
        // The back-end matters only when a listener has to be made; with one alive, a null
        // back-end is accepted and ignored.
        if (!backend)
            throw ComError(error::CannotCreateObject, kManagerSource,
                           QStringLiteral("No phone library is configured for the phone adaptor"));
        // It must be owned by a shared_ptr, because the listener uses weak_from_this() to stay
        // alive during its handlers and to link deferred answers to itself.
        listener = std::make_shared<SMSListener>(*backend, deviceTimings());
        currentListener = listener;
    }
    return listener;
}

} // namespace

SMSManager::SMSManager(QObject* parent) : SMSManager(phoneadaptor::defaultBackend(), parent) {}

SMSManager::SMSManager(const std::shared_ptr<phoneadaptor::AdaptorBackend>& backend, QObject* parent)
    : QObject(parent), listener_(sharedListener(backend))
{
    connect(listener_.get(), &SMSListener::EventLog, this, &SMSManager::relayLog, Qt::DirectConnection);
    // Direct, because DeleteMsg is a reference to a local variable of the listener and has to be
    // set before the signal returns. With several managers, the same variable passes through the
    // handlers of all of them.
    connect(listener_.get(), &SMSListener::MessageReceived, this, &SMSManager::relayMessage, Qt::DirectConnection);
}

SMSManager::~SMSManager()
{
    // Only a manager that counted itself takes itself off.
    if (connected_)
        listener_->DisconnectClient();
}

bool SMSManager::Connect()
{
    connected_ = false;
    qint32 connectionState = phoneadaptor::state::Unknown;
    if (listener_->ConnectClient(connectionState)) {
        connected_ = true;
        return true;
    }
    // An attached phone that lacks service gets no entry here; the listener's status check reports
    // that case.
    if (connectionState != phoneadaptor::state::Attached)
        emit EventLog(nowText(), 2, wrappedSource(kManagerSource),
                      QStringLiteral("The phone is either powered off or disconnected"));
    return false;
}

bool SMSManager::StartListening()
{
    if (!connected_)
        return false;
    return listener_->Start();
}

bool SMSManager::SendMessage(QString& Address, QString& Message, QString& MessageRef)
{
    phoneadaptor::SmsAdaptor& sms = listener_->SmsAdaptor();
    // Stands when there is no network service and nothing throws, so the entry below then speaks
    // of a device error.
    qint32 code = phoneadaptor::code::PhoneNotReady;
    try {
        if (listener_->PhoneInfo().Status().NetworkServiceAvailable()) {
            phoneadaptor::SmsEntry entry = sms.NewEntry();
            entry.Address = Address;
            // The caller's text is changed before sending, so it comes back with the footer even
            // if the send then fails. If the result has 175 characters, the cut drops the last 15.
            Message = modemix::ApplyFooter(Message, kMaxLength);
            if (Message.size() > kMaxLength)
                Message.truncate(kMaxLength);
            entry.Text = Message;
            sms.SendEntry(entry);
            // Read after SendEntry(), from the same entry that was sent.
            MessageRef = QString::number(entry.MessageReference);
            emit EventLog(nowText(), 7, wrappedSource(kManagerSource),
                          QStringLiteral("Reference: ") + MessageRef +
                              QStringLiteral(" was returned by the SC for address : ") + Address);
            return true;
        }
    } catch (const std::exception&) {
        code = sms.LastError();
    }
    emit EventLog(nowText(), 3, kManagerSource,
                  QStringLiteral("Unable to send message to: ") + Address + QStringLiteral(" due to ") +
                      (code == phoneadaptor::code::CommsFault ? QStringLiteral(" a communications fault")
                                                              : QStringLiteral(" a device error ")));
    return false;
}

void SMSManager::QueryStatus()
{
    emit EventLog(nowText(), 6, kManagerSource,
                  QStringLiteral("Status Query: Current phone state: ") + listener_->QueryStatus());
}

std::shared_ptr<DeleteAnswer> SMSManager::deferAnswer()
{
    return listener_->DeferAnswer();
}

QString SMSManager::OfferedSCTimeStamp() const
{
    return listener_->OfferedSCTimeStamp();
}

phoneadaptor::SmsEntry SMSManager::OfferedEntry() const
{
    return listener_->OfferedEntry();
}

void SMSManager::relayLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message)
{
    // Turns "SMSListener" into "Handlink Library: (SMSListener)". The manager's own entries do not
    // pass through here.
    emit EventLog(DateTime, MessageType, wrappedSource(Source), Message);
}

void SMSManager::relayMessage(const QString& DeviceID, const QString& SCAddress, const QString& Address,
                              const QString& Message, bool& DeleteMsg)
{
    // The time is that of the relay; the service centre's stamp is available through
    // OfferedSCTimeStamp() while the handler runs.
    emit MessageRecieved(nowText(), DeviceID, SCAddress, Address, modUtils::GetDefaultCharSet(), Message, DeleteMsg);
}

} // namespace tessel::handlink
