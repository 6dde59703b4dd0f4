#pragma once

#include "drawbox/pop3/maildropstore.h"
#include "drawbox/serverhandler/serverhandler.h"

#include <memory>

namespace tessel {

class SessionLedger;

// The POP3 server's pool: each accepted connection becomes a Pop3Session
// with a store from the factory and the ledger of holding sessions.
class Pop3ServerHandler : public ServerHandler {
    Q_OBJECT

public:
    explicit Pop3ServerHandler(QObject* parent = nullptr);

    // How each new session gets its store; the installation's database when
    // not set.
    void SetStoreFactory(MailDropStoreFactory factory) { storeFactory_ = std::move(factory); }

    // Given to each new session; may be null.
    void SetLedger(std::shared_ptr<SessionLedger> ledger) { ledger_ = std::move(ledger); }

protected:
    frmServer* CreateSession() override;
    QString BusyReply() const override;

private:
    MailDropStoreFactory storeFactory_;
    std::shared_ptr<SessionLedger> ledger_;
};

} // namespace tessel
