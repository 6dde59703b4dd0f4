/*
 * Supplies the SMTP parts of the connection pool: its sessions, the reply that turns a client away
 * and the line logged on listening.
 */
#include "dropbay/server/smtpserverhandler.h"

#include <QHostInfo>
#include "dropbay/server/smtpsession.h"

namespace tessel {

SmtpServerHandler::SmtpServerHandler(QObject* parent)
    : ServerHandler(QStringLiteral("SMTP"), parent)
{
}

frmServer* SmtpServerHandler::CreateSession()
{
    auto* session = new SmtpSession;
    // Copied once, so a later change reaches new sessions only.
    session->AuthDomain = authDomain_;
    return session;
}

QString SmtpServerHandler::BusyReply() const
{
    // Builds the name as SmtpDialogue does, since no dialogue is used here.
    QString host = QHostInfo::localHostName();
    if (!MyDomain().isEmpty())
        host += QLatin1Char('.') + MyDomain();
    return QStringLiteral("421 %1 Too many connections; try again later. Closing transmission channel").arg(host);
}

QString SmtpServerHandler::ListeningMessage(quint16 PortNumber) const
{
    return QStringLiteral("SMTP server listening on port %1, for domain: %2").arg(PortNumber).arg(MyDomain());
}

} // namespace tessel
