#pragma once

#include "drawbox/pop3/maildropstore.h"
#include "drawbox/serverhandler/mailserver.h"

#include <QString>

#include <memory>

namespace tessel {

class Pop3ServerHandler;
class SessionLedger;

// The POP3 server through which users collect the mail the system made for
// them. The host sets the properties and calls StartListening; everything
// the server has to say comes as EventLog. The properties reach the pool at
// StartListening only. A session is closed at the tenth tick of its
// connection timer.
//
// Sessions that end without QUIT, also because the server stops, give their
// items back to the mail drop. Each server records its holding sessions in a
// ledger in the run folder, one per port, and on starting it releases what
// the sessions of an earlier run left locked.
class Drawbox : public MailServer {
    Q_OBJECT

public:
    explicit Drawbox(QObject* parent = nullptr);

    bool ForceDelete() const { return forceDelete_; }
    void SetForceDelete(bool value) { forceDelete_ = value; }

    // Where sessions get their store; the installation's database when not
    // set. Tests give a store of their own.
    void SetStoreFactory(MailDropStoreFactory factory);

    // Ports 1 to 65535. False after a reported failure.
    bool StartListening(qint32 PortNumber);
    // False after a reported failure (not listening).
    bool StopListening();

private:
    Drawbox(Pop3ServerHandler* pool, QObject* parent);
    void ReleaseStaleHolds(SessionLedger& ledger);
    std::unique_ptr<MailDropStore> MakeStore() const;

    Pop3ServerHandler* pool_;
    MailDropStoreFactory storeFactory_;
    bool forceDelete_ = false;
};

} // namespace tessel
