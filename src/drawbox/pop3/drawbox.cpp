/*
 * Runs the POP3 mail-drop server on top of a connection pool, and recovers items left locked by
 * sessions of an earlier run. Starting hands the current properties to the pool, gives it a ledger
 * for the port, opens the port and then works through the old ledger entries with a store of its
 * own. A ComError from starting, stopping or releasing is reported here and does not reach the
 * caller.
 */
#include "drawbox/pop3/drawbox.h"

#include "drawbox/pop3/pop3serverhandler.h"
#include "drawbox/pop3/sessionledger.h"
#include "platform/com/comerror.h"

namespace tessel {

namespace {

const QString kClassPart = QStringLiteral("Drawbox Class");
const QString kErrorSource = QStringLiteral("SMS_Drawbox");

} // namespace

Drawbox::Drawbox(QObject* parent)
    : Drawbox(new Pop3ServerHandler(), parent)
{
}

Drawbox::Drawbox(Pop3ServerHandler* pool, QObject* parent)
    : MailServer(pool, QStringLiteral("POP3"), kClassPart, kErrorSource, parent), pool_(pool)
{
}

void Drawbox::SetStoreFactory(MailDropStoreFactory factory)
{
    // Copied first and moved second: the copy serves the release of stale holds, the other goes to
    // the pool.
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
        pool_->SetForceDelete(forceDelete_);
        PreparePool(PortNumber);
        std::shared_ptr<SessionLedger> ledger;
        // While the pool is already listening, the ledger entries may belong to live sessions, so
        // no new ledger is set and nothing is released.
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
    // A ComError ends the release but is caught here, so StartListening still returns true and the
    // server keeps running.
    try {
        std::unique_ptr<MailDropStore> store = MakeStore();
        connect(store.get(), &MailDropStore::EventLog, this,
                [this](qint32 MessageType, const QString& Message) { OnPoolEventLog(MessageType, kClassPart, Message); });
        int released = 0;
        for (const QString& id : stale) {
            // An entry leaves the ledger only after the store has accepted its release. A failed
            // one stays for the next start; with 3 entries and one failure the final message says
            // 2 of 3.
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

} // namespace tessel
