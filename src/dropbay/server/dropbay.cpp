/*
 * Turns mail accepted by the SMTP pool into MessageReceived events for the host and passes the
 * host's verdict back. A raw message from the pool is parsed, given a content type and emitted;
 * the handler either sets SafeStored or takes a deferred answer, which works only while offered_
 * points to the message in hand. Failures are reported and do not leave these methods as ComError.
 */
#include "dropbay/server/dropbay.h"

#include "dropbay/mailparse/messageparser.h"
#include "dropbay/mailparse/charsetdecode.h"
#include "drawbox/serverhandler/frmserver.h"
#include "dropbay/server/smtpserverhandler.h"
#include "platform/com/comerror.h"

#include <QPointer>
#include <QScopeGuard>

#include <utility>

namespace tessel {

namespace {

const QString kClassPart = QStringLiteral("Dropbay Class");
const QString kErrorSource = QStringLiteral("SMS_Dropbay");

} // namespace

Dropbay::Dropbay(QObject* parent)
    : Dropbay(new SmtpServerHandler(), parent)
{
}

Dropbay::Dropbay(SmtpServerHandler* pool, QObject* parent)
    : MailServer(pool, QStringLiteral("SMTP"), kClassPart, kErrorSource, parent), pool_(pool)
{
    // SafeStored is a reference into the emitter's frame, so this slot has to run before the emit
    // returns: pool and server must share a thread.
    connect(pool_, &ServerHandler::MessageReceived, this, &Dropbay::OnPoolMessageReceived);
}

bool Dropbay::StartListening(qint32 PortNumber)
{
    try {
        // Set before the start because a session copies the value when it is created.
        pool_->SetAuthDomain(authDomain_);
        PreparePool(PortNumber);
        return pool_->StartServer(quint16(PortNumber));
    } catch (const ComError& error) {
        ReportFailure(error);
        return false;
    }
}

bool Dropbay::StopListening()
{
    try {
        pool_->StopServer();
    } catch (const ComError& error) {
        ReportFailure(error);
    }
    // True even after a failure, which the host learns of only through ReportFailure.
    return true;
}

void Dropbay::OnPoolMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                                    const QString& MsgData, const QString& RawData, bool& SafeStored)
{
    try {
        const mailparse::ParsedMessage message = mailparse::ParseMessage(MsgData);
        // The body comes decoded from its own charset. Every text that can
        // reach the SMS counts: a subject or a sender's name in another
        // script needs Unicode as much as a body does.
        const QString contentType = mailparse::ContentCharSet(message.Body, message.Subject, message.FromName);
        const Offered offered{FromAddress, ServerIP};
        // A handler that lets another message in nests this call. The outer message is put back on
        // leaving, also by an exception, so offered_ never points to a dead local.
        const Offered* outer = std::exchange(offered_, &offered);
        const auto restore = qScopeGuard([this, outer] { offered_ = outer; });
        emit MessageReceived(message.MsgDate, ServerIP, message.MsgID, contentType, FromAddress, message.FromName,
                             ToAddress, message.Subject, message.Body, RawData, SafeStored);
        // A deferred message is logged by its answer instead, see DeferStored.
        if (SafeStored)
            LogReceived(FromAddress, ServerIP);
    } catch (const ComError& error) {
        ReportFailure(error);
    } catch (const std::exception& error) {
        ReportFailure(ComError(0, kErrorSource, QString::fromLocal8Bit(error.what())));
    }
}

StoreAnswer Dropbay::DeferStored()
{
    StoreAnswer later = pool_->DeferStored();
    if (!later || !offered_)
        return later;
    // The addresses are copied because offered_ ends with the handler, and the server is held
    // weakly because the answer may outlive it. The pool's own answer is called in either case, or
    // the session would go on waiting.
    later.Answer = [self = QPointer<Dropbay>(this), answer = std::move(later.Answer),
                    offered = *offered_](bool stored) {
        if (stored && self)
            self->LogReceived(offered.FromAddress, offered.ServerIP);
        answer(stored);
    };
    return later;
}

void Dropbay::LogReceived(const QString& FromAddress, const QString& ServerIP)
{
    if (LoggingMode() == 1 || LoggingMode() == 2)
        RaiseEventLog(6, kClassPart,
                      QStringLiteral("New message recieved from '%1' via host: %2").arg(FromAddress, ServerIP));
}

} // namespace tessel
