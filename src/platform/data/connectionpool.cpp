#include "platform/data/connectionpool.h"

#include "platform/data/connectionhold.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqlerrors.h"
#include "platform/data/writestats.h"
#include "platform/data/writeturn.h"
#include "platform/home/folderchanges.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>

namespace tessel {

PreparedStatement::~PreparedStatement()
{
    // Before the connection closes: SQLite keeps a connection with
    // statements left open.
    if (sqlite)
        sqlite3_finalize(sqlite);
}

} // namespace tessel

namespace tessel::connectionpool {

namespace {

// SQLite counts the memory it takes, under a process-wide lock, on every
// block it takes or gives back; nothing here reads those counts. It can be
// told so only before it starts (before main, while the process has one
// thread); a copy of this code in a plug-in, loaded later, is refused
// harmlessly.
[[maybe_unused]] const int memoryCountsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

struct Pool {
    std::unordered_map<QString, std::unique_ptr<PooledConnection>> connections;
    // The connection acquired last: found again without making and hashing
    // its key (on PostgreSQL a digest of the password). Null whenever a
    // connection is forgotten.
    PooledConnection* last = nullptr;
    ~Pool() { clear(); }
    void clear()
    {
        last = nullptr;
        for (auto& [key, conn] : connections)
            release(*conn);
        connections.clear();
    }
    void erase(std::unordered_map<QString, std::unique_ptr<PooledConnection>>::iterator it)
    {
        last = nullptr;
        connections.erase(it);
    }
    static void release(PooledConnection& conn)
    {
        const QString name = conn.name;
        conn.sqliteByStatement.clear();
        conn.prepared.clear();
        conn.deferred.clear();
        conn.writesAhead = false;
        conn.batchFlushLater = false;
        conn.batchBegun = false;
        conn.aheadFailed = false;
        conn.inFlight.clear();
        conn.retiredStatements.clear();
        conn.sqlite = nullptr;
        conn.flushLater = false;
        conn.holdsWriteLock = false;
        conn.db.close();
        conn.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

thread_local Pool pool;

[[noreturn]] void cannotOpen(const ConnectionTarget& target, const QString& why)
{
    throw ComError(error::GenericFailure, target.sourceName(),
                   scrubPassword(QStringLiteral("Cannot open the %1: %2").arg(target.describe(), why), target));
}

void runSetup(PooledConnection& conn, const QString& sql)
{
    QSqlQuery q(conn.db);
    if (!q.exec(sql)) {
        const QSqlError e = q.lastError();
        cannotOpen(conn.target, e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
    }
}

bool fileIdentity(const QString& path, quint64& device, quint64& inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

// A kept connection to a file that has been removed or replaced would go
// on writing into the old file, where nobody reads: such a connection is
// not reused. The file is looked at again only when its folder's entries
// changed since it last was.
bool stillTheSameFile(PooledConnection& conn)
{
    const qint64 changes = home::folderChanges(conn.fileFolder, home::kFileEntryChanges);
    if (changes >= 0 && changes == conn.folderChanges)
        return true;
    quint64 device = 0, inode = 0;
    const bool same =
        fileIdentity(conn.target.path, device, inode) && device == conn.fileDevice && inode == conn.fileInode;
    conn.folderChanges = same ? changes : -1;
    return same;
}

// SQLite's own wait sleeps up to 100 ms at a time: with several processes
// writing, the lock then lies unused long after its holder committed, and
// the waiter's whole event loop stands still meanwhile. Short sleeps, cut
// short by the holder's release (writeturn), take it over at once.
int waitForLock(void* context, int attempt)
{
    auto& conn = *static_cast<PooledConnection*>(context);
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (attempt == 0) {
        conn.busySinceNs = now;
        writestats::add(writestats::LockWaits, 1);
    }
    if (now - conn.busySinceNs >= qint64(conn.busyTimeoutMs) * 1000000)
        return 0; // SQLITE_BUSY for the caller
    const int sleepUs = 50 << std::min(attempt, 5);
    if (conn.turn)
        writeturn::waitForRelease(*conn.turn, writeturn::releases(*conn.turn), sleepUs);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    if (writestats::enabled())
        writestats::add(writestats::LockWaitNs, uint64_t(writestats::nowNs() - now));
    return 1;
}

int noteCommit(void*)
{
    writestats::add(writestats::Commits, 1);
    return 0; // the commit goes on
}

// Called once a commit is durable and the write lock released. Setting it
// replaces SQLite's own automatic checkpoint, which it does alike.
int noteCheckpoint(void*, sqlite3* db, const char* database, int frames)
{
    if (frames >= kWalCheckpointPages) {
        const qint64 now = writestats::nowNs();
        sqlite3_wal_checkpoint(db, database);
        writestats::add(writestats::Checkpoints, 1);
        writestats::add(writestats::CheckpointNs, uint64_t(writestats::nowNs() - now));
    }
    return SQLITE_OK;
}

void openSQLite(PooledConnection& conn, int busyTimeoutMs)
{
    const ConnectionTarget& t = conn.target;
    if (const QString why = sqliteFileRefusal(t.path); !why.isEmpty())
        cannotOpen(t, why);
    const QFileInfo info(t.path);
    if (!info.exists())
        cannotOpen(t, QStringLiteral("the file does not exist."));
    if (!info.isFile())
        cannotOpen(t, QStringLiteral("it is not a file."));
    conn.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.name);
    if (!conn.db.isValid())
        cannotOpen(t, QStringLiteral("the SQLite driver of Qt SQL is not installed."));
    // mode=rw: open an existing file only, never create one.
    conn.db.setDatabaseName(QStringLiteral("file:%1?mode=rw")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(t.path, "/"))));
    conn.db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!conn.db.open()) {
        const QSqlError e = conn.db.lastError();
        cannotOpen(t, e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
    }
    const QVariant handle = conn.db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0 || !(conn.sqlite = *static_cast<sqlite3* const*>(handle.constData())))
        cannotOpen(t, QStringLiteral("the SQLite driver of Qt SQL gives no handle to the database."));
    // Taken before the file is looked at: a change in between is seen.
    conn.fileFolder = home::folderOf(t.path);
    conn.folderChanges = home::folderChanges(conn.fileFolder, home::kFileEntryChanges);
    if (!fileIdentity(t.path, conn.fileDevice, conn.fileInode))
        cannotOpen(t, QStringLiteral("the file disappeared while it was opened."));
    conn.busyTimeoutMs = busyTimeoutMs;
    conn.turn = writeturn::forDatabase(t.path);
    sqlite3_busy_handler(conn.sqlite, &waitForLock, &conn);
    if (writestats::enabled()) {
        sqlite3_commit_hook(conn.sqlite, &noteCommit, nullptr);
        sqlite3_wal_hook(conn.sqlite, &noteCheckpoint, nullptr);
    } else {
        sqlite3_wal_autocheckpoint(conn.sqlite, kWalCheckpointPages);
    }
    runSetup(conn, QStringLiteral("PRAGMA foreign_keys = ON"));
    // A batch's savepoints keep their undo pages in memory rather than in a
    // temporary file; the database file and its log are as durable as before.
    runSetup(conn, QStringLiteral("PRAGMA temp_store = MEMORY"));
    QSqlQuery mode(conn.db);
    if (mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next()
        && mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        mode.finish();
        runSetup(conn, QStringLiteral("PRAGMA journal_mode = WAL"));
    }
}

// Dates are stored as the gateway's local time, and the procedures take
// "now" from the server: the session must run in the gateway's zone, not
// in whatever zone the database server was set up with.
void useLocalTimeZone(PooledConnection& conn)
{
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    QSqlQuery q(conn.db);
    q.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
    q.addBindValue(zone);
    if (!q.exec())
        qWarning("The database session keeps the server's time zone: the local zone %s is unknown to it (%s).",
                 qPrintable(zone), qPrintable(q.lastError().text()));
}

void openPostgres(PooledConnection& conn, int busyTimeoutMs)
{
    const ConnectionTarget& t = conn.target;
    conn.db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn.name);
    if (!conn.db.isValid())
        cannotOpen(t, QStringLiteral("the PostgreSQL driver of Qt SQL is not installed."));
    conn.db.setHostName(t.host);
    conn.db.setPort(t.port);
    conn.db.setDatabaseName(t.database);
    conn.db.setUserName(t.user);
    conn.db.setPassword(t.password);
    conn.db.setConnectOptions(t.postgresConnectOptions());
    if (!conn.db.open()) {
        const QSqlError e = conn.db.lastError();
        cannotOpen(t, e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
    }
    // A lock held elsewhere fails the call after the busy time-out, as on SQLite.
    runSetup(conn, QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs));
    // A server that hangs while the session stays open ends the statement.
    runSetup(conn, QStringLiteral("SET statement_timeout = %1").arg(kPostgresStatementTimeoutMs));
    useLocalTimeZone(conn);
}

// Whether a kept PostgreSQL session can take the next statement. An idle
// session has nothing to read: when its socket is readable the server has
// ended it (or sent something unasked), so it is opened anew rather than
// trusted with a statement whose fate would be unknown.
bool postgresSessionUsable(const PooledConnection& conn)
{
    PGconn* session = postgresSession(conn);
    if (!session || PQstatus(session) != CONNECTION_OK || PQtransactionStatus(session) != PQTRANS_IDLE)
        return false;
    pollfd socket{PQsocket(session), POLLIN, 0};
    if (socket.fd < 0)
        return false;
    int ready;
    do {
        ready = ::poll(&socket, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

bool stillUsable(PooledConnection& conn)
{
    return conn.target.kind == ConnectionTarget::Kind::PostgreSQL ? postgresSessionUsable(conn)
                                                                   : stillTheSameFile(conn);
}

} // namespace

namespace {

// Whether the two lead to the same kept connection: as equal cache keys, but
// without making them.
bool sameKey(const ConnectionTarget& a, const ConnectionTarget& b)
{
    // Targets are mostly copies of one another, whose texts share their data.
    const auto same = [](const QString& x, const QString& y) {
        return x.size() == y.size() && (x.constData() == y.constData() || x == y);
    };
    if (a.kind != b.kind)
        return false;
    if (a.kind == ConnectionTarget::Kind::SQLite)
        return same(a.path, b.path);
    return a.port == b.port && a.connectTimeout == b.connectTimeout && same(a.host, b.host)
           && same(a.database, b.database) && same(a.user, b.user) && same(a.password, b.password);
}

// The kept connection when it can be used as it is, or null when it must be
// opened anew.
PooledConnection* reusable(PooledConnection& conn, const ConnectionTarget& target)
{
    if (conn.batchLost)
        throw ComError(error::GenericFailure, target.sourceName(),
                       QStringLiteral("The connection to the %1 was lost during a batch; nothing of the batch "
                                      "was kept.")
                           .arg(target.describe()));
    // The batch's own open transaction is no reason to open anew.
    if (!conn.inBatch && !stillUsable(conn))
        return nullptr;
    // Opened before the hold was taken: it reaches the held database as well.
    if (holdAwaitsConnection())
        noteConnectionOpened(target);
    return &conn;
}

} // namespace

PooledConnection& acquire(const ConnectionTarget& target, int busyTimeoutMs, bool& reused)
{
    if (PooledConnection* last = pool.last; last && sameKey(last->target, target)) {
        if (reusable(*last, target)) {
            reused = true;
            return *last;
        }
    }
    const QString key = target.cacheKey();
    if (auto it = pool.connections.find(key); it != pool.connections.end()) {
        if (PooledConnection* conn = reusable(*it->second, target)) {
            reused = true;
            pool.last = conn;
            return *conn;
        }
        Pool::release(*it->second);
        pool.erase(it);
    }
    reused = false;
    auto conn = std::make_unique<PooledConnection>();
    conn->target = target;
    conn->name = uniqueConnectionName(QStringLiteral("tessel-data"));
    try {
        if (target.kind == ConnectionTarget::Kind::SQLite)
            openSQLite(*conn, busyTimeoutMs);
        else
            openPostgres(*conn, busyTimeoutMs);
    } catch (...) {
        Pool::release(*conn);
        throw;
    }
    noteConnectionOpened(target);
    PooledConnection& ref = *conn;
    pool.connections.emplace(key, std::move(conn));
    pool.last = &ref;
    return ref;
}

PGconn* postgresSession(const PooledConnection& conn)
{
    const QVariant handle = conn.db.driver() ? conn.db.driver()->handle() : QVariant();
    // The PostgreSQL driver hands out its libpq session (PGconn, a struct pg_conn).
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

void settle(PooledConnection& conn)
{
    if (conn.target.kind != ConnectionTarget::Kind::PostgreSQL)
        return;
    // Qt reads a statement's results but leaves the end of the exchange
    // unread until the next statement; read it now, so that the idle check
    // above sees the session as it is.
    if (PGconn* session = postgresSession(conn))
        while (PGresult* rest = PQgetResult(session))
            PQclear(rest);
}

PooledConnection* find(const ConnectionTarget& target)
{
    if (PooledConnection* last = pool.last; last && sameKey(last->target, target))
        return last;
    const auto it = pool.connections.find(target.cacheKey());
    return it == pool.connections.end() ? nullptr : it->second.get();
}

void discard(const ConnectionTarget& target)
{
    const auto it = pool.connections.find(target.cacheKey());
    if (it == pool.connections.end())
        return;
    Pool::release(*it->second);
    if (it->second->inBatch) {
        it->second->batchLost = true;
        return;
    }
    pool.erase(it);
}

void endBatch(const ConnectionTarget& target)
{
    PooledConnection* conn = find(target);
    if (!conn)
        return;
    conn->inBatch = false;
    conn->deferred.clear();
    conn->writesAhead = false;
    conn->batchFlushLater = false;
    conn->batchBegun = false;
    conn->aheadFailed = false;
    conn->retiredStatements.clear();
    if (conn->batchLost)
        if (const auto it = pool.connections.find(target.cacheKey()); it != pool.connections.end())
            pool.erase(it);
}

void closeAll() { pool.clear(); }

// Qt SQL keeps connection names process-wide, while a plug-in that links
// this code has a counter of its own: the counter's address tells the copies
// apart, and a name some other code took already is skipped.
QString uniqueConnectionName(const QString& prefix)
{
    static QAtomicInteger<quint64> counter;
    const auto copy = reinterpret_cast<quintptr>(&counter);
    QString name;
    do {
        name = QStringLiteral("%1-%2-%3").arg(prefix).arg(copy, 0, 16).arg(counter.fetchAndAddRelaxed(1));
    } while (QSqlDatabase::contains(name));
    return name;
}

} // namespace tessel::connectionpool
