#pragma once

#include "platform/data/connectiontarget.h"

#include <QString>

struct pg_conn;

namespace tessel {

// One database serves one active gateway: a service that claims work (the
// transport, the rules host, the mail relay) claims only while it holds this
// lock, one per service, so that the same service of another installation on
// the same database stands by instead of sending the same items again. The
// lock lives as long as its holder's session and goes with its process, even
// a killed one:
// - PostgreSQL: a session-level advisory lock on a connection of its own,
//   whose application name tells others who holds it;
// - SQLite: a kernel lock (flock) on a file beside the database file, which
//   holds the holder's name.
class GatewayLock {
public:
    enum class Service { Transport = 1, RulesHost = 2, Relay = 3, Housekeeping = 4 };
    enum class State { Held, HeldElsewhere, Unavailable };

    // CONNECTION as the data layer takes it (empty: the installation's
    // database, followed when its settings change). HOLDER names this
    // installation to the others.
    explicit GatewayLock(Service service, QString connection = QString(), QString holder = ThisInstallation());
    ~GatewayLock();
    GatewayLock(const GatewayLock&) = delete;
    GatewayLock& operator=(const GatewayLock&) = delete;

    // Takes the lock, or makes sure that the one held is still held (on
    // PostgreSQL its session still answers; on SQLite its file is still the
    // one beside the database). A lock found lost is taken again at once
    // when it is free.
    State Hold();
    // Whether the last Hold took the lock anew: the work claimed before by a
    // holder that is gone may be taken back now.
    bool JustTaken() const { return justTaken_; }
    // Why the lock held before the last Hold was found lost; empty when it
    // was not (whatever that Hold gave).
    QString LostWhy() const { return lostWhy_; }
    // After HeldElsewhere: the other installation as it named itself (empty
    // when it cannot be read).
    QString Holder() const { return otherHolder_; }
    // After Unavailable: why. After a Hold that took the lock: what kept its
    // holder's name from the others, if anything did.
    QString Why() const { return why_; }
    bool IsHeld() const;
    void Release();

    // This installation as the others see it: its host name and home folder.
    static QString ThisInstallation();
    // The SQLite lock file of SERVICE beside the database file at DATABASE.
    static QString LockFilePath(const QString& database, Service service);
    // The service's word in lock files and logs.
    static QString ServiceWord(Service service);

private:
    State TakeSQLite(const ConnectionTarget& target);
    State TakePostgres(const ConnectionTarget& target);
    bool StillHeld();
    QString PostgresHolder(pg_conn* session) const;

    Service service_;
    QString connection_;
    QString holder_;
    ConnectionTarget target_; // of the lock held
    QString targetKey_;       // empty when nothing is held
    int fd_ = -1;             // SQLite
    pg_conn* session_ = nullptr; // PostgreSQL
    bool justTaken_ = false;
    QString otherHolder_;
    QString why_;
    QString lostWhy_;
};

} // namespace tessel
