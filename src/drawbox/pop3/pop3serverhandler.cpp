/*
 * Makes the POP3 session for a connection, handing it the pool's current store factory and ledger,
 * and words the refusal for too many connections.
 */
#include "drawbox/pop3/pop3serverhandler.h"

#include "drawbox/pop3/pop3session.h"

namespace tessel {

Pop3ServerHandler::Pop3ServerHandler(QObject* parent)
    : ServerHandler(QStringLiteral("POP3"), parent)
{
}

frmServer* Pop3ServerHandler::CreateSession()
{
    return new Pop3Session(storeFactory_, ledger_, this);
}

QString Pop3ServerHandler::BusyReply() const
{
    return QStringLiteral("-ERR Too many connections; try again later.");
}

} // namespace tessel
