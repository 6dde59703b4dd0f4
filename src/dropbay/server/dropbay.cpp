#include "dropbay/server/dropbay.h"

#include "common/text/utils.h"
#include "dropbay/mailparse/messageparser.h"
#include "dropbay/mailparse/transferdecode.h"
#include "dropbay/server/smtpserverhandler.h"
#include "platform/com/comerror.h"

#include <QDateTime>

namespace tessel {

namespace {

const QString kClassPart = QStringLiteral("Dropbay Class");
const QString kErrorSource = QStringLiteral("SMS_Dropbay");

} // namespace

Dropbay::Dropbay(QObject* parent)
    : QObject(parent), pool_(new SmtpServerHandler(this))
{
    connect(pool_, &ServerHandler::EventLog, this, &Dropbay::OnPoolEventLog);
    connect(pool_, &ServerHandler::MessageReceived, this, &Dropbay::OnPoolMessageReceived);
}

Dropbay::~Dropbay()
{
    // No events from a half-destroyed object: the host may be going too.
    pool_->disconnect(this);
    if (pool_->IsListening())
        pool_->StopServer();
    delete pool_;
}

bool Dropbay::IsAlive() const
{
    return pool_->IsAlive();
}

bool Dropbay::IsListening() const
{
    return pool_->IsListening();
}

bool Dropbay::StartListening(qint32 PortNumber)
{
    try {
        pool_->SetMyDomain(myDomain_);
        pool_->SetAuthDomain(authDomain_);
        pool_->SetAcceptAddresses(acceptAddresses_);
        pool_->SetMaxConnections(maxConnections_);
        pool_->SetSessionTimerInterval(sessionTimerInterval_);
        if (PortNumber < 1 || PortNumber > 65535)
            throw ComError(6, kErrorSource,
                           QStringLiteral("Overflow: the port number %1 is outside 1 to 65535.").arg(PortNumber));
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
    return true;
}

bool Dropbay::PassesFilter(qint32 MessageType) const
{
    switch (loggingMode_) {
    case 0:
        return MessageType < 5;
    case 1:
        return MessageType < 7;
    case 2:
        return true;
    default:
        return false;
    }
}

void Dropbay::RaiseEventLog(qint32 MessageType, const QString& Part, const QString& Message)
{
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), MessageType,
                  QStringLiteral("SMTP Server: (") + Part + QLatin1Char(')'), Message);
}

void Dropbay::OnPoolEventLog(qint32 MessageType, const QString& Part, const QString& Message)
{
    if (PassesFilter(MessageType))
        RaiseEventLog(MessageType, Part, Message);
}

void Dropbay::ReportFailure(const ComError& error)
{
    RaiseEventLog(3, kClassPart,
                  QStringLiteral("%1: %2. %3").arg(error.source()).arg(error.number()).arg(error.description()));
}

void Dropbay::OnPoolMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                                    const QString& MsgData, const QString& RawData, bool& SafeStored)
{
    try {
        const mailparse::ParsedMessage message = mailparse::ParseMessage(MsgData);
        QString body = message.Body;
        QString contentType = modUtils::GetDefaultCharSet();
        if (message.ContentType.toLower().contains(QLatin1String("utf-8"))) {
            bool converted = false;
            body = mailparse::UTF8Decode(body, converted);
            if (converted)
                contentType = QStringLiteral("Unicode");
        }
        emit MessageReceived(message.MsgDate, ServerIP, message.MsgID, contentType, FromAddress, message.FromName,
                             ToAddress, message.Subject, body, RawData, SafeStored);
        if (SafeStored && (loggingMode_ == 1 || loggingMode_ == 2))
            RaiseEventLog(6, kClassPart,
                          QStringLiteral("New message recieved from '%1' via host: %2").arg(FromAddress, ServerIP));
    } catch (const ComError& error) {
        ReportFailure(error);
    } catch (const std::exception& error) {
        ReportFailure(ComError(0, kErrorSource, QString::fromLocal8Bit(error.what())));
    }
}

} // namespace tessel
