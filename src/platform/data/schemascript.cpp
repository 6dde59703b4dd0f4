/*
 * Runs database scripts batch by batch on SQLite or PostgreSQL and reports what tables a database
 * already holds. A connection text is resolved to a target whose kind picks the route: SQLite work
 * goes straight to the SQLite library, PostgreSQL work through a short-lived Qt SQL session that
 * is opened, used and removed within one call. Both routes split the script the same way and stop
 * at the first batch that fails, with a ComError. No state is kept between calls, and each handle
 * or session is closed before its ComError leaves.
 */
#include "platform/data/schemascript.h"

#include "platform/data/connectionpool.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqlerrors.h"
#include "platform/data/sqltext.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <optional>
#include <sqlite3.h>

namespace tessel {

namespace {

// The batch index counts from 0 and the message from 1, so index 0 is reported as "Batch 1". The
// finished text goes through scrubPassword because both the target's description and the
// database's own message end up in it.
[[noreturn]] void batchFailed(qint32 number, const ConnectionTarget& target, qsizetype batch, const QString& why)
{
    throw ComError(number, target.sourceName(),
                   scrubPassword(QStringLiteral("Batch %1 of the script failed on the %2: %3")
                                     .arg(batch + 1)
                                     .arg(target.describe(), why),
                                 target));
}

// Opens no transaction of its own around the batches: what earlier batches committed stays when a
// later one fails, so a caller that wants all or nothing must clean up, as createSQLiteDatabase
// does.
void runOnSQLite(const ConnectionTarget& target, const QString& script)
{
    if (const QString why = sqliteFileRefusal(target.path); !why.isEmpty())
        throw ComError(error::GenericFailure, target.sourceName(),
                       QStringLiteral("Cannot open the %1: %2").arg(target.describe(), why));
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here instead of a new, empty database.
    const int rc = sqlite3_open_v2(QFile::encodeName(target.path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        // SQLite usually hands out a handle even when opening fails, and it must be closed. The
        // message belongs to that handle, so it is copied first; closing a null handle does
        // nothing.
        sqlite3_close(db);
        throw ComError(error::GenericFailure, target.sourceName(),
                       QStringLiteral("Cannot open the %1: %2").arg(target.describe(), why));
    }
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    // The setting holds for this connection only and has no effect inside a transaction, so it
    // goes before the first batch, which may begin one.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    const QStringList batches = sqltext::splitScriptBatches(script);
    for (qsizetype i = 0; i < batches.size(); ++i) {
        char* message = nullptr;
        const int result = sqlite3_exec(db, batches[i].toUtf8().constData(), nullptr, nullptr, &message);
        if (result != SQLITE_OK) {
            const QString why = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(result));
            sqlite3_free(message);
            // An extended result code carries its primary code in the low byte: 787 (a foreign key
            // failure) & 0xFF is 19, SQLITE_CONSTRAINT, and so becomes IntegrityViolation.
            const int primary = result & 0xFF;
            // Closed here because batchFailed does not return. Closing also rolls back a
            // transaction that the script left open.
            sqlite3_close(db);
            batchFailed(primary == SQLITE_CONSTRAINT ? error::IntegrityViolation
                        : primary == SQLITE_ERROR    ? dataerror::CommandError
                                                     : error::GenericFailure,
                        target, i, why);
        }
    }
    sqlite3_close(db);
}

// Runs WORK on a session of the PostgreSQL database; a ComError it throws,
// or the failure to open the session, comes out once the session is closed.
void withPostgres(const ConnectionTarget& target, const std::function<void(QSqlDatabase& db)>& work)
{
    // Qt keeps connections by name, and adding one under a name in use replaces it, hence a name
    // of its own for each session.
    const QString name = connectionpool::uniqueConnectionName(QStringLiteral("tessel-script"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(target.host);
        db.setPort(target.port);
        db.setDatabaseName(target.database);
        db.setUserName(target.user);
        db.setPassword(target.password);
        db.setConnectOptions(target.postgresConnectOptions());
        // Holds the error until the session is closed and its name removed. Only a ComError takes
        // this path, so the work must report its failures as one.
        std::optional<ComError> failure;
        if (!db.open()) {
            const QSqlError e = db.lastError();
            failure = ComError(error::GenericFailure, target.sourceName(),
                               scrubPassword(QStringLiteral("Cannot open the %1: %2")
                                                 .arg(target.describe(),
                                                      e.databaseText().isEmpty() ? e.driverText() : e.databaseText()),
                                             target));
        } else {
            try {
                work(db);
            } catch (const ComError& e) {
                failure = e;
            }
            db.close();
        }
        // Qt expects no QSqlDatabase object to refer to a connection when it is removed, so this
        // handle is emptied first. Queries made by the work must be gone by then too.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        if (failure)
            throw *failure;
    }
}

// Leaves transactions to the caller: ensurePostgresSchema wraps this in one, runOnPostgres does
// not. The mapped error keeps its number and source; only its description gains the batch's
// number, counted from 1.
void runBatches(QSqlDatabase& db, const ConnectionTarget& target, const QString& script)
{
    const QStringList batches = sqltext::splitScriptBatches(script);
    for (qsizetype i = 0; i < batches.size(); ++i) {
        QSqlQuery q(db);
        if (!q.exec(batches[i])) {
            const MappedError mapped = mapSqlError(target, q.lastError(), batches[i]);
            throw ComError(mapped.error.number(), mapped.error.source(),
                           QStringLiteral("Batch %1 of the script failed: %2").arg(i + 1).arg(mapped.error.description()));
        }
    }
}

void runOnPostgres(const ConnectionTarget& target, const QString& script)
{
    withPostgres(target, [&](QSqlDatabase& db) { runBatches(db, target, script); });
}

// What a PostgreSQL database holds in its current schema.
const QString kHasVersionTable = QStringLiteral("SELECT to_regclass('version') IS NOT NULL");
// This view lists views as well as tables, so a schema holding nothing but a view does not count
// as empty.
const QString kTableCount =
    QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()");

// The one value of a query that must succeed.
QVariant scalar(QSqlDatabase& db, const ConnectionTarget& target, const QString& sql)
{
    QSqlQuery q(db);
    // A query that runs but gives no row fails as well, so callers can rely on having a value.
    if (!q.exec(sql) || !q.next())
        throw ComError(error::GenericFailure, target.sourceName(),
                       QStringLiteral("Cannot look at the tables of the %1: %2")
                           .arg(target.describe(), q.lastError().text()));
    return q.value(0);
}

} // namespace

void runSchemaScript(const QString& connectionText, const QString& script)
{
    const ConnectionTarget target = resolveConnection(connectionText);
    if (target.kind == ConnectionTarget::Kind::SQLite) {
        if (!QFile::exists(target.path))
            throw ComError(error::GenericFailure, target.sourceName(),
                           QStringLiteral("Cannot open the %1: the file does not exist.").arg(target.describe()));
        runOnSQLite(target, script);
    } else {
        runOnPostgres(target, script);
    }
}

// The ":/" prefix is Qt's resource system: "sqlite" and "create.sql" give
// ":/db/sqlite/create.sql". Whether such a resource exists is not checked here.
QString builtInSchemaScript(const QString& engine, const QString& name)
{
    return QStringLiteral(":/db/%1/%2").arg(engine, name);
}

void createSQLiteDatabase(const QString& path, const QString& script)
{
    ConnectionTarget target;
    target.kind = ConnectionTarget::Kind::SQLite;
    target.path = path;
    // Refused before anything is made there.
    if (const QString why = sqliteFileRefusal(path); !why.isEmpty())
        throw ComError(error::GenericFailure, target.sourceName(),
                       QStringLiteral("Cannot create the %1: %2").arg(target.describe(), why));
    // NewOnly: never take over a file that is there already.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ComError(error::GenericFailure, target.sourceName(),
                       QStringLiteral("Cannot create the %1: %2").arg(target.describe(), file.errorString()));
    // Leaves a file of zero bytes, which SQLite takes as an empty database. It has to exist by
    // now, since runOnSQLite opens without creating.
    file.close();
    try {
        runOnSQLite(target, script);
    } catch (...) {
        // The empty suffix is the database itself, the others are the files SQLite may keep beside
        // it. runOnSQLite has closed its handle before throwing, so none is still held open by
        // this call.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
        throw;
    }
}

// Expects a connection text that resolves to PostgreSQL; the kind is not checked. Looking and
// creating both happen under one advisory lock, so the answer cannot go stale between them through
// another caller of this function.
SchemaState ensurePostgresSchema(const QString& connectionText, const QString& script)
{
    const ConnectionTarget target = resolveConnection(connectionText);
    SchemaState state = SchemaState::Present;
    withPostgres(target, [&](QSqlDatabase& db) {
        // Programs preparing at the same time create it once: the second
        // finds it made.
        scalar(db, target, QStringLiteral("SELECT pg_advisory_lock(7270021)"));
        try {
            if (!scalar(db, target, kHasVersionTable).toBool()) {
                // Provisional: it stands when tables are found, and gives way to Created only
                // after the commit has succeeded.
                state = SchemaState::Foreign;
                if (scalar(db, target, kTableCount).toLongLong() == 0) {
                    // One transaction: a failure leaves the database empty, not half made.
                    if (!db.transaction())
                        throw ComError(error::GenericFailure, target.sourceName(),
                                       QStringLiteral("Cannot begin a transaction on the %1.").arg(target.describe()));
                    try {
                        runBatches(db, target, script);
                    } catch (...) {
                        // Must come before the unlock in the outer handler: PostgreSQL refuses
                        // further statements in a failed transaction until it is rolled back.
                        db.rollback();
                        throw;
                    }
                    if (!db.commit())
                        throw ComError(error::GenericFailure, target.sourceName(),
                                       QStringLiteral("Cannot commit the schema on the %1: %2")
                                           .arg(target.describe(), db.lastError().text()));
                    state = SchemaState::Created;
                }
            }
        } catch (...) {
            // The lock belongs to the session, not the transaction, so the rollback does not free
            // it. The result is ignored because the session's end frees it anyway.
            QSqlQuery(db).exec(QStringLiteral("SELECT pg_advisory_unlock(7270021)"));
            throw;
        }
        QSqlQuery(db).exec(QStringLiteral("SELECT pg_advisory_unlock(7270021)"));
    });
    return state;
}

SchemaFound findSchema(const QString& connectionText)
{
    const ConnectionTarget target = resolveConnection(connectionText);
    qint64 tables = 0;
    bool version = false;
    if (target.kind == ConnectionTarget::Kind::SQLite) {
        // A reader through a second name would see another log's worth.
        if (const QString why = sqliteFileRefusal(target.path); !why.isEmpty())
            throw ComError(error::GenericFailure, target.sourceName(),
                           QStringLiteral("Cannot open the %1: %2").arg(target.describe(), why));
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(target.path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* query = nullptr;
        // The order matters: each step runs only if the one before it succeeded. After an early
        // failure the statement is still null, which sqlite3_finalize accepts.
        if (rc != SQLITE_OK
            || sqlite3_prepare_v2(db,
                                  "SELECT count(*), sum(lower(name) = 'version') FROM sqlite_master WHERE type = 'table'",
                                  -1, &query, nullptr) != SQLITE_OK
            || sqlite3_step(query) != SQLITE_ROW) {
            const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
            sqlite3_finalize(query);
            sqlite3_close(db);
            throw ComError(error::GenericFailure, target.sourceName(),
                           QStringLiteral("Cannot look at the tables of the %1: %2").arg(target.describe(), why));
        }
        tables = sqlite3_column_int64(query, 0);
        // With no tables the sum is NULL, which reads as 0. Tables Version and Item give a count
        // of 2 and a sum of 1.
        version = sqlite3_column_int64(query, 1) > 0;
        sqlite3_finalize(query);
        sqlite3_close(db);
    } else {
        withPostgres(target, [&](QSqlDatabase& db) {
            version = scalar(db, target, kHasVersionTable).toBool();
            tables = scalar(db, target, kTableCount).toLongLong();
        });
    }
    // The version table decides first, whatever else is there; without it, 0 tables give NoTables
    // and 3 give OtherTables.
    return version ? SchemaFound::Schema : tables == 0 ? SchemaFound::NoTables : SchemaFound::OtherTables;
}

} // namespace tessel
