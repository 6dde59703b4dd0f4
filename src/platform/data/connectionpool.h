#pragma once

#include "platform/data/connectiontarget.h"
#include "platform/data/recordset.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct sqlite3;
struct sqlite3_stmt;

namespace tessel {

namespace postgres {
class Exchange;
}

namespace writeturn {
struct Turn;
}

// A text column's last value as SQLite gave it and as the record set holds it.
struct SqliteText {
    std::string utf8;
    QString text;
    bool taken = false;
};

// A statement prepared on a connection, with the columns its rows came with
// last time: a statement gives the same columns call after call, and their
// lookup by name is made once. The statement is the database library's own,
// run without Qt SQL's per-call work: on SQLite its handle, on PostgreSQL its
// name on the session.
struct PreparedStatement {
    PreparedStatement() = default;
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    sqlite3_stmt* sqlite = nullptr;
    QByteArray postgresName;
    std::vector<std::string> rawColumnNames; // as the library gives them
    std::shared_ptr<const RecordSetColumns> columns;
    // SQLite: the statement's count of new preparations when `columns` was
    // taken, and the texts of the last row it gave (shared with the next
    // call's equal texts).
    int sqliteReprepared = -1;
    std::vector<SqliteText> keptTexts;
    // SQLite: the values of the rows it gave last time.
    qsizetype lastValueCount = 0;
};

// A command of a batch that waits for the session's next exchange: a
// transaction-control text, or a statement with its values.
struct DeferredCommand {
    QByteArray control;
    QString sql;
    QVariantList values;
    // SQLite: the catalogue's statement it was made from, or null (the key
    // to its prepared form).
    const void* compiled = nullptr;

    bool isControl(const QByteArray& text) const { return sql.isEmpty() && control == text; }
};

// Open connections kept for reuse by the thread that opened them (Qt SQL
// connections belong to one thread). Each keeps its prepared statements.
struct PooledConnection {
    ConnectionTarget target;
    QString name;
    QSqlDatabase db;
    sqlite3* sqlite = nullptr; // the library's handle of an SQLite connection
    std::unordered_map<QString, std::unique_ptr<PreparedStatement>> prepared;
    // SQLite: the ones of `prepared` made for the procedures' statements,
    // by the address of the statement in the compiled catalogue.
    std::unordered_map<const void*, PreparedStatement*> sqliteByStatement;
    // The SQLite file as it was opened (device and inode), so a file that
    // was removed or replaced since is noticed.
    quint64 fileDevice = 0;
    quint64 fileInode = 0;
    QString fileFolder;
    // The file's folder's change number when the file was last found the
    // same (home::folderChanges); -1 when it must be looked at.
    qint64 folderChanges = -1;
    // A batch (DataBatch) holds a transaction open on this connection: calls
    // run inside it, each in a savepoint of its own.
    bool inBatch = false;
    // The batch's connection broke: it stays closed, and no call reaches the
    // database outside the batch, until the batch ends.
    bool batchLost = false;
    // The commands of a batch not sent yet, in order. PostgreSQL: the marks
    // of its scopes (DataSavepoint) and, in a batch that sends its writes
    // ahead, those writes; they go in front of the session's next exchange
    // instead of costing one of their own. SQLite: the writes of a batch
    // that sends them ahead, run all together when a call needs them.
    std::vector<DeferredCommand> deferred;
    // The batch sends its writes ahead (DataBatch::Writes::Ahead): a write is
    // taken as done when it is queued.
    bool writesAhead = false;
    // The batch's transaction has begun. On SQLite a batch that sends its
    // writes ahead begins it (and takes the write lock) only when its
    // writes must reach the database.
    bool batchBegun = false;
    // A command sent ahead failed, or a scope without a mark was left with
    // changes in it: the batch's work is spoiled, whatever its callers were
    // told, and its commit fails.
    bool aheadFailed = false;
    // The batch's commit need not wait for the disk (DataBatch::Flush::Later).
    bool batchFlushLater = false;
    // SQLite: the connection commits at synchronous=NORMAL (no flush at a
    // commit), as the last batch that asked for it left it; otherwise at
    // FULL, as it opens. The level can change only outside a transaction,
    // so each one that writes sets the level it needs just before it
    // begins, and only when it differs from this one.
    bool flushLater = false;
    // Calls of the batch that may have changed something, so far.
    quint64 batchChanges = 0;
    // PostgreSQL: exchanges of writes sent ahead whose answers are not read
    // yet, oldest first; the next exchange reads them before its own.
    std::vector<std::shared_ptr<postgres::Exchange>> inFlight;
    // Statements that an exchange sent ahead failed to prepare, kept until
    // the batch ends for the commands that may still name them.
    std::vector<std::unique_ptr<PreparedStatement>> retiredStatements;
    // PostgreSQL: statements prepared on the session so far, for their names.
    quint32 postgresStatements = 0;
    // SQLite: how long a call waits for another connection's write lock, and
    // since when the current wait runs (steady clock, ns).
    int busyTimeoutMs = 0;
    qint64 busySinceNs = 0;
    // SQLite: the word on which the file's write lock is handed over (see
    // writeturn), or null; and whether this connection holds that lock in a
    // transaction of its own.
    writeturn::Turn* turn = nullptr;
    bool holdsWriteLock = false;
    // For the write figures (writestats): when the write lock was taken
    // (steady clock, ns), and the calls of the batch before it began.
    qint64 writeSinceNs = 0;
    quint64 batchChangesAtBegin = 0;
};

namespace connectionpool {

// An SQLite connection copies the write-ahead log back into the database
// file (a checkpoint, with two flushes to disk) once the log holds this many
// pages, rather than at SQLite's own 1,000. Every program's commits fill the
// same log, and each checkpoint that lets it start again from its beginning
// has every other connection read its pages anew: at 1,000 pages that came
// every few dozen messages. The log then grows to about this many pages of
// 4 KiB (some 32 MiB) before it starts again.
inline constexpr int kWalCheckpointPages = 8000;

// The thread's open connection to the target, opened now when there is
// none or when the kept one is no longer fit to use (an SQLite file removed
// or replaced, a PostgreSQL session the server ended); `reused` tells which. Opening never creates an SQLite file.
// Failures throw ComError (GenericFailure).
PooledConnection& acquire(const ConnectionTarget& target, int busyTimeoutMs, bool& reused);

// The libpq session of a PostgreSQL connection, or null.
pg_conn* postgresSession(const PooledConnection& conn);

// Ends the exchange of the statement just run (its query finished), so that
// the connection is idle between calls.
void settle(PooledConnection& conn);

// The thread's open connection to the target, or null; never opens one.
PooledConnection* find(const ConnectionTarget& target);

// Closes and forgets the thread's connection to the target, if any. A
// connection holding a batch is closed but remembered as lost until the
// batch ends (endBatch).
void discard(const ConnectionTarget& target);

// The batch on the thread's connection has ended: a lost one is forgotten.
void endBatch(const ConnectionTarget& target);

// Closes every connection of the calling thread.
void closeAll();

// A Qt SQL connection name that no other connection of the process has,
// also one made by another copy of this code (a plug-in's).
QString uniqueConnectionName(const QString& prefix);

} // namespace connectionpool
} // namespace tessel
