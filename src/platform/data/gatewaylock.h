#pragma once

#include "platform/data/connectiontarget.h"
#include "platform/data/lockidentity.h"

#include <QString>

#include <utility>
#include <vector>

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
// - SQLite: a kernel lock on a byte range of the database file itself, far
//   from SQLite's own, so that every name of the file meets the same lock;
//   the holder's name is in a file beside it. A name the data layer refuses
//   (a second name of the file: connectiontarget.h) takes no lock either.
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
    // PostgreSQL the server still counts it among its session's locks; on
    // SQLite the database file is still the one locked). A lock found lost
    // is taken again at once when it is free. A lock held by a session that
    // provably belongs to this installation (its id, this machine's boot,
    // this PID namespace and home folder) and to a process that is gone (or
    // to this very lock's own earlier session) is a session left behind: it
    // is ended and the lock taken.
    State Hold();
    // Whether the lock held is still held, without taking it again: false
    // (and LostWhy says why) when it was lost, or when none was held. A
    // server that does not answer within the check limit counts as lost:
    // the lock is let go then.
    bool Verify();
    // How long a check of the lock held may wait for the server (10 s).
    void SetCheckLimit(int ms) { checkLimitMs_ = ms; }
    // PostgreSQL: the server ends a lock session that stays silent for MS
    // (0: never), so that a holder that hangs or can no longer reach it lets
    // the lock go. Its holder asks often enough to keep it. For the next take.
    void SetIdleLimit(int ms) { idleLimitMs_ = ms; }
    // The PostgreSQL lock session's socket, readable when the server sends
    // anything or closes it (-1 when none is held).
    int SessionSocket() const;
    // After a Hold that took the lock: the session of this installation that
    // was ended to take it, as the server named it (empty: none was).
    QString Ended() const { return ended_; }
    // Whether that session was one this very process had left (a session it
    // closed that the server kept, with the lock): ending it tells nothing
    // of the holder before.
    bool EndedItsOwn() const { return endedOwn_; }
    // Whether the last Hold took the lock anew: the work claimed before by a
    // holder that is gone may be taken back now.
    bool JustTaken() const { return justTaken_; }
    // After a Hold that took the lock: its holder before was a process of
    // this very home, on this machine and in this PID namespace, that is
    // gone (PostgreSQL: the database records each holder as it takes the
    // lock). What that one left in flight is nobody's now; a copy's is not
    // known to be, nor a live holder's whose session was ended unheard.
    bool EarlierHolderGone() const { return earlierGone_; }
    // Why the lock held before the last Hold was found lost; empty when it
    // was not (whatever that Hold gave).
    QString LostWhy() const { return lostWhy_; }
    // After HeldElsewhere: the other installation as it named itself (empty
    // when it cannot be read).
    QString Holder() const { return otherHolder_; }
    // After HeldElsewhere: the holder bears this installation's own id from
    // another machine or PID namespace (a copy of its home, a container) or
    // an earlier boot.
    bool HeldUnderOwnId() const { return heldUnderOwnId_; }
    // After Unavailable: why. After a Hold that took the lock: what it lacks
    // (its holder's name kept from the others, the server's limit for a
    // silent session), if anything; "; " between them.
    QString Why() const { return why_; }
    // After Unavailable: the database file itself was refused under its name
    // (sqliteFileRefusal): no try takes the lock until someone mends it.
    bool FileRefused() const { return fileRefused_; }
    bool IsHeld() const;
    // Whether the lock held lives in a database session, which the server
    // can end while its holder still runs (PostgreSQL). A kernel lock on the
    // database file (SQLite) goes only with its process.
    bool LostOnlyWithItsProcess() const { return fd_ >= 0 && !session_; }
    void Release();

    // This installation as people see it: its host name and home folder.
    static QString ThisInstallation();
    // The file beside the database file at DATABASE (its real path) that
    // names SERVICE's holder.
    static QString LockFilePath(const QString& database, Service service);
    // The service's word in lock files and logs.
    static QString ServiceWord(Service service);

private:
    State TakeSQLite(const ConnectionTarget& target);
    State TakePostgres(const ConnectionTarget& target);
    bool StillHeld();
    // The pid and name of the session holding the lock elsewhere.
    std::pair<int, QString> PostgresHolder(pg_conn* session);
    // Ends the server session PID; why it could not, empty once it is gone.
    QString EndSession(pg_conn* session, int pid);
    // PARAMS' statement on the lock session, waited for CHECKLIMITMS at most:
    // null when it gave no answer in time (the session is useless then).
    struct pg_result* ExecWithin(pg_conn* session, const char* sql, const std::vector<QByteArray>& params);
    void WriteName(const QString& database);
    // Records this holder in the database, and learns the one before; false
    // when the server gave no answer in time (the session is useless then).
    bool RecordHolder(pg_conn* session, const ConnectionTarget& target);
    void AddCaveat(const QString& text);

    Service service_;
    QString connection_;
    QString holder_;
    LockIdentity own_;
    int sessionPid_ = 0;     // the server process of the session held
    int lastSessionPid_ = 0; // and of the one held before
    bool heldUnderOwnId_ = false;
    bool earlierGone_ = false;
    bool endedOwn_ = false;
    ConnectionTarget target_; // of the lock held
    QString targetKey_;       // empty when nothing is held
    int fd_ = -1;             // SQLite: the database file, locked
    // and its identity, and the number of its folder's entry changes when
    // its name last led to it (-1: look again)
    quint64 heldDevice_ = 0;
    quint64 heldInode_ = 0;
    qint64 folderChanges_ = -1;
    pg_conn* session_ = nullptr; // PostgreSQL
    int checkLimitMs_ = 10000;
    int idleLimitMs_ = 0;
    bool timedOut_ = false; // the last ExecWithin's
    bool justTaken_ = false;
    bool fileRefused_ = false;
    QString otherHolder_;
    QString why_;
    QString lostWhy_;
    QString ended_;
};

} // namespace tessel
