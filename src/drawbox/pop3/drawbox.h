#pragma once

#include "drawbox/pop3/maildropstore.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace tessel {

class ComError;
class Pop3ServerHandler;
class SessionLedger;

// The POP3 server through which users collect the mail the system made for
// them. The host sets the properties and calls StartListening; everything
// the server has to say comes as EventLog. The properties reach the pool at
// StartListening only.
//
// Sessions that end without QUIT, also because the server stops, give their
// items back to the mail drop. Each server records its holding sessions in a
// ledger in the run folder, one per port, and on starting it releases what
// the sessions of an earlier run left locked.
class Drawbox : public QObject {
    Q_OBJECT

public:
    explicit Drawbox(QObject* parent = nullptr);
    // Stops listening (without further events) and releases the pool.
    ~Drawbox() override;

    bool IsAlive() const;

    qint16 MaxConnections() const { return maxConnections_; }
    void SetMaxConnections(qint16 value) { maxConnections_ = value; }

    const QString& MyDomain() const { return myDomain_; }
    void SetMyDomain(const QString& value) { myDomain_ = value; }

    bool ForceDelete() const { return forceDelete_; }
    void SetForceDelete(bool value) { forceDelete_ = value; }

    // 0: types below 5 pass; 1: below 7; 2: all; any other value: none.
    qint16 LoggingMode() const { return loggingMode_; }
    void SetLoggingMode(qint16 value) { loggingMode_ = value; }

    // Tick interval of the sessions' connection timer in ms (60000; a session
    // is closed at its tenth tick). Tests shorten it.
    int SessionTimerInterval() const { return sessionTimerInterval_; }
    void SetSessionTimerInterval(int ms) { sessionTimerInterval_ = ms; }

    // Where sessions get their store; the installation's database when not
    // set. Tests give a store of their own.
    void SetStoreFactory(MailDropStoreFactory factory);

    // Ports 1 to 65535. False after a reported failure.
    bool StartListening(qint32 PortNumber);
    // False after a reported failure (not listening).
    bool StopListening();

    bool IsListening() const;

signals:
    void EventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

private:
    void OnPoolEventLog(qint32 MessageType, const QString& Part, const QString& Message);
    bool PassesFilter(qint32 MessageType) const;
    void RaiseEventLog(qint32 MessageType, const QString& Part, const QString& Message);
    void ReportFailure(const ComError& error);
    void ReleaseStaleHolds(SessionLedger& ledger);
    std::unique_ptr<MailDropStore> MakeStore() const;

    Pop3ServerHandler* pool_ = nullptr;
    MailDropStoreFactory storeFactory_;
    qint16 maxConnections_ = 0;
    QString myDomain_;
    bool forceDelete_ = false;
    qint16 loggingMode_ = 0;
    int sessionTimerInterval_ = 60000;
};

} // namespace tessel
