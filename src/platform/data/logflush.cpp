#include "platform/data/logflush.h"

#include "platform/com/comerror.h"
#include "platform/data/connectionpool.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/sqldataaccess.h"

#include <sqlite3.h>

namespace tessel {

namespace {

// The connection's write-ahead log as SQLite's file layer holds it, or null
// when the connection has not opened it.
sqlite3_file* openLog(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) != SQLITE_OK)
        return nullptr;
    return file && file->pMethods ? file : nullptr;
}

ComError flushFailure(const ConnectionTarget& target, const QString& why)
{
    return ComError(error::GenericFailure, target.sourceName(),
                    QStringLiteral("Unable to flush the log of the %1 to disk: %2").arg(target.describe(), why));
}

} // namespace

void flushDatabaseLog(const QString& connectionString)
{
    const ConnectionTarget target = resolveConnection(connectionString);
    if (target.kind != ConnectionTarget::Kind::SQLite)
        return;
    bool reused = false;
    PooledConnection& conn = connectionpool::acquire(target, SqlDataAccessOptions{}.busyTimeoutMs, reused);
    if (!conn.sqlite)
        return;
    // A connection of the pool read the journal mode when it opened: the
    // log of a database that keeps one is open. None: nothing to flush.
    sqlite3_file* log = openLog(conn.sqlite);
    if (!log)
        return;
    // Through the file layer, as SQLite's own flushes of the log go.
    const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK)
        throw flushFailure(target, QString::fromUtf8(sqlite3_errstr(rc)));
}

} // namespace tessel
