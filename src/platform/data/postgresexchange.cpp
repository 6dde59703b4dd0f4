#include "platform/data/postgresexchange.h"

#include "platform/data/connectionpool.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/sqlerrors.h"
#include "platform/data/sqltext.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>
#include <libpq-fe.h>

namespace tessel::postgres {

namespace {

// Type numbers of the server's built-in types (pg_type.oid), fixed by PostgreSQL.
enum : Oid {
    kBoolOid = 16,
    kByteaOid = 17,
    kInt8Oid = 20,
    kInt2Oid = 21,
    kInt4Oid = 23,
    kXidOid = 28,
    kCidOid = 29,
    kFloat4Oid = 700,
    kFloat8Oid = 701,
    kDateOid = 1082,
    kTimeOid = 1083,
    kTimestampOid = 1114,
    kTimestampTzOid = 1184,
    kTimeTzOid = 1266,
};

// How a column's text becomes a value: as Qt SQL's PostgreSQL driver reads
// it, with dates, times and timestamps given as local-time text in the
// system's format, so rows read the same whichever way they were fetched.
enum class ValueKind { Text, Bool, Int, Int8, Double, Date, Time, DateTime, Bytes };

ValueKind valueKind(Oid type)
{
    switch (type) {
    case kBoolOid:
        return ValueKind::Bool;
    case kInt2Oid:
    case kInt4Oid:
    case kXidOid:
    case kCidOid:
        return ValueKind::Int;
    case kInt8Oid:
        return ValueKind::Int8;
    case kFloat4Oid:
    case kFloat8Oid:
        return ValueKind::Double;
    case kDateOid:
        return ValueKind::Date;
    case kTimeOid:
    case kTimeTzOid:
        return ValueKind::Time;
    case kTimestampOid:
    case kTimestampTzOid:
        return ValueKind::DateTime;
    case kByteaOid:
        return ValueKind::Bytes;
    default:
        return ValueKind::Text; // numeric too: exact, as its text
    }
}

// Whether the text has the shape of `pattern`, where '9' stands for a digit
// and every other character for itself.
bool hasShape(const char* text, int length, const char* pattern)
{
    int i = 0;
    for (; pattern[i] && i < length; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i])
            return false;
    }
    return !pattern[i] && i == length;
}

QVariant columnValue(ValueKind kind, const char* text, int length)
{
    switch (kind) {
    case ValueKind::Text:
        return QString::fromUtf8(text, length);
    case ValueKind::Bool:
        return text[0] == 't';
    case ValueKind::Int:
        return QByteArray::fromRawData(text, length).toInt();
    case ValueKind::Int8:
        if (text[0] == '-')
            return QByteArray::fromRawData(text, length).toLongLong();
        return QByteArray::fromRawData(text, length).toULongLong();
    case ValueKind::Double:
        return QByteArray::fromRawData(text, length).toDouble();
    case ValueKind::Date:
        // The server's text is already the system's form: kept as it is,
        // which also spares the parse and the formatting of every date read.
        if (hasShape(text, length, "9999-99-99"))
            return QString::fromLatin1(text, length);
        return QDate::fromString(QLatin1String(text, length), Qt::ISODate).toString(QStringLiteral("yyyy-MM-dd"));
    case ValueKind::Time:
        if (hasShape(text, length, "99:99:99"))
            return QString::fromLatin1(text, length);
        return QTime::fromString(QLatin1String(text, length), Qt::ISODate).toString(QStringLiteral("HH:mm:ss"));
    case ValueKind::DateTime:
        // A stored local time without a zone or fractions: as it is, even
        // one that a clock change skipped, which a conversion would move.
        if (hasShape(text, length, "9999-99-99 99:99:99"))
            return QString::fromLatin1(text, length);
        return QDateTime::fromString(QLatin1String(text, length), Qt::ISODate)
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case ValueKind::Bytes: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        if (!bytes)
            return QVariant();
        QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return value;
    }
    }
    return QVariant();
}

// A value as the text the server reads for a parameter; null for NULL.
QByteArray parameterText(const QVariant& v)
{
    if (v.isNull())
        return QByteArray();
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Short:
        return QByteArray::number(v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return QByteArray::number(v.toULongLong());
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Double:
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return QByteArrayLiteral("\\x") + v.toByteArray().toHex();
    default: {
        QByteArray text = v.toString().toUtf8();
        if (text.isNull())
            text = QByteArray(""); // an empty text stays a text, not NULL
        return text;
    }
    }
}

// The columns of a result, named as the scripts spell them; those of the
// statement's last rows when the server named them the same.
std::shared_ptr<const RecordSetColumns> resultColumns(const PGresult* result, PreparedStatement& shape)
{
    const int width = PQnfields(result);
    if (shape.columns && shape.rawColumnNames.size() == size_t(width)) {
        bool same = true;
        for (int i = 0; i < width && same; ++i)
            same = shape.rawColumnNames[size_t(i)] == PQfname(result, i);
        if (same)
            return shape.columns;
    }
    QStringList names;
    std::vector<std::string> raw;
    names.reserve(width);
    raw.reserve(size_t(width));
    for (int i = 0; i < width; ++i) {
        raw.emplace_back(PQfname(result, i));
        // PostgreSQL folds unquoted names to lower case.
        names.append(canonicalIdentifier(QString::fromUtf8(raw.back().data(), qsizetype(raw.back().size()))));
    }
    shape.rawColumnNames = std::move(raw);
    shape.columns = std::make_shared<const RecordSetColumns>(std::move(names));
    return shape.columns;
}

RecordSetPtr resultRows(const PGresult* result, PreparedStatement& shape)
{
    std::shared_ptr<const RecordSetColumns> columns = resultColumns(result, shape);
    const int width = PQnfields(result);
    const int count = PQntuples(result);
    std::vector<ValueKind> kinds(static_cast<size_t>(width));
    for (int c = 0; c < width; ++c)
        kinds[size_t(c)] = valueKind(PQftype(result, c));
    QVariantList values = RecordSet::ReusableValues();
    values.reserve(qsizetype(count) * width);
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < width; ++c) {
            if (PQgetisnull(result, r, c))
                values.append(QVariant());
            else
                values.append(columnValue(kinds[size_t(c)], PQgetvalue(result, r, c), PQgetlength(result, r, c)));
        }
    }
    return std::make_shared<RecordSet>(RecordSet::RowMajor{}, std::move(columns), std::move(values));
}

// A failure as Qt SQL's driver reports it: the server's message with its
// SQLSTATE, which decides what the failure means to callers.
QSqlError resultError(const PGresult* result)
{
    const QString message = QString::fromUtf8(PQresultErrorMessage(result));
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (!state || !*state)
        return QSqlError(QStringLiteral("Unable to run the statement"), message, QSqlError::ConnectionError);
    const QString code = QString::fromLatin1(state);
    return QSqlError(QStringLiteral("Unable to run the statement"), message + u'(' + code + u')',
                     QSqlError::StatementError, code);
}

// The session failed (or was lost): no SQLSTATE, so it is opened anew.
QSqlError sessionError(PGconn* session, const char* fallback)
{
    const char* message = session ? PQerrorMessage(session) : nullptr;
    return QSqlError(QStringLiteral("Unable to run the statement"),
                     QString::fromUtf8(message && *message ? message : fallback), QSqlError::ConnectionError);
}

bool sessionLost(PGconn* session) { return PQstatus(session) == CONNECTION_BAD; }

// Leaves the pipeline after a command could not be sent: what was sent is
// ended with a sync and its answers are read and dropped, so that the session
// does not wait for answers the server was never asked to send. At most
// `sent` commands' answers are read.
void abandonPipeline(PGconn* session, size_t sent)
{
    if (!sessionLost(session) && PQpipelineSync(session) == 1) {
        for (size_t left = 2 * sent + 2; left > 0 && !sessionLost(session); --left) {
            PGresult* result = PQgetResult(session);
            const bool synced = result && PQresultStatus(result) == PGRES_PIPELINE_SYNC;
            PQclear(result);
            if (synced)
                break;
        }
    }
    PQexitPipelineMode(session);
}

// A command sent ahead failed: what the batch's callers were told of it no
// longer holds, and the batch is spoiled. Not so when the session was lost
// (false): the batch is lost then, and a commit among the commands may have
// been kept.
bool spoilUnlessLost(PooledConnection& conn, const QSqlError& failure)
{
    if (mapSqlError(conn.target, failure, QString()).connectionBroken)
        return false;
    conn.aheadFailed = true;
    return true;
}

// Reads the answers to the exchanges sent ahead on the connection; a
// failure among them spoils the batch. False, with the failure, when the
// session was lost meanwhile.
bool receiveSentAhead(PooledConnection& conn, QSqlError& error)
{
    if (conn.inFlight.empty())
        return true;
    // Kept until all are read: a later one may use a statement that an
    // earlier one prepares.
    const std::vector<std::shared_ptr<Exchange>> sent = std::move(conn.inFlight);
    conn.inFlight.clear();
    bool lost = false;
    for (const std::shared_ptr<Exchange>& exchange : sent) {
        QSqlError failure;
        if (!lost && exchange->receiveAnswers(failure, false) >= 0 && !spoilUnlessLost(conn, failure)) {
            error = failure;
            lost = true;
        }
        // A statement whose preparing failed may still be named by a command
        // built meanwhile: it is kept until the batch ends.
        exchange->retireFresh(conn.retiredStatements);
    }
    return !lost;
}

} // namespace

qsizetype Exchange::addDeferred()
{
    const qsizetype count = qsizetype(conn_.deferred.size());
    for (const DeferredCommand& command : conn_.deferred) {
        if (command.sql.isEmpty())
            control(command.control);
        else
            statement(command.sql, command.values, false);
    }
    conn_.deferred.clear();
    deferred_ += count;
    return count;
}

qsizetype Exchange::control(const QByteArray& text, const char* expectedTag)
{
    Command command;
    command.control = text;
    command.expectedTag = expectedTag;
    commands_.push_back(std::move(command));
    return qsizetype(commands_.size()) - 1;
}

qsizetype Exchange::statement(const QString& sql, const QVariantList& values, bool keepRows)
{
    Command command;
    command.sql = sql;
    command.values = values;
    command.keepRows = keepRows;
    if (const auto it = conn_.prepared.find(sql); it != conn_.prepared.end()) {
        command.prepared = it->second.get();
    } else if (PreparedStatement* pending = preparedAhead(sql)) {
        // Prepared by an earlier command of this exchange or of one sent
        // ahead, which the server reads first.
        command.prepared = pending;
    } else {
        command.fresh = std::make_unique<PreparedStatement>();
        command.fresh->postgresName = "tessel_" + QByteArray::number(++conn_.postgresStatements);
        command.prepared = command.fresh.get();
        fresh_.emplace(sql, command.prepared);
    }
    commands_.push_back(std::move(command));
    return qsizetype(commands_.size()) - 1;
}

qsizetype Exchange::statementOnce(const QString& sql, bool keepRows)
{
    Command command;
    command.sql = sql;
    command.keepRows = keepRows;
    command.fresh = std::make_unique<PreparedStatement>(); // for its columns alone, without a name
    command.prepared = command.fresh.get();
    commands_.push_back(std::move(command));
    return qsizetype(commands_.size()) - 1;
}

PreparedStatement* Exchange::preparedAhead(const QString& sql) const
{
    if (PreparedStatement* own = freshFor(sql))
        return own;
    for (const std::shared_ptr<Exchange>& sent : conn_.inFlight)
        if (PreparedStatement* theirs = sent->freshFor(sql))
            return theirs;
    return nullptr;
}

QString Exchange::commandText(qsizetype index) const
{
    const Command& command = commands_[size_t(index)];
    return command.prepared ? command.sql : QString::fromLatin1(command.control);
}

bool Exchange::send(const Command& command)
{
    PGconn* session = connectionpool::postgresSession(conn_);
    if (!command.prepared)
        return PQsendQueryParams(session, command.control.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    const QByteArray& name = command.prepared->postgresName;
    if (name.isEmpty())
        return PQsendQueryParams(session, command.sql.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)
               == 1;
    if (command.fresh
        && PQsendPrepare(session, name.constData(), numberedMarkers(command.sql).constData(), 0, nullptr) != 1)
        return false;
    const qsizetype count = command.values.size();
    std::vector<QByteArray> texts(static_cast<size_t>(count));
    std::vector<const char*> pointers(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        texts[size_t(i)] = parameterText(command.values[i]);
        pointers[size_t(i)] = texts[size_t(i)].isNull() ? nullptr : texts[size_t(i)].constData();
    }
    return PQsendQueryPrepared(session, name.constData(), int(count), pointers.data(), nullptr, nullptr, 0) == 1;
}

bool Exchange::receive(Command& command, QSqlError& error)
{
    PGconn* session = connectionpool::postgresSession(conn_);
    // Each command's answers end with a null result.
    auto next = [&]() -> PGresult* {
        PGresult* result = PQgetResult(session);
        if (!result)
            error = sessionError(session, sessionLost(session) ? "The connection to the server was lost."
                                                               : "The server gave no answer to the command.");
        return result;
    };
    auto drain = [&] {
        while (!sessionLost(session))
            if (PGresult* rest = PQgetResult(session))
                PQclear(rest);
            else
                break;
    };
    bool ok = true;
    if (command.fresh && !command.fresh->postgresName.isEmpty()) {
        PGresult* prepared = next();
        if (!prepared)
            return false;
        if (PQresultStatus(prepared) == PGRES_COMMAND_OK) {
            // Kept for the connection's next calls (unless the same text came
            // twice in this exchange); `command.prepared` stays valid.
            conn_.prepared.try_emplace(command.sql, std::move(command.fresh));
        } else {
            if (PQresultStatus(prepared) == PGRES_FATAL_ERROR)
                error = resultError(prepared);
            ok = false;
        }
        PQclear(prepared);
        drain();
    }
    PGresult* result = next();
    if (!result)
        return false;
    switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
        if (!ok)
            break;
        if (command.expectedTag && std::strcmp(PQcmdStatus(result), command.expectedTag) != 0) {
            error = QSqlError(QStringLiteral("Unable to run the statement"),
                              QStringLiteral("The server answered %1 with %2: the transaction had failed and "
                                             "nothing of it was kept.")
                                  .arg(QString::fromLatin1(command.control),
                                       QString::fromLatin1(PQcmdStatus(result))),
                              QSqlError::TransactionError, QStringLiteral("25P02"));
            ok = false;
            break;
        }
        if (command.prepared) {
            const bool gaveRows = PQresultStatus(result) == PGRES_TUPLES_OK;
            if (command.keepRows)
                rows_ = gaveRows ? resultRows(result, *command.prepared) : std::make_shared<RecordSet>();
            affected_ = gaveRows ? 0 : QByteArray(PQcmdTuples(result)).toInt();
        }
        break;
    case PGRES_FATAL_ERROR:
        if (ok)
            error = resultError(result);
        ok = false;
        break;
    default: // skipped after an earlier failure, or an answer no command here asks for
        ok = false;
        break;
    }
    PQclear(result);
    drain();
    return ok;
}

qsizetype Exchange::run(QSqlError& error)
{
    const qsizetype failed = runCommands(error);
    if (failed >= 0 && failed < deferred_ && conn_.writesAhead)
        spoilUnlessLost(conn_, error);
    return failed;
}

qsizetype Exchange::runCommands(QSqlError& error)
{
    PGconn* session = connectionpool::postgresSession(conn_);
    if (!session) {
        error = sessionError(nullptr, "The connection has no PostgreSQL session.");
        return 0;
    }
    // The answers to commands sent ahead come before this exchange's.
    if (!receiveSentAhead(conn_, error))
        return 0;
    const qsizetype unsent = sendCommands(error);
    if (unsent >= 0) {
        abandonPipeline(session, size_t(unsent));
        return unsent == qsizetype(commands_.size()) ? 0 : unsent;
    }
    return receiveAnswers(error, true);
}

qsizetype Exchange::sendCommands(QSqlError& error)
{
    PGconn* session = connectionpool::postgresSession(conn_);
    // Whatever Qt SQL left unread of its last statement ends first (none is
    // left while answers to commands sent ahead wait).
    if (conn_.inFlight.empty())
        connectionpool::settle(conn_);
    if (PQenterPipelineMode(session) != 1) {
        error = sessionError(session, "The session is busy.");
        return 0;
    }
    for (size_t i = 0; i < commands_.size(); ++i) {
        if (!send(commands_[i])) {
            error = sessionError(session, "The command could not be sent.");
            return qsizetype(i);
        }
    }
    if (PQpipelineSync(session) != 1) {
        error = sessionError(session, "The commands could not be sent.");
        return qsizetype(commands_.size());
    }
    return -1;
}

bool Exchange::sendOnly(QSqlError& error)
{
    PGconn* session = connectionpool::postgresSession(conn_);
    if (!session) {
        error = sessionError(nullptr, "The connection has no PostgreSQL session.");
        return false;
    }
    return sendCommands(error) < 0;
}

void Exchange::retireFresh(std::vector<std::unique_ptr<PreparedStatement>>& retired)
{
    for (Command& command : commands_)
        if (command.fresh)
            retired.push_back(std::move(command.fresh));
}

PreparedStatement* Exchange::freshFor(const QString& sql) const
{
    const auto it = fresh_.find(sql);
    return it == fresh_.end() ? nullptr : it->second;
}

qsizetype Exchange::receiveAnswers(QSqlError& error, bool leavePipeline)
{
    PGconn* session = connectionpool::postgresSession(conn_);
    qsizetype failed = -1;
    for (size_t i = 0; i < commands_.size(); ++i) {
        QSqlError commandError;
        if (!receive(commands_[i], commandError) && failed < 0) {
            failed = qsizetype(i);
            error = commandError;
        }
        if (sessionLost(session)) {
            // Reported without an SQLSTATE, so that the session is opened anew,
            // with the statement's own message where one failed first.
            if (failed < 0) {
                failed = qsizetype(i);
                error = sessionError(session, "The connection to the server was lost.");
            } else if (!error.nativeErrorCode().isEmpty()) {
                error = QSqlError(error.driverText(), error.databaseText(), QSqlError::ConnectionError);
            }
            return failed;
        }
    }
    PGresult* sync = PQgetResult(session);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || (leavePipeline && PQexitPipelineMode(session) != 1)) {
        // The answers did not end as sent: the session is not to be trusted.
        error = sessionError(session, "The server's answers did not match the commands sent.");
        return failed < 0 ? qsizetype(commands_.size()) - 1 : failed;
    }
    return failed;
}

bool runControl(PooledConnection& conn, const QByteArray& text, QSqlError& error)
{
    Exchange exchange(conn);
    exchange.control(text);
    return exchange.run(error) < 0;
}

bool sendAhead(PooledConnection& conn, QSqlError& error)
{
    auto exchange = std::make_shared<Exchange>(conn);
    exchange->addDeferred();
    if (!exchange->sendOnly(error))
        return false;
    conn.inFlight.push_back(std::move(exchange));
    return true;
}

QByteArray numberedMarkers(const QString& sql)
{
    const QString code = sqltext::maskNonCode(sql, true);
    QString numbered;
    numbered.reserve(sql.size() + 16);
    int marker = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (code[i] == u'?') {
            numbered += u'$';
            numbered += QString::number(++marker);
        } else {
            numbered += sql[i];
        }
    }
    return numbered.toUtf8();
}

} // namespace tessel::postgres
