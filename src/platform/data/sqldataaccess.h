#pragma once

#include "platform/data/connectiontarget.h"
#include "platform/data/dataaccess.h"

namespace tessel {

struct SqlDataAccessOptions {
    // How long a call waits for a lock held by another connection before it
    // fails with the generic failure.
    int busyTimeoutMs = 5000;
};

// The data-access layer over Qt SQL (SQLite and PostgreSQL). Procedures come
// from the compiled-in catalogue; each runs in one transaction (or in a
// savepoint of an open DataBatch), every value
// is bound, and the rows of the last statement become the record set.
// Connections are kept open per thread for reuse.
class SqlDataAccess : public DataAccess {
public:
    explicit SqlDataAccess(SqlDataAccessOptions options = {});

    RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                    qint32& commandType, SPParameters& params) override;
    qint32 ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                     SPParameters& params) override;
    // On PostgreSQL inside a DataBatch, the calls leave together: one
    // exchange while none fails.
    void ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls, bool stopAtFailure) override;
    // On PostgreSQL inside a DataBatch, the groups leave together: one
    // exchange for many groups while none fails.
    size_t ExecuteSPGroups(const QString& connectionString, std::vector<std::vector<ProcedureCall>>& groups) override;

    // Closes the connections that the calling thread keeps open.
    static void CloseCachedConnections();

    // Fails with the creation failure (CannotCreateObject) when Qt SQL has no
    // SQLite driver, without which no installation can work.
    static void CheckDriversAvailable();

private:
    SqlDataAccessOptions options_;
};

// Several procedure calls of this thread committed together, so that one
// flush to disk serves them all. While the batch is open, every call to the
// same database runs inside its transaction, each in a savepoint of its own:
// a call that fails undoes only its own statements. Nothing is kept unless
// Commit succeeds; a batch ended without it is rolled back.
class DataBatch {
public:
    enum class Writes {
        // Each call reaches the database before it returns.
        Immediate,
        // Calls run for their effect through ExecuteSPs and ExecuteSPGroups
        // are taken as succeeded and wait to leave with the batch's next
        // exchange (a read, another call, the commit): on PostgreSQL a pass
        // of many items costs a few round trips, not one an item; on SQLite
        // the batch's transaction (and the database's one write lock) begins
        // only when they leave, and reads before the first write run alone.
        // If one then fails, what its caller was told no longer holds: the
        // batch keeps nothing, Commit throws, and WritesAheadFailed() tells
        // the caller to do the work again with Immediate writes. For work
        // that rarely fails and can be done twice.
        Ahead,
        // SQLite: the batch's reads and writes share one transaction, which
        // takes the write lock only with its first write: a batch that reads
        // and then finds nothing to write never takes nor waits for it. That
        // write fails at once, without waiting, when another connection holds
        // the lock or has committed since the batch's first read; the batch
        // then keeps nothing, and the caller does the work again in an
        // Immediate batch. PostgreSQL: as Immediate.
        AfterReads,
    };

    // Whether the commit waits until the batch's work is on disk.
    enum class Flush {
        // It does: the work survives a power cut once Commit returns.
        AtCommit,
        // It does not: the work is on disk with the next commit that flushes
        // (every program's commits are ordered in the database's one log, so
        // any later flushed commit carries this one), or when the system
        // writes it back. A power cut before then takes the database back to
        // its state before the batch, as if it had never run; a killed
        // process loses nothing of it, and other connections see it at once.
        // Only for work whose loss is replayed: work that is done again
        // because its effect is not there (a pass over items still queued,
        // a claim of items that are then still due). SQLite commits it at
        // synchronous=NORMAL, PostgreSQL with synchronous_commit off; every
        // other transaction of the connection is flushed as before.
        Later,
    };

    // Begins the transaction on the thread's connection to the database that
    // the connection text names (empty: the configured one). Throws ComError.
    explicit DataBatch(const QString& connectionString = QString(), SqlDataAccessOptions options = {},
                       Writes writes = Writes::Immediate, Flush flush = Flush::AtCommit);
    ~DataBatch();
    DataBatch(const DataBatch&) = delete;
    DataBatch& operator=(const DataBatch&) = delete;

    // Throws ComError; the batch's work is then lost.
    void Commit();

    // After a Commit that threw: a write sent ahead had failed, or a scope
    // (which sends no savepoint in such a batch) was left unreleased after
    // the batch changed something in it; the work is to be done again with
    // Immediate writes.
    bool WritesAheadFailed() const { return writesAheadFailed_; }

private:
    ConnectionTarget target_;
    QString connectionName_;
    bool open_ = false;
    bool writesAheadFailed_ = false;
};

// A scope of work inside the thread's open DataBatch (one item of a pass):
// kept with the batch when Release is called, otherwise undone alone while
// the batch's other work stays.
class DataSavepoint {
public:
    // Marks the point in the open batch on the thread's connection to the
    // database that the connection text names (empty: the configured one).
    // Throws ComError when no batch is open there or the mark fails.
    explicit DataSavepoint(const QString& connectionString = QString());
    ~DataSavepoint();
    DataSavepoint(const DataSavepoint&) = delete;
    DataSavepoint& operator=(const DataSavepoint&) = delete;

    // Keeps the scope's work as part of the batch. Throws ComError; the
    // scope's work is then undone.
    void Release();

private:
    ConnectionTarget target_;
    QString connectionName_;
    bool open_ = false;
    // In a batch that sends its writes ahead the scope sends no mark: left
    // unreleased after the batch changed something, it spoils the batch.
    bool markless_ = false;
    quint64 changesAtMark_ = 0;
};

} // namespace tessel
