#include "portway/walspacing.h"

#include "platform/com/comerror.h"
#include "platform/data/connectionpool.h"
#include "platform/data/sqldataaccess.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QScopeGuard>

namespace tessel {

namespace {

// Written under one hold of the write lock: short enough that the other
// programs' commits hardly notice the wait.
constexpr qint64 kGrowStepBytes = 4 * 1024 * 1024;
constexpr int kWriteBytes = 64 * 1024;

// SQLite's log: a 32-byte header, then frames of a 24-byte header and a page.
constexpr qint64 kWalHeaderBytes = 32;
constexpr qint64 kFrameHeaderBytes = 24;

QString SqliteProblem(sqlite3* db, const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db)));
}

// The pragma's one value as text; empty when it gives none.
QString Pragma(sqlite3* db, const char* pragma)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) != SQLITE_OK)
        return QString();
    QString value;
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return value;
}

// One step under the write lock; done set once the log is long enough.
QString GrowStep(sqlite3* db, qint64 target, bool& done)
{
    done = true;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqliteProblem(db, "BEGIN IMMEDIATE");
    // Nothing is written in the transaction itself.
    const auto end = qScopeGuard([db] { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); });
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK || !wal || !wal->pMethods)
        return QStringLiteral("the log's file cannot be reached");
    sqlite3_int64 size = 0;
    if (wal->pMethods->xFileSize(wal, &size) != SQLITE_OK)
        return QStringLiteral("the log's size cannot be read");
    if (size >= target)
        return QString();
    const qint64 length = qMin(target - size, kGrowStepBytes);
    // SQLite's own files take writes of less than 128 KiB at a time.
    const QByteArray zeros(kWriteBytes, '\0');
    for (qint64 at = size; at < size + length; at += kWriteBytes)
        if (wal->pMethods->xWrite(wal, zeros.constData(), int(qMin<qint64>(kWriteBytes, size + length - at)), at)
            != SQLITE_OK)
            return QStringLiteral("the log could not be lengthened");
    if (wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL) != SQLITE_OK)
        return QStringLiteral("the lengthened log could not be flushed");
    done = size + length >= target;
    return QString();
}

} // namespace

qint64 WalBytesAtMark(int pageSize)
{
    return kWalHeaderBytes + qint64(kWalCheckpointPages) * (kFrameHeaderBytes + pageSize);
}

QString GrowWal(sqlite3* db)
{
    // A rollback journal is another matter: it is not laid out.
    if (Pragma(db, "PRAGMA journal_mode").compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return QString();
    const int pageSize = Pragma(db, "PRAGMA page_size").toInt();
    if (pageSize <= 0)
        return SqliteProblem(db, "PRAGMA page_size");
    const qint64 target = WalBytesAtMark(pageSize);
    for (bool done = false; !done;)
        if (QString problem = GrowStep(db, target, done); !problem.isEmpty())
            return problem;
    return QString();
}

QString SpaceWalCheckpoints()
{
    try {
        const ConnectionTarget target = resolveConnection(QString());
        if (target.kind != ConnectionTarget::Kind::SQLite)
            return QString();
        // The connection the thread's data handler uses, opened now if need be.
        bool reused = false;
        PooledConnection& conn = connectionpool::acquire(target, SqlDataAccessOptions{}.busyTimeoutMs, reused);
        if (!conn.sqlite)
            return QString();
        return GrowWal(conn.sqlite);
    } catch (const ComError&) {
        // Reported by the writes (see the header).
    }
    return QString();
}

} // namespace tessel
