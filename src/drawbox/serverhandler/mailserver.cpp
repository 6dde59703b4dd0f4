/*
 * Holds a mail server's settings and passes them to its session pool, whose log lines it relays
 * with a time stamp and a source prefix. Setters change only the copies here, so PreparePool has
 * to run before the pool's StartServer, which sizes the slots. The logging mode is different: the
 * pool asks for it through a callback at each line.
 */
#include "drawbox/serverhandler/mailserver.h"

#include "common/text/persecond.h"
#include "drawbox/serverhandler/serverhandler.h"
#include "platform/com/comerror.h"
#include "platform/net/socketerrors.h"

#include <QDateTime>

namespace tessel {

MailServer::MailServer(ServerHandler* pool, const QString& Protocol, const QString& ClassPart,
                       const QString& ErrorSource, QObject* parent)
    : QObject(parent), pool_(pool), sourcePrefix_(Protocol + QStringLiteral(" Server: (")), classPart_(ClassPart),
      errorSource_(ErrorSource)
{
    pool_->setParent(this);
    connect(pool_, &ServerHandler::EventLog, this, &MailServer::OnPoolEventLog);
    pool_->SetLogFilter([this](qint32 MessageType) { return net::PassesLogFilter(loggingMode_, MessageType); });
}

MailServer::~MailServer()
{
    // No events from a half-destroyed object: the host may be going too.
    pool_->disconnect(this);
    // StopServer throws when there is no listener, and an exception must not leave a destructor.
    if (pool_->IsListening())
        pool_->StopServer();
    // Left to the QObject parent, the pool would go only after the members its log filter reads.
    delete pool_;
}

bool MailServer::IsAlive() const
{
    return pool_->IsAlive();
}

bool MailServer::IsListening() const
{
    return pool_->IsListening();
}

void MailServer::PreparePool(qint32 PortNumber)
{
    pool_->SetMyDomain(myDomain_);
    pool_->SetAcceptAddresses(acceptAddresses_);
    pool_->SetMaxConnections(maxConnections_);
    pool_->SetSessionTimerInterval(sessionTimerInterval_);
    // Checked while still 32 bits wide: as the pool's 16-bit port, 65537 would become 1.
    if (PortNumber < 1 || PortNumber > 65535)
        throw ComError(6, errorSource_,
                       QStringLiteral("Overflow: the port number %1 is outside 1 to 65535.").arg(PortNumber));
}

void MailServer::RaiseEventLog(qint32 MessageType, const QString& Part, const QString& Message)
{
    // A line per received message: the stamp is formatted once a second.
    thread_local modUtils::PerSecond<QString> stamp(
        [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); });
    emit EventLog(stamp.Now(), MessageType, sourcePrefix_ + Part + QLatin1Char(')'), Message);
}

void MailServer::OnPoolEventLog(qint32 MessageType, const QString& Part, const QString& Message)
{
    // The pool's own lines skip the filter given to its proxy, so they are checked here.
    if (net::PassesLogFilter(loggingMode_, MessageType))
        RaiseEventLog(MessageType, Part, Message);
}

void MailServer::ReportFailure(const ComError& error)
{
    // Not filtered: a failure reaches the host in every logging mode.
    RaiseEventLog(3, classPart_,
                  QStringLiteral("%1: %2. %3").arg(error.source()).arg(error.number()).arg(error.description()));
}

} // namespace tessel
