#include "dropbay/server/smtpserverhandler.h"

#include "dropbay/server/addressfilter.h"
#include "dropbay/server/smtpsession.h"

namespace tessel {

SmtpServerHandler::SmtpServerHandler(QObject* parent)
    : ServerHandler(QStringLiteral("SMTP"), parent)
{
}

frmServer* SmtpServerHandler::CreateSession()
{
    auto* session = new SmtpSession;
    session->AuthDomain = authDomain_;
    return session;
}

bool SmtpServerHandler::AdmitsClient(const QString& RemoteHostIP) const
{
    return dropbay::IsClientAccepted(acceptAddresses_, RemoteHostIP);
}

QString SmtpServerHandler::ListeningMessage(quint16 PortNumber) const
{
    return QStringLiteral("SMTP server listening on port %1, for domain: %2").arg(PortNumber).arg(MyDomain());
}

} // namespace tessel
