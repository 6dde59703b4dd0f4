#include "platform/data/sqldataaccess.h"

#include "platform/data/adotypes.h"
#include "platform/data/connectionpool.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/dataerrors.h"
#include "platform/data/postgresexchange.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/sqlerrors.h"
#include "platform/data/sqltext.h"
#include "platform/data/valueconversion.h"
#include "platform/data/writestats.h"
#include "platform/data/writeturn.h"
#include "platform/home/folderchanges.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringEncoder>
#include <QTime>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <sqlite3.h>

namespace tessel {

namespace {

// One statement ready to run: positional text and its values, or a text
// taken whole from a parameter (EXECUTE IMMEDIATE).
struct SqlDataAccessOutcome {
    RecordSetPtr rows;
    qint32 affected = 0;
};

struct PlannedStatement {
    QString sql;
    QVariantList values;
    bool dynamic = false;
    // The catalogue's statement it was made from (kept for the program's
    // life), or null: a key to its prepared form cheaper than its text.
    const void* compiled = nullptr;
};

bool isReadOnlyKeyword(const QString& keyword)
{
    return keyword == QLatin1String("SELECT") || keyword == QLatin1String("VALUES");
}

QVariant normalisedValue(const QVariant& v)
{
    // Dates come back as text in the system's format on every back-end.
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        return v;
    }
}

QVariant fieldValue(const QSqlQuery& q, int column)
{
    return q.isNull(column) ? QVariant() : normalisedValue(q.value(column));
}

// The statement behind a query on the SQLite driver, or null.
sqlite3_stmt* sqliteStatement(const QSqlQuery& q)
{
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

// Takes the columns of a SQLite statement's current row, typed as the driver
// types them (integers as numbers, reals at full precision as text). A text
// equal to the one above it in its column shares that string: queue rows
// repeat most of their texts (direction, source, coding), and a shared
// string costs no allocation. Given the statement's kept texts, the row
// above may be the last one of its previous run.
class SqliteRowReader {
public:
    explicit SqliteRowReader(int width, std::vector<SqliteText>* keptTexts = nullptr)
        : previous_(keptTexts ? *keptTexts : own_)
    {
        previous_.resize(size_t(width));
    }

    QVariant value(sqlite3_stmt* stmt, int column)
    {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
        case SQLITE_BLOB: {
            const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            return QByteArray(data, sqlite3_column_bytes(stmt, column));
        }
        default:
            return text(stmt, column);
        }
    }

private:
    QVariant text(sqlite3_stmt* stmt, int column)
    {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const size_t size = size_t(sqlite3_column_bytes(stmt, column));
        SqliteText& previous = previous_[size_t(column)];
        // Compared byte for byte with the text's own bytes: no decoding.
        const bool same = previous.taken && previous.utf8.size() == size
                          && (size == 0 || std::memcmp(previous.utf8.data(), text, size) == 0);
        if (!same) {
            previous.utf8.assign(text ? text : "", size);
            previous.text = QString::fromUtf8(QUtf8StringView(text, qsizetype(size)));
            previous.taken = true;
        }
        return QVariant(previous.text);
    }

    std::vector<SqliteText> own_;
    std::vector<SqliteText>& previous_; // the column's last text
};

// Reads the rows after the first one (which the driver has already taken)
// straight from the SQLite statement: the driver's own path converts every
// text to UTF-16 inside the library and copies each row through its cache.
bool readSqliteRows(sqlite3_stmt* stmt, int width, QVariantList& values, QSqlError& error)
{
    SqliteRowReader reader(width);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < width; ++i)
            values.append(reader.value(stmt, i));
    }
    if (rc == SQLITE_DONE)
        return true;
    error = QSqlError(QStringLiteral("Unable to fetch row"),
                      QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt))), QSqlError::ConnectionError,
                      QString::number(sqlite3_extended_errcode(sqlite3_db_handle(stmt))));
    return false;
}

// The columns of a SQLite statement's rows, named as the driver names them
// (double quotes removed); those of the statement's last rows when the names
// are the same.
std::shared_ptr<const RecordSetColumns> sqliteColumns(sqlite3_stmt* stmt, PreparedStatement* shape)
{
    // A statement's columns change only when SQLite prepares it again.
    const int reprepared = shape ? sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0) : -1;
    if (shape && shape->columns && shape->sqliteReprepared == reprepared)
        return shape->columns;
    const int width = sqlite3_column_count(stmt);
    if (shape && shape->columns && shape->rawColumnNames.size() == size_t(width)) {
        bool same = true;
        for (int i = 0; i < width && same; ++i) {
            const char* name = sqlite3_column_name(stmt, i);
            same = name && shape->rawColumnNames[size_t(i)] == name;
        }
        if (same) {
            shape->sqliteReprepared = reprepared;
            return shape->columns;
        }
    }
    QStringList names;
    std::vector<std::string> raw;
    names.reserve(width);
    raw.reserve(size_t(width));
    for (int i = 0; i < width; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        raw.emplace_back(name ? name : "");
        names.append(QString::fromUtf8(raw.back().data(), qsizetype(raw.back().size())).remove(u'"'));
    }
    auto columns = std::make_shared<const RecordSetColumns>(std::move(names));
    if (shape) {
        shape->rawColumnNames = std::move(raw);
        shape->columns = columns;
        shape->sqliteReprepared = reprepared;
    }
    return columns;
}

std::shared_ptr<const RecordSetColumns> queryColumns(const QSqlQuery& q, ConnectionTarget::Kind kind,
                                                     PreparedStatement* shape)
{
    const QSqlRecord record = q.record();
    QStringList names;
    names.reserve(record.count());
    for (int i = 0; i < record.count(); ++i) {
        // PostgreSQL folds unquoted names to lower case; give them back as
        // the scripts spell them, as SQLite does.
        const QString name = record.fieldName(i);
        names.append(kind == ConnectionTarget::Kind::PostgreSQL ? canonicalIdentifier(name) : name);
    }
    if (shape && shape->columns && shape->columns->names() == names)
        return shape->columns;
    auto columns = std::make_shared<const RecordSetColumns>(std::move(names));
    if (shape)
        shape->columns = columns;
    return columns;
}

// The rows of an executed SELECT as a record set; fills `error` when reading
// them fails part way. `shape` (null for a text run once) keeps the columns
// for the statement's next rows.
RecordSetPtr materialise(QSqlQuery& q, ConnectionTarget::Kind kind, PreparedStatement* shape, QSqlError& error)
{
    sqlite3_stmt* stmt = kind == ConnectionTarget::Kind::SQLite ? sqliteStatement(q) : nullptr;
    std::shared_ptr<const RecordSetColumns> columns = stmt ? sqliteColumns(stmt, shape) : queryColumns(q, kind, shape);
    const int width = int(columns->names().size());
    QVariantList values = RecordSet::ReusableValues();
    if (stmt) {
        if (q.next()) {
            for (int i = 0; i < width; ++i)
                values.append(fieldValue(q, i));
            if (!readSqliteRows(stmt, width, values, error))
                return nullptr;
        }
    } else {
        if (q.size() > 0)
            values.reserve(qsizetype(q.size()) * width);
        while (q.next()) {
            for (int i = 0; i < width; ++i)
                values.append(fieldValue(q, i));
        }
    }
    return std::make_shared<RecordSet>(RecordSet::RowMajor{}, std::move(columns), std::move(values));
}

PreparedStatement* preparedSqlite(PooledConnection& conn, const QString& sql, QSqlError& error);
QSqlError sqliteError(sqlite3* db, const QString& what);

// The write figures: how long a transaction held the write lock.
// The write figures: how long a transaction held the write lock and how
// long its commit took.
void noteWriteLock(PooledConnection& conn, const QString& statement, bool ok, int64_t startNs)
{
    const int64_t now = writestats::nowNs();
    const bool commit = statement == QLatin1String("COMMIT");
    if (statement.startsWith(QLatin1String("BEGIN IMMEDIATE"))) {
        if (ok)
            conn.writeSinceNs = now;
    } else if (conn.writeSinceNs && (commit || statement == QLatin1String("ROLLBACK"))) {
        writestats::add(writestats::HeldNs, uint64_t(now - conn.writeSinceNs));
        conn.writeSinceNs = 0;
    }
    if (commit && ok)
        writestats::add(writestats::CommitNs, uint64_t(now - startNs));
}

// Runs a transaction-control statement (no values, no rows). On SQLite the
// few texts (BEGIN, SAVEPOINT, RELEASE, COMMIT) are prepared once per
// connection: a batch runs two of them around every call.
bool runControl(PooledConnection& conn, const QString& statement, QSqlError& error)
{
    if (conn.target.kind == ConnectionTarget::Kind::PostgreSQL)
        return postgres::runControl(conn, statement.toLatin1(), error);
    if (conn.sqlite) {
        PreparedStatement* prepared = preparedSqlite(conn, statement, error);
        if (!prepared)
            return false;
        const int64_t startNs = writestats::enabled() ? writestats::nowNs() : 0;
        // A transaction begun without the lock took it with its first write.
        if (!conn.holdsWriteLock && sqlite3_txn_state(conn.sqlite, nullptr) == SQLITE_TXN_WRITE)
            conn.holdsWriteLock = true;
        const int rc = sqlite3_step(prepared->sqlite);
        const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
        if (!ok)
            error = sqliteError(conn.sqlite, QStringLiteral("Unable to fetch row"));
        sqlite3_reset(prepared->sqlite);
        if (startNs)
            noteWriteLock(conn, statement, ok, startNs);
        if (statement.startsWith(QLatin1String("BEGIN IMMEDIATE"))) {
            conn.holdsWriteLock = ok;
        } else if (conn.holdsWriteLock && sqlite3_get_autocommit(conn.sqlite)) {
            // The transaction ended (COMMIT, ROLLBACK): the next writer may go.
            conn.holdsWriteLock = false;
            if (conn.turn)
                writeturn::released(*conn.turn);
        }
        return ok;
    }
    QSqlQuery q(conn.db);
    if (q.exec(statement))
        return true;
    error = q.lastError();
    return false;
}

// A writer takes SQLite's write lock up front, so it waits for the busy
// time-out instead of failing when it upgrades a read lock.
QString beginStatement(const PooledConnection& conn, bool readOnly)
{
    return conn.target.kind == ConnectionTarget::Kind::SQLite && !readOnly ? QStringLiteral("BEGIN IMMEDIATE")
                                                                           : QStringLiteral("BEGIN");
}

// SQLite: makes the connection's next commit flush to disk (FULL) or not
// (NORMAL: in the shared log's order, the next commit that flushes carries
// it). The level cannot change inside a transaction: this runs just before
// one begins, a PRAGMA only when the level differs from the last one set.
// SQLite applies the level when it compiles the PRAGMA, so it is not kept
// prepared as the transaction statements are.
bool setFlushLevel(PooledConnection& conn, bool later, QSqlError& error)
{
    if (!conn.sqlite || conn.flushLater == later)
        return true;
    char* message = nullptr;
    if (sqlite3_exec(conn.sqlite, later ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL", nullptr,
                     nullptr, &message)
        != SQLITE_OK) {
        error = QSqlError(QStringLiteral("Unable to set the flush level"),
                          QString::fromUtf8(message ? message : sqlite3_errmsg(conn.sqlite)),
                          QSqlError::StatementError, QString::number(sqlite3_extended_errcode(conn.sqlite)));
        sqlite3_free(message);
        return false;
    }
    conn.flushLater = later;
    return true;
}

const QString kFlushLevelText = QStringLiteral("PRAGMA synchronous");

class Transaction {
public:
    Transaction(PooledConnection& conn, bool readOnly) : conn_(conn), begin_(beginStatement(conn, readOnly)) {}
    ~Transaction()
    {
        if (active_)
            rollback();
    }
    bool begin(QSqlError& error) { return active_ = runControl(conn_, begin_, error); }
    bool commit(QSqlError& error)
    {
        if (!runControl(conn_, QStringLiteral("COMMIT"), error))
            return false;
        active_ = false;
        return true;
    }
    void rollback()
    {
        active_ = false;
        QSqlError ignored; // the failure being reported matters more
        runControl(conn_, QStringLiteral("ROLLBACK"), ignored);
    }
    // Committed by other means (with the statements, in one exchange).
    void ended() { active_ = false; }
    const QString& beginText() const { return begin_; }

private:
    PooledConnection& conn_;
    QString begin_;
    bool active_ = false;
};

// SQLite names no table when a foreign key fails. Run the statement again
// with the check deferred, inside a savepoint that is always rolled back,
// and ask which rows break it: a write to the child table names the
// parent, a change of the parent names the child.
QString sqliteForeignKeyTable(PooledConnection& conn, const std::function<bool()>& runAgain,
                              const QString& statement)
{
    QSqlQuery q(conn.db);
    if (!q.exec(QStringLiteral("SAVEPOINT tessel_fk_check")))
        return {};
    QString child, parent;
    if (q.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON")) && runAgain()) {
        if (q.exec(QStringLiteral("PRAGMA foreign_key_check")) && q.next()) {
            child = q.value(0).toString();
            parent = q.value(2).toString();
        }
        q.finish();
    }
    q.exec(QStringLiteral("ROLLBACK TO tessel_fk_check"));
    q.exec(QStringLiteral("RELEASE tessel_fk_check"));
    q.exec(QStringLiteral("PRAGMA defer_foreign_keys = OFF"));
    if (child.isEmpty())
        return {};
    return child.compare(sqltext::targetTable(statement), Qt::CaseInsensitive) == 0 ? parent : child;
}

QSqlError sqliteError(sqlite3* db, const QString& what)
{
    return QSqlError(what, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                     QString::number(sqlite3_extended_errcode(db)));
}

// The UTF-8 form of a call's texts, made by Qt's encoder (which takes plain
// ASCII many characters at a time) rather than by SQLite's, which converts a
// UTF-16 text character by character into a block of its own for every bind.
// The texts stay put until the statement is reset: the space for all of
// them is taken before the first is written. Each ends with a NUL, so that
// SQLite need not copy it to add one when a statement reads it as text.
class SqliteTextSpace {
public:
    explicit SqliteTextSpace(const QVariantList& values)
    {
        qsizetype needed = 0;
        for (const QVariant& v : values)
            if (v.metaType().id() == QMetaType::QString)
                needed += encoder_.requiredSpace(static_cast<const QString*>(v.constData())->size()) + 1;
        space_.resize(needed);
        end_ = space_.data();
    }

    // The text's bytes, written after the ones before it and followed by a NUL.
    std::string_view encode(const QString& text)
    {
        char* start = end_;
        end_ = encoder_.appendToBuffer(end_, text);
        const std::string_view bytes(start, size_t(end_ - start));
        *end_++ = '\0';
        return bytes;
    }

private:
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QVarLengthArray<char, 2048> space_;
    char* end_ = nullptr;
};

// Binds a value as Qt SQL's SQLite driver does: Null (also a null text) as
// NULL, numbers as numbers, bytes as a blob, anything else as its text.
int bindSqlite(sqlite3_stmt* stmt, int index, const QVariant& v, SqliteTextSpace& texts)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.metaType().id()) {
    case QMetaType::QString: {
        const QString& text = *static_cast<const QString*>(v.constData());
        if (text.isNull())
            return sqlite3_bind_null(stmt, index);
        // The bytes outlive the statement's run; the bindings are cleared after it.
        const std::string_view utf8 = texts.encode(text);
        // SQLite takes a text as ended by its NUL only when it measures the
        // text itself; one that holds a NUL (U+0000) goes with its length.
        const bool whole = std::memchr(utf8.data(), 0, utf8.size()) == nullptr;
        return sqlite3_bind_text(stmt, index, utf8.data(), whole ? -1 : int(utf8.size()), SQLITE_STATIC);
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(v.constData());
        if (bytes.isNull())
            return sqlite3_bind_null(stmt, index);
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }
    default: {
        const QString text = v.toString();
        return sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    }
}

// The statement's text prepared on the SQLite connection, once.
PreparedStatement* preparedSqlite(PooledConnection& conn, const QString& sql, QSqlError& error)
{
    auto it = conn.prepared.find(sql);
    if (it != conn.prepared.end())
        return it->second.get();
    auto prepared = std::make_unique<PreparedStatement>();
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(conn.sqlite, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &prepared->sqlite, nullptr)
            != SQLITE_OK
        || !prepared->sqlite) {
        error = sqliteError(conn.sqlite, QStringLiteral("Unable to execute statement"));
        return nullptr;
    }
    return conn.prepared.emplace(sql, std::move(prepared)).first->second.get();
}

// The planned statement prepared on the SQLite connection, once; one of the
// catalogue is found by its address instead of by hashing its text.
PreparedStatement* preparedSqlite(PooledConnection& conn, const PlannedStatement& st, QSqlError& error)
{
    if (!st.compiled)
        return preparedSqlite(conn, st.sql, error);
    if (const auto it = conn.sqliteByStatement.find(st.compiled); it != conn.sqliteByStatement.end())
        return it->second;
    PreparedStatement* prepared = preparedSqlite(conn, st.sql, error);
    if (prepared)
        conn.sqliteByStatement.emplace(st.compiled, prepared);
    return prepared;
}

// Runs a prepared statement straight on the SQLite library; as execute().
bool executeSqlite(PooledConnection& conn, const PlannedStatement& st, bool keepRows, SqlDataAccessOutcome& outcome,
                   QSqlError& error, QString& table)
{
    PreparedStatement* prepared = preparedSqlite(conn, st, error);
    if (!prepared)
        return false;
    sqlite3_stmt* stmt = prepared->sqlite;
    SqliteTextSpace texts(st.values);
    // Reset after the run: a statement left stepping holds its transaction open.
    struct Finish {
        sqlite3_stmt* stmt;
        ~Finish()
        {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } finish{stmt};
    for (qsizetype i = 0; i < st.values.size(); ++i) {
        if (bindSqlite(stmt, int(i + 1), st.values[i], texts) != SQLITE_OK) {
            error = sqliteError(conn.sqlite, QStringLiteral("Unable to bind parameters"));
            return false;
        }
    }
    const int width = sqlite3_column_count(stmt);
    const bool collect = keepRows && width > 0;
    std::shared_ptr<const RecordSetColumns> columns;
    QVariantList values;
    int rc = sqlite3_step(stmt);
    if (collect && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
        columns = sqliteColumns(stmt, prepared);
        values = RecordSet::ReusableValues();
        // As many values as the statement gave last time (most give one
        // row), up to a bound: the block is taken once, not grown value by
        // value, and one large scan does not make every later call's large.
        constexpr qsizetype kReservedValues = 1024;
        const qsizetype expected =
            std::clamp<qsizetype>(prepared->lastValueCount, width, std::max<qsizetype>(width, kReservedValues));
        if (values.capacity() < expected)
            values.reserve(expected);
        SqliteRowReader reader(width, &prepared->keptTexts);
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt))
            for (int i = 0; i < width; ++i)
                values.append(reader.value(stmt, i));
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = sqliteError(conn.sqlite, QStringLiteral("Unable to fetch row"));
        if (isSQLiteForeignKeyFailure(conn.target, error))
            table = sqliteForeignKeyTable(
                conn,
                [stmt] {
                    sqlite3_reset(stmt);
                    int again;
                    while ((again = sqlite3_step(stmt)) == SQLITE_ROW) {
                    }
                    sqlite3_reset(stmt);
                    return again == SQLITE_DONE;
                },
                st.sql);
        return false;
    }
    if (collect)
        prepared->lastValueCount = values.size();
    if (keepRows)
        outcome.rows = collect ? std::make_shared<RecordSet>(RecordSet::RowMajor{}, std::move(columns), std::move(values))
                               : std::make_shared<RecordSet>();
    outcome.affected = width > 0 ? 0 : sqlite3_changes(conn.sqlite);
    return true;
}

// Runs one planned statement on SQLite; on the last one (`keepRows`) the
// rows become the outcome's record set. On failure fills `error`, and
// `table` where the failure's table must be found apart.
bool execute(PooledConnection& conn, const PlannedStatement& st, bool keepRows, SqlDataAccessOutcome& outcome,
             QSqlError& error, QString& table)
{
    if (!st.dynamic)
        return executeSqlite(conn, st, keepRows, outcome, error, table);
    // A text run once: through Qt SQL.
    QSqlQuery query(conn.db);
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.exec(st.sql)) {
        error = query.lastError();
        if (isSQLiteForeignKeyFailure(conn.target, error))
            table = sqliteForeignKeyTable(
                conn,
                [&query] {
                    const bool ok = query.exec();
                    query.finish();
                    return ok;
                },
                st.sql);
        query.finish();
        return false;
    }
    if (keepRows) {
        outcome.rows = query.isSelect() ? materialise(query, conn.target.kind, nullptr, error)
                                        : std::make_shared<RecordSet>();
        if (!outcome.rows) {
            query.finish();
            return false;
        }
    }
    outcome.affected = query.isSelect() ? 0 : query.numRowsAffected();
    query.finish();
    return true;
}

} // namespace

SqlDataAccess::SqlDataAccess(SqlDataAccessOptions options) : options_(options) {}

void SqlDataAccess::CloseCachedConnections() { connectionpool::closeAll(); }

void SqlDataAccess::CheckDriversAvailable()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw ComError(error::CannotCreateObject, dataerror::sourceLayer(),
                       QStringLiteral("The SQLite driver of Qt SQL is not installed."));
}

namespace {

// Parameter names differ mostly in length or at an end: told apart without
// a call into the string comparison.
inline bool sameName(const QString& a, const QString& b)
{
    const qsizetype size = a.size();
    if (size != b.size())
        return false;
    if (size == 0)
        return true;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    return x[0] == y[0] && x[size - 1] == y[size - 1] && (x == y || a == b);
}

// A procedure's statements with their parameter names found once: the
// catalogue is fixed for the life of the program.
struct CompiledStatement {
    std::optional<QString> dynamicParameter;
    sqltext::PositionalStatement positional;
    bool readOnly = false;
    // For each positional name, where its value stood among the last call's
    // values: callers give a procedure its parameters in the same order call
    // after call, so one comparison finds it.
    std::shared_ptr<std::atomic<quint8>[]> hints;
};
using CompiledProcedure = QList<CompiledStatement>;

std::shared_ptr<const CompiledProcedure> sharedCompiledProcedure(const QString& name, ConnectionTarget::Kind kind);

// The procedures this thread ran last, found again without the shared
// table's lock and hash: a program runs a handful of procedures over and over.
std::shared_ptr<const CompiledProcedure> compiledProcedure(const QString& name, ConnectionTarget::Kind kind)
{
    struct Recent {
        QString name;
        ConnectionTarget::Kind kind;
        std::shared_ptr<const CompiledProcedure> procedure;
    };
    constexpr size_t kRecent = 16;
    thread_local std::vector<Recent> recent;
    thread_local size_t next = 0;
    for (const Recent& r : recent)
        if (r.kind == kind && sameName(r.name, name))
            return r.procedure;
    std::shared_ptr<const CompiledProcedure> procedure = sharedCompiledProcedure(name, kind);
    if (procedure) {
        // A copy of its own: the name may be a literal of a plug-in that is
        // unloaded later.
        Recent entry{QString(name.constData(), name.size()), kind, procedure};
        if (recent.size() < kRecent)
            recent.push_back(std::move(entry));
        else
            recent[next++ % kRecent] = std::move(entry);
    }
    return procedure;
}

std::shared_ptr<const CompiledProcedure> sharedCompiledProcedure(const QString& name, ConnectionTarget::Kind kind)
{
    static QMutex mutex;
    // One table per back-end: a key of kind and name would be made anew on every call.
    static QHash<QString, std::shared_ptr<const CompiledProcedure>> compiledByKind[2];
    QHash<QString, std::shared_ptr<const CompiledProcedure>>& compiled =
        compiledByKind[kind == ConnectionTarget::Kind::PostgreSQL ? 1 : 0];
    {
        QMutexLocker lock(&mutex);
        if (const auto it = compiled.constFind(name); it != compiled.constEnd())
            return *it;
    }
    const std::optional<QStringList> statements = procedureStatements(name, kind);
    if (!statements)
        return nullptr; // unknown names are not kept: callers may pass anything
    auto procedure = std::make_shared<CompiledProcedure>();
    for (const QString& statement : *statements) {
        CompiledStatement c;
        c.dynamicParameter = sqltext::dynamicStatementParameter(statement);
        if (!c.dynamicParameter) {
            c.positional = sqltext::toPositional(statement);
            c.readOnly = isReadOnlyKeyword(sqltext::leadingKeyword(c.positional.sql));
            c.hints.reset(new std::atomic<quint8>[size_t(c.positional.names.size())]());
        }
        procedure->append(std::move(c));
    }
    QMutexLocker lock(&mutex);
    // The first one made stays: its statements' addresses are keys of
    // prepared statements (PlannedStatement::compiled).
    if (const auto it = compiled.constFind(name); it != compiled.constEnd())
        return *it;
    // A copy of its own: the name may be a literal of a plug-in that is
    // unloaded later.
    compiled.insert(QString(name.constData(), name.size()), procedure);
    return procedure;
}

// The configured database's target while a batch on it is open on this
// thread: the batch's calls go to its connection whatever the settings say
// meanwhile, so they are not looked at again for every call.
thread_local const ConnectionTarget* configuredBatchTarget = nullptr;

ConnectionTarget resolveForCall(const QString& connectionString)
{
    if (connectionString.isEmpty() && configuredBatchTarget)
        return *configuredBatchTarget;
    return resolveConnection(connectionString);
}

// Adds a call's statements to a PostgreSQL exchange; the last one's rows are
// kept when the caller wants them.
void addPlan(postgres::Exchange& exchange, const QList<PlannedStatement>& plan, bool wantRows)
{
    for (qsizetype s = 0; s < plan.size(); ++s) {
        const bool keepRows = s == plan.size() - 1 && wantRows;
        if (plan[s].dynamic)
            exchange.statementOnce(plan[s].sql, keepRows);
        else
            exchange.statement(plan[s].sql, plan[s].values, keepRows);
    }
}

SqlDataAccessOutcome outcomeOf(const postgres::Exchange& exchange)
{
    SqlDataAccessOutcome outcome;
    outcome.rows = exchange.rows();
    outcome.affected = exchange.affected();
    return outcome;
}

const QByteArray kCallSavepoint = QByteArrayLiteral("SAVEPOINT tessel_call");
const QByteArray kCallRollback = QByteArrayLiteral("ROLLBACK TO SAVEPOINT tessel_call");
const QByteArray kCallRelease = QByteArrayLiteral("RELEASE SAVEPOINT tessel_call");

// A call made ready to run: its database and its statements with their
// values, converted before the database is touched.
struct CallPlan {
    ConnectionTarget target;
    QList<PlannedStatement> statements;
    bool readOnly = true;
};

CallPlan planCall(const QString& procedureName, const QString& connectionString, qint32 commandType,
                  const SPParameters& params)
{
    if (commandType != ado::CmdStoredProc)
        throw ComError(dataerror::InvalidArgument, dataerror::sourceLayer(),
                       QStringLiteral("Only stored procedures (command type 4) can be run; the command type "
                                      "was %1.")
                           .arg(commandType));

    // The settings' folder and the database's are asked about once each.
    const home::FolderChangeScope changes;
    const ConnectionTarget target = resolveForCall(connectionString);
    const QString source = target.sourceName();

    const std::shared_ptr<const CompiledProcedure> procedure = compiledProcedure(procedureName, target.kind);
    if (!procedure || procedure->isEmpty())
        throw ComError(dataerror::CommandError, source,
                       QStringLiteral("Could not find stored procedure '%1'.").arg(procedureName));

    // Convert every value before touching the database.
    // A procedure takes a few values: looked up in order, without a hash.
    struct NamedValue {
        const QString* name;
        QVariant value;
    };
    QVarLengthArray<NamedValue, 24> values;
    auto findIndex = [&values](const QString& name) -> qsizetype {
        for (qsizetype i = 0; i < values.size(); ++i)
            if (sameName(*values[i].name, name))
                return i;
        return -1;
    };
    auto findValue = [&](const QString& name) -> const QVariant* {
        const qsizetype i = findIndex(name);
        return i < 0 ? nullptr : &values[i].value;
    };
    for (const SPParameter& p : params) {
        QVariant v = toBindValue(p, source);
        // PostgreSQL text cannot hold U+0000, and its driver would cut the
        // statement there: refuse the value rather than store part of it.
        if (target.kind == ConnectionTarget::Kind::PostgreSQL && v.metaType().id() == QMetaType::QString &&
            v.toString().contains(QChar(0)))
            throw ComError(dataerror::ConversionFailed, source,
                           QStringLiteral("The value of parameter '%1' holds a NUL character (U+0000), which "
                                          "PostgreSQL cannot store.")
                               .arg(p.name));
        if (!findValue(p.name))
            values.append(NamedValue{&p.name, std::move(v)});
    }
    auto valueOf = [&](const QString& name) -> const QVariant& {
        const QVariant* found = findValue(name);
        if (!found)
            throw ComError(dataerror::ParameterMissing, source,
                           QStringLiteral("Procedure '%1' expects parameter '%2', which was not supplied.")
                               .arg(procedureName, name));
        return *found;
    };

    QList<PlannedStatement> plan;
    plan.reserve(procedure->size());
    bool readOnly = true;
    for (const CompiledStatement& statement : *procedure) {
        PlannedStatement planned;
        if (statement.dynamicParameter) {
            planned.sql = valueOf(*statement.dynamicParameter).toString().trimmed();
            planned.dynamic = true;
            if (planned.sql.isEmpty() || !sqltext::isSingleStatement(planned.sql))
                throw ComError(dataerror::CommandError, source,
                               QStringLiteral("Procedure '%1' runs exactly one statement; the text given holds %2.")
                                   .arg(procedureName, planned.sql.isEmpty() ? QStringLiteral("none")
                                                                             : QStringLiteral("more than one")));
            readOnly = readOnly && isReadOnlyKeyword(sqltext::leadingKeyword(planned.sql));
        } else {
            planned.sql = statement.positional.sql;
            planned.compiled = &statement;
            const QStringList& names = statement.positional.names;
            planned.values.reserve(names.size());
            for (qsizetype n = 0; n < names.size(); ++n) {
                std::atomic<quint8>& hint = statement.hints[size_t(n)];
                const qsizetype at = hint.load(std::memory_order_relaxed);
                if (at < values.size() && sameName(*values[at].name, names[n])) {
                    planned.values.append(values[at].value);
                    continue;
                }
                const QVariant& value = valueOf(names[n]);
                if (const qsizetype found = findIndex(names[n]); found >= 0 && found <= 0xff)
                    hint.store(quint8(found), std::memory_order_relaxed);
                planned.values.append(value);
            }
            readOnly = readOnly && statement.readOnly;
        }
        plan.append(std::move(planned));
    }
    return CallPlan{target, std::move(plan), readOnly};
}

// What a batch's calls and its commit are told once a write it sent ahead
// has failed.
ComError aheadFailure(const ConnectionTarget& target)
{
    return ComError(error::GenericFailure, target.sourceName(),
                    QStringLiteral("Work sent ahead in this batch did not hold, so nothing of the batch is kept."));
}

const QByteArray kCommitWithoutFlush = QByteArrayLiteral("SET LOCAL synchronous_commit TO OFF");

// Begins a batch's transaction; false with the failure and the text that
// failed. On SQLite the flush level goes first (it cannot change inside the
// transaction); on PostgreSQL it goes with the BEGIN and ends with the
// transaction.
bool beginBatch(PooledConnection& conn, bool flushLater, QSqlError& error, QString& failedText,
                bool lockAtFirstWrite = false)
{
    failedText = lockAtFirstWrite ? QStringLiteral("BEGIN") : beginStatement(conn, false);
    if (conn.target.kind == ConnectionTarget::Kind::PostgreSQL && flushLater) {
        postgres::Exchange exchange(conn);
        exchange.control(failedText.toLatin1());
        exchange.control(kCommitWithoutFlush);
        const qsizetype failed = exchange.run(error);
        if (failed < 0)
            return true;
        failedText = exchange.commandText(failed);
        if (failed > 0) {
            QSqlError ignored; // the failure being reported matters more
            runControl(conn, QStringLiteral("ROLLBACK"), ignored);
        }
        return false;
    }
    if (!setFlushLevel(conn, flushLater, error)) {
        failedText = kFlushLevelText;
        return false;
    }
    return runControl(conn, failedText, error);
}

// SQLite, a batch that sends its writes ahead: its transaction begins with
// the first call that must reach the database, so that the write lock is
// held for the writes and the commit, not for the work between them. Begins
// it if need be, then runs the writes that wait, in order. False when one
// fails: the batch is spoiled. Throws when the transaction cannot begin.
bool runWritesAhead(PooledConnection& conn, const ConnectionTarget& target)
{
    if (!conn.batchBegun) {
        QSqlError error;
        QString failedText;
        if (!beginBatch(conn, conn.batchFlushLater, error, failedText)) {
            MappedError mapped = mapSqlError(target, error, failedText);
            if (mapped.connectionBroken)
                connectionpool::discard(target);
            throw mapped.error;
        }
        conn.batchBegun = true;
    }
    std::vector<DeferredCommand> waiting = std::exchange(conn.deferred, {});
    SqlDataAccessOutcome unused;
    QSqlError error;
    QString table;
    for (DeferredCommand& command : waiting) {
        const PlannedStatement statement{std::move(command.sql), std::move(command.values), false, command.compiled};
        if (!execute(conn, statement, false, unused, error, table)) {
            conn.aheadFailed = true;
            return false;
        }
    }
    // The list's block serves the batch's next writes.
    waiting.clear();
    if (conn.deferred.empty())
        conn.deferred.swap(waiting);
    return true;
}

SqlDataAccessOutcome runProcedure(const SqlDataAccessOptions& options, const QString& procedureName,
                                  const QString& connectionString, qint32 commandType, const SPParameters& params,
                                  bool wantRows)
{
    const home::FolderChangeScope changes;
    const CallPlan call = planCall(procedureName, connectionString, commandType, params);
    const ConnectionTarget& target = call.target;
    const QList<PlannedStatement>& plan = call.statements;
    const bool readOnly = call.readOnly;

    bool reused = false;
    PooledConnection* conn = &connectionpool::acquire(target, options.busyTimeoutMs, reused);
    auto fail = [&](const QSqlError& e, const QString& statement, const QString& table = QString()) {
        MappedError mapped = mapSqlError(target, e, statement, table);
        if (mapped.connectionBroken)
            connectionpool::discard(target);
        throw mapped.error;
    };

    const bool postgres = target.kind == ConnectionTarget::Kind::PostgreSQL;
    SqlDataAccessOutcome outcome;
    if (conn->inBatch && conn->aheadFailed)
        throw aheadFailure(target);
    if (conn->inBatch && !readOnly)
        ++conn->batchChanges;
    // A read before the batch's first write runs alone; any other call
    // needs the writes that wait.
    if (conn->inBatch && !postgres && conn->writesAhead && (conn->batchBegun || !readOnly || !conn->deferred.empty())
        && !runWritesAhead(*conn, target))
        throw aheadFailure(target);
    if (conn->inBatch && postgres) {
        // As below, in one exchange with the server, behind the scope marks
        // that waited for it.
        postgres::Exchange exchange(*conn);
        exchange.addDeferred();
        const qsizetype savepoint = exchange.control(kCallSavepoint);
        addPlan(exchange, plan, wantRows);
        const qsizetype release = exchange.control(kCallRelease);
        QSqlError error;
        const qsizetype failed = exchange.run(error);
        if (failed < 0)
            return outcomeOf(exchange);
        if (failed > savepoint && failed < release && !error.nativeErrorCode().isEmpty()) {
            postgres::Exchange undo(*conn);
            undo.control(kCallRollback);
            undo.control(kCallRelease);
            QSqlError ignored; // the failure being reported matters more
            undo.run(ignored);
        }
        fail(error, exchange.commandText(failed));
    }
    // SQLite undoes a statement that fails by itself and keeps the
    // transaction: a call of one statement, or one that only reads, needs no
    // savepoint of its own (two statements fewer while the write lock is held).
    if (conn->inBatch && conn->batchBegun && (readOnly || (plan.size() == 1 && !plan.front().dynamic))) {
        QSqlError error;
        for (qsizetype s = 0; s < plan.size(); ++s) {
            QString table;
            if (!execute(*conn, plan[s], s == plan.size() - 1 && wantRows, outcome, error, table))
                fail(error, plan[s].sql, table);
        }
        return outcome;
    }
    if (conn->inBatch && conn->batchBegun) {
        // Inside a batch: a savepoint, so that a failure (which on PostgreSQL
        // spoils the whole transaction) undoes this call alone.
        QSqlError error;
        if (!runControl(*conn, QStringLiteral("SAVEPOINT tessel_call"), error))
            fail(error, QStringLiteral("SAVEPOINT"));
        for (qsizetype s = 0; s < plan.size(); ++s) {
            QString table;
            if (!execute(*conn, plan[s], s == plan.size() - 1 && wantRows, outcome, error, table)) {
                QSqlError ignored;
                runControl(*conn, QStringLiteral("ROLLBACK TO SAVEPOINT tessel_call"), ignored);
                runControl(*conn, QStringLiteral("RELEASE SAVEPOINT tessel_call"), ignored);
                fail(error, plan[s].sql, table);
            }
        }
        if (!runControl(*conn, QStringLiteral("RELEASE SAVEPOINT tessel_call"), error))
            fail(error, QStringLiteral("RELEASE SAVEPOINT"));
        return outcome;
    }

    // One statement is atomic by itself: it runs without BEGIN and COMMIT,
    // which on PostgreSQL saves two round trips a call.
    if (plan.size() == 1 && postgres) {
        postgres::Exchange exchange(*conn);
        addPlan(exchange, plan, wantRows);
        QSqlError error;
        const qsizetype failed = exchange.run(error);
        if (failed >= 0)
            fail(error, exchange.commandText(failed));
        return outcomeOf(exchange);
    }
    // A write outside a batch flushes at its commit, whatever batch ran before.
    if (!readOnly) {
        QSqlError error;
        if (!setFlushLevel(*conn, false, error))
            fail(error, kFlushLevelText);
    }
    if (plan.size() == 1) {
        QSqlError error;
        QString table;
        const bool done = execute(*conn, plan.front(), wantRows, outcome, error, table);
        // A write on its own took and left the write lock: the next writer may go.
        if (!readOnly && conn->turn)
            writeturn::released(*conn->turn);
        if (!done)
            fail(error, plan.front().sql, table);
        return outcome;
    }

    std::optional<Transaction> tx;
    tx.emplace(*conn, readOnly);
    QSqlError beginError;
    if (!tx->begin(beginError)) {
        MappedError mapped = mapSqlError(target, beginError, tx->beginText());
        if (!(reused && mapped.connectionBroken)) {
            tx.reset();
            fail(beginError, QStringLiteral("BEGIN"));
        }
        // A kept connection that the server dropped after the check: open it anew once.
        tx.reset();
        connectionpool::discard(target);
        conn = &connectionpool::acquire(target, options.busyTimeoutMs, reused);
        tx.emplace(*conn, readOnly); // a new connection flushes at every commit
        if (!tx->begin(beginError)) {
            tx.reset();
            fail(beginError, QStringLiteral("BEGIN"));
        }
    }

    if (postgres) {
        // The statements and the commit in one exchange.
        postgres::Exchange exchange(*conn);
        addPlan(exchange, plan, wantRows);
        exchange.control(QByteArrayLiteral("COMMIT"), "COMMIT");
        QSqlError error;
        const qsizetype failed = exchange.run(error);
        if (failed >= 0) {
            tx.reset();
            fail(error, exchange.commandText(failed));
        }
        tx->ended();
        return outcomeOf(exchange);
    }

    for (qsizetype s = 0; s < plan.size(); ++s) {
        QSqlError error;
        QString table;
        if (!execute(*conn, plan[s], s == plan.size() - 1 && wantRows, outcome, error, table)) {
            tx.reset();
            fail(error, plan[s].sql, table);
        }
    }

    QSqlError commitError;
    if (!tx->commit(commitError)) {
        tx.reset();
        fail(commitError, QStringLiteral("COMMIT"));
    }
    return outcome;
}

} // namespace

DataBatch::DataBatch(const QString& connectionString, SqlDataAccessOptions options, Writes writes, Flush flush)
{
    // The settings' folder and the database's are asked about once each.
    const home::FolderChangeScope changes;
    target_ = resolveConnection(connectionString);
    bool reused = false;
    PooledConnection* conn = &connectionpool::acquire(target_, options.busyTimeoutMs, reused);
    if (conn->inBatch)
        throw ComError(dataerror::CommandError, target_.sourceName(),
                       QStringLiteral("A batch is already open on this connection."));
    // SQLite: a batch that sends its writes ahead begins with its first write.
    const bool beginNow = writes != Writes::Ahead || target_.kind == ConnectionTarget::Kind::PostgreSQL;
    QSqlError error;
    QString failedText;
    const bool lockAtFirstWrite = writes == Writes::AfterReads && target_.kind == ConnectionTarget::Kind::SQLite;
    if (beginNow && !beginBatch(*conn, flush == Flush::Later, error, failedText, lockAtFirstWrite)) {
        MappedError mapped = mapSqlError(target_, error, failedText);
        if (mapped.connectionBroken)
            connectionpool::discard(target_);
        throw mapped.error;
    }
    conn->inBatch = true;
    conn->batchBegun = beginNow;
    conn->batchChangesAtBegin = conn->batchChanges;
    conn->batchFlushLater = flush == Flush::Later;
    conn->writesAhead = writes == Writes::Ahead;
    conn->aheadFailed = false;
    connectionName_ = conn->name;
    open_ = true;
    if (connectionString.isEmpty() && !configuredBatchTarget)
        configuredBatchTarget = &target_;
}

DataBatch::~DataBatch()
{
    if (configuredBatchTarget == &target_)
        configuredBatchTarget = nullptr;
    if (!open_)
        return;
    PooledConnection* conn = connectionpool::find(target_);
    const bool live = conn && conn->name == connectionName_ && !conn->batchLost;
    if (live && conn->batchBegun) {
        QSqlError ignored;
        runControl(*conn, QStringLiteral("ROLLBACK"), ignored); // nothing was promised yet
    }
    connectionpool::endBatch(target_);
}

void DataBatch::Commit()
{
    if (!open_)
        throw ComError(dataerror::CommandError, target_.sourceName(), QStringLiteral("The batch is not open."));
    open_ = false;
    if (configuredBatchTarget == &target_)
        configuredBatchTarget = nullptr;
    PooledConnection* conn = connectionpool::find(target_);
    if (!conn || conn->name != connectionName_ || conn->batchLost) {
        connectionpool::endBatch(target_);
        throw ComError(error::GenericFailure, target_.sourceName(),
                       QStringLiteral("The connection to the %1 was lost during the batch; nothing of it was kept.")
                           .arg(target_.describe()));
    }
    QSqlError error;
    QString failedText = QStringLiteral("COMMIT");
    bool committed;
    if (conn->aheadFailed) {
        committed = false; // nothing more is sent for spoiled work
    } else if (target_.kind == ConnectionTarget::Kind::SQLite && !conn->batchBegun && conn->deferred.empty()) {
        committed = true; // nothing was written
    } else if (target_.kind == ConnectionTarget::Kind::SQLite && conn->writesAhead) {
        try {
            committed = runWritesAhead(*conn, target_) && runControl(*conn, failedText, error);
        } catch (const ComError&) {
            connectionpool::endBatch(target_);
            throw; // the transaction did not begin: nothing was kept
        }
    } else if (target_.kind == ConnectionTarget::Kind::PostgreSQL) {
        // The scope marks that waited go with the commit. A transaction that
        // failed on the server is answered ROLLBACK: no commit.
        postgres::Exchange exchange(*conn);
        exchange.addDeferred();
        exchange.control(QByteArrayLiteral("COMMIT"), "COMMIT");
        const qsizetype failed = exchange.run(error);
        committed = failed < 0;
        if (!committed)
            failedText = exchange.commandText(failed);
    } else {
        committed = runControl(*conn, failedText, error);
    }
    if (committed) {
        writestats::add(writestats::BatchCommits, 1);
        writestats::add(writestats::BatchCalls, conn->batchChanges - conn->batchChangesAtBegin);
    }
    if (!committed && conn->batchBegun) {
        QSqlError ignored;
        runControl(*conn, QStringLiteral("ROLLBACK"), ignored);
    }
    writesAheadFailed_ = conn->aheadFailed;
    connectionpool::endBatch(target_);
    if (writesAheadFailed_)
        throw aheadFailure(target_);
    if (!committed) {
        MappedError mapped = mapSqlError(target_, error, failedText);
        if (mapped.connectionBroken)
            connectionpool::discard(target_);
        throw mapped.error;
    }
}

namespace {

// The batch's connection as the scope found it, or null when it was lost
// or replaced since.
PooledConnection* scopeConnection(const ConnectionTarget& target, const QString& connectionName)
{
    PooledConnection* conn = connectionpool::find(target);
    return conn && conn->name == connectionName && conn->inBatch && !conn->batchLost ? conn : nullptr;
}

const QByteArray kScopeMark = QByteArrayLiteral("SAVEPOINT tessel_scope");
const QByteArray kScopeRollback = QByteArrayLiteral("ROLLBACK TO SAVEPOINT tessel_scope");
const QByteArray kScopeRelease = QByteArrayLiteral("RELEASE SAVEPOINT tessel_scope");
// The same statements as texts, made once: each is also the key of its
// prepared form on SQLite.
const QString kScopeMarkText = QString::fromLatin1(kScopeMark);
const QString kScopeRollbackText = QString::fromLatin1(kScopeRollback);
const QString kScopeReleaseText = QString::fromLatin1(kScopeRelease);

// PostgreSQL: the scope's mark still waits on the connection (nothing ran
// in the scope), so it can be taken back instead of being sent.
bool takeBackScopeMark(PooledConnection& conn)
{
    if (conn.deferred.empty() || !conn.deferred.back().isControl(kScopeMark))
        return false;
    conn.deferred.pop_back();
    return true;
}

} // namespace

// Inside the batch on the configured database, its target without a look at
// the settings.
DataSavepoint::DataSavepoint(const QString& connectionString) : target_(resolveForCall(connectionString))
{
    PooledConnection* conn = connectionpool::find(target_);
    if (!conn || !conn->inBatch || conn->batchLost)
        throw ComError(dataerror::CommandError, target_.sourceName(),
                       QStringLiteral("A savepoint needs an open batch on this connection."));
    QSqlError error;
    const QString& statement = kScopeMarkText;
    if (conn->writesAhead) {
        // No mark at all: the database's work for a savepoint an item would
        // cost more than the rare run again of a batch whose scope is to
        // be undone (and on SQLite a mark would begin the transaction).
        markless_ = true;
        changesAtMark_ = conn->batchChanges;
    } else if (target_.kind == ConnectionTarget::Kind::PostgreSQL) {
        // Sent with the scope's first call (or the batch's commit): a scope
        // per item would otherwise cost two exchanges of its own.
        conn->deferred.push_back({kScopeMark, {}, {}});
    } else if (!runControl(*conn, statement, error)) {
        MappedError mapped = mapSqlError(target_, error, statement);
        if (mapped.connectionBroken)
            connectionpool::discard(target_);
        throw mapped.error;
    }
    connectionName_ = conn->name;
    open_ = true;
}

DataSavepoint::~DataSavepoint()
{
    if (!open_)
        return;
    if (PooledConnection* conn = scopeConnection(target_, connectionName_)) {
        QSqlError ignored; // a batch that cannot undo the scope fails at its commit
        bool undone;
        if (markless_) {
            // What the scope changed cannot be undone alone: the batch keeps
            // nothing and its work is done again.
            if (conn->batchChanges != changesAtMark_)
                conn->aheadFailed = true;
            undone = true;
        } else if (target_.kind == ConnectionTarget::Kind::PostgreSQL) {
            undone = takeBackScopeMark(*conn);
            if (!undone) {
                postgres::Exchange exchange(*conn);
                exchange.addDeferred();
                exchange.control(kScopeRollback);
                exchange.control(kScopeRelease);
                undone = exchange.run(ignored) < 0;
            }
        } else {
            undone = runControl(*conn, kScopeRollbackText, ignored) && runControl(*conn, kScopeReleaseText, ignored);
        }
        // Whatever the scope left must not be committed with the batch.
        if (!undone)
            connectionpool::discard(target_);
    }
}

void DataSavepoint::Release()
{
    if (!open_)
        throw ComError(dataerror::CommandError, target_.sourceName(), QStringLiteral("The savepoint is not open."));
    PooledConnection* conn = scopeConnection(target_, connectionName_);
    if (!conn) {
        open_ = false;
        throw ComError(error::GenericFailure, target_.sourceName(),
                       QStringLiteral("The connection to the %1 was lost during the batch; nothing of it was kept.")
                           .arg(target_.describe()));
    }
    if (markless_) {
        open_ = false;
        return;
    }
    if (target_.kind == ConnectionTarget::Kind::PostgreSQL) {
        // Sent with the batch's next exchange; a release that fails there
        // fails that call, and the batch's commit with it.
        if (!takeBackScopeMark(*conn))
            conn->deferred.push_back({kScopeRelease, {}, {}});
        open_ = false;
        return;
    }
    QSqlError error;
    const QString& statement = kScopeReleaseText;
    if (!runControl(*conn, statement, error)) {
        // Left open, the destructor undoes the scope.
        MappedError mapped = mapSqlError(target_, error, statement);
        if (mapped.connectionBroken) {
            open_ = false;
            connectionpool::discard(target_);
        }
        throw mapped.error;
    }
    open_ = false;
}

namespace {

// PostgreSQL inside a batch: the calls go in as few exchanges as their
// failures allow, each call between its own savepoint and release as a lone
// call would be. A call that fails makes the server skip the rest of the
// exchange; it is undone alone and the calls after it are sent again.
void runPipelined(PooledConnection& connection, const ConnectionTarget& target, std::vector<ProcedureCall>& calls,
                  const std::vector<std::optional<CallPlan>>& plans, size_t first, bool stopAtFailure)
{
    PooledConnection* conn = &connection;
    size_t next = first;
    while (next < calls.size()) {
        postgres::Exchange exchange(*conn);
        const qsizetype marks = exchange.addDeferred();
        struct Span {
            size_t call;
            qsizetype savepoint;
            qsizetype release;
        };
        std::vector<Span> spans;
        size_t end = next;
        for (; end < calls.size() && plans[end]; ++end) {
            const qsizetype savepoint = exchange.control(kCallSavepoint);
            addPlan(exchange, plans[end]->statements, false);
            spans.push_back({end, savepoint, exchange.control(kCallRelease)});
        }
        QSqlError error;
        const qsizetype failed = spans.empty() && marks == 0 ? -1 : exchange.run(error);
        size_t done = end;
        if (failed >= 0) {
            size_t s = 0;
            while (s + 1 < spans.size() && failed > spans[s].release)
                ++s;
            done = spans.empty() ? next : spans[s].call;
            if (!spans.empty() && failed > spans[s].savepoint && failed < spans[s].release
                && !error.nativeErrorCode().isEmpty()) {
                postgres::Exchange undo(*conn);
                undo.control(kCallRollback);
                undo.control(kCallRelease);
                QSqlError ignored; // the failure being reported matters more
                undo.run(ignored);
            }
        }
        for (size_t i = next; i < done; ++i)
            calls[i].ran = true;
        if (failed < 0 && end == calls.size())
            return;
        // The call at `done` failed: on the server, or before it (its values).
        ProcedureCall& call = calls[done];
        call.ran = true;
        if (failed >= 0) {
            MappedError mapped = mapSqlError(target, error, exchange.commandText(failed));
            call.failure = mapped.error;
            if (mapped.connectionBroken) {
                // Nothing more can run in this batch: the rest fail with it.
                connectionpool::discard(target);
                for (size_t i = done + 1; i < calls.size() && !stopAtFailure; ++i) {
                    calls[i].ran = true;
                    calls[i].failure = mapped.error;
                }
                return;
            }
        }
        if (stopAtFailure)
            return;
        next = done + 1;
    }
}

const QByteArray kGroupSavepoint = QByteArrayLiteral("SAVEPOINT tessel_calls");
const QByteArray kGroupRollback = QByteArrayLiteral("ROLLBACK TO SAVEPOINT tessel_calls");
const QByteArray kGroupRelease = QByteArrayLiteral("RELEASE SAVEPOINT tessel_calls");

// The calls first go as one unit, behind one savepoint instead of one each:
// a savepoint apiece is server work that a group where nothing fails does
// not need. True when they all succeeded. When one fails, the unit is
// undone whole and false is given, with nothing marked as run, so that the
// calls run again one by one; when the failure was outside the calls (a
// mark that waited, the unit's own savepoint or release, the connection),
// the first call carries it, as it would have alone.
bool runGrouped(PooledConnection& conn, const ConnectionTarget& target, std::vector<ProcedureCall>& calls,
                const std::vector<std::optional<CallPlan>>& plans)
{
    postgres::Exchange exchange(conn);
    exchange.addDeferred();
    const qsizetype savepoint = exchange.control(kGroupSavepoint);
    for (const std::optional<CallPlan>& plan : plans)
        addPlan(exchange, plan->statements, false);
    const qsizetype release = exchange.control(kGroupRelease);
    QSqlError error;
    const qsizetype failed = exchange.run(error);
    if (failed < 0) {
        for (ProcedureCall& call : calls)
            call.ran = true;
        return true;
    }
    if (failed > savepoint && failed < release && !error.nativeErrorCode().isEmpty()) {
        postgres::Exchange undo(conn);
        undo.control(kGroupRollback);
        undo.control(kGroupRelease);
        QSqlError ignored; // the calls run again and report their own failures
        undo.run(ignored);
        return false;
    }
    MappedError mapped = mapSqlError(target, error, exchange.commandText(failed));
    calls.front().ran = true;
    calls.front().failure = mapped.error;
    if (mapped.connectionBroken) {
        connectionpool::discard(target);
        for (ProcedureCall& call : calls) {
            call.ran = true;
            call.failure = mapped.error;
        }
    }
    return false;
}

// Groups that leave in one exchange: enough to spare the round trips, few
// enough that the server's answers never fill the socket while it waits.
constexpr size_t kGroupsPerExchange = 64;

qsizetype statementCount(const std::vector<CallPlan>& plans)
{
    qsizetype count = 0;
    for (const CallPlan& plan : plans)
        count += plan.statements.size();
    return count;
}

// The plans of a group's calls, or none when a call's values fail: such a
// group runs alone, where that call fails as it would.
std::optional<std::vector<CallPlan>> planGroup(const QString& connectionString, const std::vector<ProcedureCall>& group)
{
    std::vector<CallPlan> plans;
    plans.reserve(group.size());
    try {
        for (const ProcedureCall& call : group)
            plans.push_back(planCall(call.procedureName, connectionString, ado::CmdStoredProc, call.params));
    } catch (const ComError&) {
        return std::nullopt;
    }
    return plans;
}

// Writes sent ahead leave in exchanges of about this many commands, without
// waiting for their answers: the server works on one while the caller makes
// the next.
constexpr size_t kCommandsSentAhead = 64;

// A batch that sends its writes ahead: the calls' statements wait on the
// connection and the calls are taken as run and succeeded. False, with
// nothing queued, when a call's values fail or a statement must be sent
// whole: the calls then run as in any batch, where such a call fails alone.
bool queueAhead(PooledConnection& conn, const ConnectionTarget& target, const QString& connectionString,
                const std::vector<ProcedureCall*>& calls)
{
    std::vector<CallPlan> plans;
    plans.reserve(calls.size());
    try {
        for (const ProcedureCall* call : calls)
            plans.push_back(planCall(call->procedureName, connectionString, ado::CmdStoredProc, call->params));
    } catch (const ComError&) {
        return false;
    }
    for (const CallPlan& plan : plans)
        for (const PlannedStatement& statement : plan.statements)
            if (statement.dynamic)
                return false;
    for (CallPlan& plan : plans)
        for (PlannedStatement& statement : plan.statements)
            conn.deferred.push_back(
                {QByteArray(), std::move(statement.sql), std::move(statement.values), statement.compiled});
    for (ProcedureCall* call : calls)
        call->ran = true;
    if (target.kind == ConnectionTarget::Kind::PostgreSQL && conn.deferred.size() >= kCommandsSentAhead) {
        // A session that cannot take them is not to be trusted: the batch is
        // lost with it.
        QSqlError error;
        if (!postgres::sendAhead(conn, error))
            connectionpool::discard(target);
    }
    return true;
}

// The thread's connection to the target while a batch is open on it, where
// the calls of a group can go together: on PostgreSQL any batch, on SQLite
// one that sends its writes ahead. Null otherwise.
PooledConnection* batchConnection(const ConnectionTarget& target)
{
    PooledConnection* conn = connectionpool::find(target);
    if (!conn || !conn->inBatch || conn->batchLost)
        return nullptr;
    return target.kind == ConnectionTarget::Kind::PostgreSQL || conn->writesAhead ? conn : nullptr;
}

// A batch whose write sent ahead failed: the first `count` calls fail at
// once, as its commit will.
void failAhead(const ConnectionTarget& target, std::vector<ProcedureCall>& calls, size_t count)
{
    for (size_t i = 0; i < count && i < calls.size(); ++i) {
        calls[i].ran = true;
        calls[i].failure = aheadFailure(target);
    }
}

} // namespace

size_t SqlDataAccess::ExecuteSPGroups(const QString& connectionString, std::vector<std::vector<ProcedureCall>>& groups)
{
    const home::FolderChangeScope changes;
    const ConnectionTarget target = resolveForCall(connectionString);
    constexpr size_t kNone = size_t(-1);
    size_t next = 0;
    // A group known to fail in its calls: the groups before it go together,
    // it runs alone.
    size_t failing = kNone;
    while (next < groups.size()) {
        PooledConnection* conn = batchConnection(target);
        if (!conn) {
            // One by one, as the base runs them (SQLite has no round trips to spare).
            for (; next < groups.size(); ++next) {
                ExecuteSPs(connectionString, groups[next], true);
                if (!allSucceeded(groups[next]))
                    return next;
            }
            return next;
        }
        std::vector<ProcedureCall*> calls;
        for (size_t g = next; g < groups.size(); ++g)
            for (ProcedureCall& call : groups[g])
                calls.push_back(&call);
        conn->batchChanges += calls.size();
        if (conn->writesAhead && conn->aheadFailed) {
            failAhead(target, groups[next], groups[next].size());
            return next;
        }
        if (conn->writesAhead && queueAhead(*conn, target, connectionString, calls))
            return groups.size();
        if (target.kind == ConnectionTarget::Kind::SQLite) {
            // A call that cannot wait: one by one, as the base runs them.
            conn->batchChanges -= calls.size(); // counted again by each call
            for (; next < groups.size(); ++next) {
                ExecuteSPs(connectionString, groups[next], true);
                if (!allSucceeded(groups[next]))
                    return next;
            }
            return next;
        }
        // Planned first: the scope marks that wait go with the first exchange
        // that is sent.
        std::vector<std::vector<CallPlan>> chunk;
        size_t end = next;
        for (; end < groups.size() && end != failing && end - next < kGroupsPerExchange; ++end) {
            std::optional<std::vector<CallPlan>> plans = planGroup(connectionString, groups[end]);
            if (!plans)
                break;
            chunk.push_back(std::move(*plans));
        }
        if (chunk.empty()) {
            // Alone: it fails in its calls, or its values fail, where the
            // failing call reports it.
            if (next == failing)
                failing = kNone;
            ExecuteSPs(connectionString, groups[next], true);
            if (!allSucceeded(groups[next]))
                return next;
            ++next;
            continue;
        }
        // The groups go as one unit behind one savepoint, not one each: a
        // savepoint apiece is server work (a subtransaction) that groups where
        // nothing fails do not need. A scope whose mark still waits holds
        // nothing yet: its mark serves as the unit's savepoint.
        const bool onScopeMark = !conn->deferred.empty() && conn->deferred.back().isControl(kScopeMark);
        postgres::Exchange exchange(*conn);
        const qsizetype marks = exchange.addDeferred();
        if (!onScopeMark)
            exchange.control(kGroupSavepoint);
        struct Span {
            qsizetype first; // the group's first statement
            qsizetype last;  // and its last
        };
        std::vector<Span> spans;
        qsizetype at = marks + (onScopeMark ? 0 : 1);
        for (const std::vector<CallPlan>& plans : chunk) {
            for (const CallPlan& plan : plans)
                addPlan(exchange, plan.statements, false);
            const qsizetype count = statementCount(plans);
            spans.push_back({at, at + count - 1});
            at += count;
        }
        if (!onScopeMark)
            exchange.control(kGroupRelease);
        QSqlError error;
        const qsizetype failed = exchange.run(error);
        if (failed < 0) {
            for (size_t g = next; g < end; ++g)
                for (ProcedureCall& call : groups[g])
                    call.ran = true;
            next = end;
            continue;
        }
        size_t s = 0;
        while (s < spans.size() && failed > spans[s].last)
            ++s;
        if (s < spans.size() && failed >= spans[s].first && !error.nativeErrorCode().isEmpty()) {
            // Failed in a group's calls: the unit is undone whole, the groups
            // before that one go again, and it runs alone, so that each ends
            // as it would have alone. Undone on the scope's mark, the scope
            // stays open, as a fresh mark would.
            postgres::Exchange undo(*conn);
            if (onScopeMark) {
                undo.control(kScopeRollback);
            } else {
                undo.control(kGroupRollback);
                undo.control(kGroupRelease);
            }
            QSqlError ignored; // the calls run again and report their own failures
            undo.run(ignored);
            failing = next + s;
            continue;
        }
        // Failed outside the calls (a mark that waited, the unit's own
        // savepoint or release, the connection): the first group's first
        // call carries it, as it would have alone.
        MappedError mapped = mapSqlError(target, error, exchange.commandText(failed));
        std::vector<ProcedureCall>& group = groups[next];
        if (!group.empty()) {
            group.front().ran = true;
            group.front().failure = mapped.error;
        }
        if (mapped.connectionBroken)
            connectionpool::discard(target);
        return next;
    }
    return groups.size();
}

void SqlDataAccess::ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls,
                               bool stopAtFailure)
{
    const home::FolderChangeScope changes;
    const ConnectionTarget target = resolveForCall(connectionString);
    PooledConnection* conn = batchConnection(target);
    if (!conn) {
        DataAccess::ExecuteSPs(connectionString, calls, stopAtFailure);
        return;
    }
    conn->batchChanges += calls.size();
    if (conn->writesAhead && conn->aheadFailed) {
        failAhead(target, calls, stopAtFailure ? 1 : calls.size());
        return;
    }
    if (conn->writesAhead) {
        std::vector<ProcedureCall*> pointers;
        for (ProcedureCall& call : calls)
            pointers.push_back(&call);
        if (queueAhead(*conn, target, connectionString, pointers))
            return;
    }
    if (target.kind == ConnectionTarget::Kind::SQLite) {
        conn->batchChanges -= calls.size(); // counted again by each call
        DataAccess::ExecuteSPs(connectionString, calls, stopAtFailure);
        return;
    }
    // Every value is converted first; a call whose values fail fails alone,
    // without touching the database.
    std::vector<std::optional<CallPlan>> plans(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        try {
            plans[i] = planCall(calls[i].procedureName, connectionString, ado::CmdStoredProc, calls[i].params);
        } catch (const ComError& failure) {
            calls[i].failure = failure;
        }
    }
    const bool planned = calls.size() > 1
        && std::all_of(plans.begin(), plans.end(), [](const std::optional<CallPlan>& plan) { return plan.has_value(); });
    size_t first = 0;
    if (planned) {
        if (runGrouped(*conn, target, calls, plans))
            return;
        if (calls.front().ran) {
            // Failed outside the calls: the first one has the failure.
            if (stopAtFailure || calls.back().ran)
                return;
            first = 1;
        }
    }
    runPipelined(*conn, target, calls, plans, first, stopAtFailure);
}

RecordSetPtr SqlDataAccess::ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                               qint32& commandType, SPParameters& params)
{
    return runProcedure(options_, procedureName, connectionString, commandType, params, true).rows;
}

qint32 SqlDataAccess::ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                                SPParameters& params)
{
    return runProcedure(options_, procedureName, connectionString, commandType, params, false).affected;
}

} // namespace tessel
