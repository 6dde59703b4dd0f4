/*
 * Runs the wizard's steps on a database file through one SQLite handle, opened on first use and
 * kept for later batches. Dropping and creating work on the file itself, so both close the handle
 * first. open() prepares each new handle and execute() turns SQLite's result codes into a
 * StepResult. Batches run inside a transaction unless they begin with a statement that cannot, and
 * a failed one is rolled back before the next.
 */
#include "foundry/sqlitesession.h"

#include "platform/data/connectiontarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

namespace tessel::foundry {

namespace {

StepFailure::Kind kindOf(int code)
{
    // The low byte is the primary code; extended codes add detail above it. SQLITE_IOERR_READ is
    // 266, and 266 & 0xFF is 10, SQLITE_IOERR. The codes listed concern the file, disk or memory
    // rather than one statement.
    switch (code & 0xFF) {
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CORRUPT:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
        return StepFailure::Kind::General;
    default:
        return StepFailure::Kind::Statement;
    }
}

// SQLite refuses to change some settings (the journal mode among them)
// inside a transaction, so such batches run as they stand.
bool needsNoTransaction(const QString& sql)
{
    static const QRegularExpression leading(QStringLiteral(R"(^(\s|--[^\n]*\n)*(PRAGMA|VACUUM)\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return leading.match(sql).hasMatch();
}

} // namespace

SQLiteSession::SQLiteSession(QString path) : path_(std::move(path)) {}

SQLiteSession::~SQLiteSession() { close(); }

void SQLiteSession::close()
{
    // Closing a null handle does nothing, so this may be called at any time.
    sqlite3_close(db_);
    db_ = nullptr;
}

StepResult SQLiteSession::open(bool create)
{
    // An open handle is reused whatever the create argument says; callers that need a fresh one
    // call close() first.
    if (db_)
        return {};
    if (!create && !QFileInfo::exists(path_))
        return StepFailure{StepFailure::Kind::General, QStringLiteral("The database file %1 does not exist.")
                                                           .arg(QDir::toNativeSeparators(path_))};
    // As in the data layer: a link planted at a database file of the home
    // would have the wizard write wherever it points.
    if (const QString linked = sqliteFileRefusal(path_); !linked.isEmpty())
        return StepFailure{StepFailure::Kind::General, linked};
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the message, so it
        // is read first, and it must still be closed; null means it could not be allocated.
        const QString why = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        close();
        return StepFailure{StepFailure::Kind::General, QStringLiteral("Cannot open %1: %2")
                                                           .arg(QDir::toNativeSeparators(path_), why)};
    }
    // Waits up to 5000 ms for another program's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    // SQLite keeps this setting per connection, so it is needed on each new handle. It has no
    // effect inside a transaction and so comes before any batch.
    return execute("PRAGMA foreign_keys = ON");
}

// Runs all statements in the text in order and stops at the first that fails.
StepResult SQLiteSession::execute(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return {};
    // SQLite may give no message, for instance when memory runs out; the general text for the code
    // then stands in. A message it does give must be released with sqlite3_free.
    const QString why = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(message);
    return StepFailure{kindOf(rc), why};
}

StepResult SQLiteSession::checkConnection()
{
    const QFileInfo file(path_);
    if (path_.trimmed().isEmpty())
        return StepFailure{StepFailure::Kind::General, QStringLiteral("No database file was given.")};
    // The folder is tested, not the file: a missing file is reported by checkDatabase(), through
    // open().
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return StepFailure{StepFailure::Kind::General, QStringLiteral("The folder %1 does not exist.")
                                                           .arg(QDir::toNativeSeparators(folder.filePath()))};
    if (!folder.isWritable())
        return StepFailure{StepFailure::Kind::General, QStringLiteral("The folder %1 cannot be written.")
                                                           .arg(QDir::toNativeSeparators(folder.filePath()))};
    return {};
}

StepResult SQLiteSession::exists(bool& present)
{
    present = QFileInfo::exists(path_);
    return {};
}

StepResult SQLiteSession::dropDatabase()
{
    // Windows does not remove an open file, and a handle kept past this point would still refer to
    // the removed database.
    close();
    if (!QFileInfo::exists(path_))
        return StepFailure{StepFailure::Kind::NotPresent, QString()};
    // The empty suffix is the database file itself, then come its side files, such as "a.db-wal"
    // for "a.db". One left behind could be taken as belonging to a new database of the same name.
    // If the main file cannot be removed, createDatabase() finds it and fails in turn.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile file(path_ + QLatin1String(suffix));
        if (file.exists() && !file.remove())
            return StepFailure{StepFailure::Kind::Statement, QStringLiteral("Cannot remove %1: %2")
                                                                 .arg(QDir::toNativeSeparators(file.fileName()),
                                                                      file.errorString())};
    }
    return {};
}

StepResult SQLiteSession::createDatabase()
{
    close();
    if (QFileInfo::exists(path_))
        return StepFailure{StepFailure::Kind::Statement, QStringLiteral("The database file %1 exists already.")
                                                             .arg(QDir::toNativeSeparators(path_))};
    // Owner-only from its first byte, as every file of the home; an empty
    // file is an empty database.
    QFile file(path_);
    // NewOnly makes this fail if a file has appeared since the check above, so an existing file is
    // not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return StepFailure{StepFailure::Kind::General, QStringLiteral("Cannot create %1: %2")
                                                           .arg(QDir::toNativeSeparators(path_), file.errorString())};
    file.close();
    StepResult failed = open(true);
    if (failed)
        QFile::remove(path_); // only the empty file made above
    return failed;
}

StepResult SQLiteSession::checkDatabase()
{
    if (StepResult failed = open(false))
        return failed;
    // Opening alone does not read the content. This query makes SQLite read the schema, so a file
    // that is no database fails here with SQLITE_NOTADB, which counts as General.
    return execute("SELECT count(*) FROM sqlite_master");
}

StepResult SQLiteSession::runBatch(const QString& sql)
{
    if (StepResult failed = open(false))
        return failed;
    const QByteArray text = sql.toUtf8();
    if (needsNoTransaction(sql))
        return execute(text.constData());
    // IMMEDIATE takes the write lock at the start, so another writer is met here, before any
    // statement of the batch has run.
    if (StepResult failed = execute("BEGIN IMMEDIATE"))
        return failed;
    if (StepResult failed = execute(text.constData())) {
        // Autocommit is off while a transaction is open. Some errors, such as a full disk, can
        // make SQLite roll back by itself, and a second ROLLBACK would then fail.
        if (!sqlite3_get_autocommit(db_))
            execute("ROLLBACK");
        return failed;
    }
    // A commit can fail with the transaction still open, for example when a deferred foreign key
    // is violated, so it needs the same rollback.
    if (StepResult failed = execute("COMMIT")) {
        if (!sqlite3_get_autocommit(db_))
            execute("ROLLBACK");
        return failed;
    }
    return {};
}

} // namespace tessel::foundry
