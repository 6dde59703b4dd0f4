#include "drawbox/pop3/drawbox.h"

#include "drawbox/pop3/pop3serverhandler.h"
#include "drawbox/pop3/sessionledger.h"
#include "platform/com/comerror.h"

#include <QDateTime>

namespace tessel {

namespace {

const QString kClassPart = QStringLiteral("Drawbox Class");
const QString kErrorSource = QStringLiteral("SMS_Drawbox");

} // namespace

Drawbox::Drawbox(QObject* parent)
    : QObject(parent), pool_(new Pop3ServerHandler(this))
{
    connect(pool_, &ServerHandler::EventLog, this, &Drawbox::OnPoolEventLog);
}

Drawbox::~Drawbox()
{
    // No events from a half-destroyed object: the host may be going too.
    pool_->disconnect(this);
    if (pool_->IsListening())
        pool_->StopServer();
    delete pool_;
}

bool Drawbox::IsAlive() const
{
    return pool_->IsAlive();
}

bool Drawbox::IsListening() const
{
    return pool_->IsListening();
}

void Drawbox::SetStoreFactory(MailDropStoreFactory factory)
{
    storeFactory_ = factory;
    pool_->SetStoreFactory(std::move(factory));
}

std::unique_ptr<MailDropStore> Drawbox::MakeStore() const
{
    return storeFactory_ ? storeFactory_() : DataHandlerMailDropStore::Create();
}

bool Drawbox::StartListening(qint32 PortNumber)
{
    try {
        pool_->SetMyDomain(myDomain_);
        pool_->SetForceDelete(forceDelete_);
        pool_->SetMaxConnections(maxConnections_);
        pool_->SetSessionTimerInterval(sessionTimerInterval_);
        if (PortNumber < 1 || PortNumber > 65535)
            throw ComError(6, kErrorSource,
                           QStringLiteral("Overflow: the port number %1 is outside 1 to 65535.").arg(PortNumber));
        std::shared_ptr<SessionLedger> ledger;
        if (!pool_->IsListening()) {
            ledger = std::make_shared<SessionLedger>(SessionLedger::PathForPort(quint16(PortNumber)));
            pool_->SetLedger(ledger);
        }
        if (!pool_->StartServer(quint16(PortNumber)))
            return false;
        // Only now is this server the one on the port: what its ledger still
        // holds belongs to sessions of an earlier run.
        if (ledger)
            ReleaseStaleHolds(*ledger);
        return true;
    } catch (const ComError& error) {
        ReportFailure(error);
        return false;
    }
}

void Drawbox::ReleaseStaleHolds(SessionLedger& ledger)
{
    const QStringList stale = ledger.Entries();
    if (stale.isEmpty())
        return;
    try {
        std::unique_ptr<MailDropStore> store = MakeStore();
        connect(store.get(), &MailDropStore::EventLog, this,
                [this](qint32 MessageType, const QString& Message) { OnPoolEventLog(MessageType, kClassPart, Message); });
        int released = 0;
        for (const QString& id : stale) {
            if (!store->SetP3ItemsStatus(id, QStringLiteral("0"), QStringLiteral("-1")))
                continue;
            ++released;
            if (!ledger.Remove(id))
                OnPoolEventLog(4, kClassPart,
                               QStringLiteral("Unable to remove POP3 session %1 from %2: %3")
                                   .arg(id, ledger.Path(), ledger.LastError()));
        }
        OnPoolEventLog(4, kClassPart,
                       QStringLiteral("Released the mail-drop items of %1 of %2 POP3 sessions that ended without "
                                      "releasing them")
                           .arg(released)
                           .arg(stale.size()));
    } catch (const ComError& error) {
        ReportFailure(error);
    }
}

bool Drawbox::StopListening()
{
    try {
        pool_->StopServer();
        return true;
    } catch (const ComError& error) {
        ReportFailure(error);
        return false;
    }
}

bool Drawbox::PassesFilter(qint32 MessageType) const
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

void Drawbox::RaiseEventLog(qint32 MessageType, const QString& Part, const QString& Message)
{
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), MessageType,
                  QStringLiteral("POP3 Server: (") + Part + QLatin1Char(')'), Message);
}

void Drawbox::OnPoolEventLog(qint32 MessageType, const QString& Part, const QString& Message)
{
    if (PassesFilter(MessageType))
        RaiseEventLog(MessageType, Part, Message);
}

void Drawbox::ReportFailure(const ComError& error)
{
    RaiseEventLog(3, kClassPart,
                  QStringLiteral("%1: %2. %3").arg(error.source()).arg(error.number()).arg(error.description()));
}

} // namespace tessel
