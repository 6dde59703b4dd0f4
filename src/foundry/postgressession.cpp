/*
 * Runs the wizard's steps through libpq over two connections: one to the maintenance database for
 * looking up, dropping and creating, and one to the target for batches. Both are opened on first
 * use by open(), which keeps a working connection and replaces a broken one. Statements pass
 * through execute(), which turns a libpq result into a StepResult. An empty StepResult means
 * success, so "if (failed = ...)" is taken only on failure.
 */
#include "foundry/postgressession.h"

#include <libpq-fe.h>

namespace tessel::foundry {

namespace {

// Notices such as "already exists, skipping" are expected from update
// scripts and are no failures.
void ignoreNotice(void*, const char*) {}

// A lost or refused connection stops the run; anything else is a failure of
// the statement itself.
StepFailure::Kind kindOf(PGconn* conn, const PGresult* result)
{
    // Without a result, or without a state code in it, the failure did not come from a statement
    // the server judged, so the empty code counts as General below.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code(state ? state : "");
    // Classes 08 (connection), 57P (server shutting down or not ready) and 53 (out of resources)
    // would fail later batches too. A code such as 42P07, table exists already, gives Statement.
    if (PQstatus(conn) != CONNECTION_OK || code.isEmpty() || code.startsWith("08") || code.startsWith("57P")
        || code.startsWith("53"))
        return StepFailure::Kind::General;
    return StepFailure::Kind::Statement;
}

void closeConnection(PGconn*& conn)
{
    if (conn)
        PQfinish(conn);
    // The caller's pointer is cleared through the reference, so a second close does nothing and
    // open() knows to connect again.
    conn = nullptr;
}

} // namespace

// Doubling inner quotes keeps them from ending the identifier: a"b becomes "a""b". Needed because
// DROP and CREATE DATABASE take no parameters for the name.
QString quotedIdentifier(const QString& name)
{
    QString escaped = name;
    escaped.replace(u'"', QLatin1String("\"\""));
    return u'"' + escaped + u'"';
}

PostgresSession::PostgresSession(const WizardSettings& settings) : settings_(settings) {}

PostgresSession::~PostgresSession()
{
    closeConnection(server_);
    closeConnection(target_);
}

QString PostgresSession::hidePassword(QString text) const
{
    // Replacing an empty string would insert the stars between all characters, so an empty
    // password is skipped.
    if (!settings_.password.isEmpty())
        text.replace(settings_.password, QStringLiteral("****"));
    return text.trimmed();
}

StepResult PostgresSession::open(PGconn*& conn, const QString& database)
{
    if (conn && PQstatus(conn) == CONNECTION_OK)
        return {};
    closeConnection(conn);
    // These named arrays own the bytes that the values below point to, so they must live until the
    // connect call returns.
    const QByteArray host = settings_.host.toUtf8();
    const QByteArray port = QByteArray::number(settings_.port);
    const QByteArray user = settings_.userName.toUtf8();
    const QByteArray password = settings_.password.toUtf8();
    const QByteArray dbname = database.toUtf8();
    // Keys and values are matched by position and both end with a null, so an entry must be added
    // to or removed from both.
    const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {host.constData(),   port.constData(), user.constData(), password.constData(),
                            dbname.constData(), "10",             "tessel-foundry", nullptr};
    // expand_dbname 0: no value is ever read as a connection text.
    conn = PQconnectdbParams(keys, values, 0);
    if (!conn)
        return StepFailure{StepFailure::Kind::General, QStringLiteral("out of memory")};
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before closing. A failed
        // connection object must still be freed.
        const QString why = hidePassword(QString::fromUtf8(PQerrorMessage(conn)));
        closeConnection(conn);
        return StepFailure{StepFailure::Kind::General, why};
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    return {};
}

StepResult PostgresSession::execute(PGconn* conn, const QString& sql)
{
    PGresult* result = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
        PQclear(result);
        return {};
    }
    // Built before PQclear, which frees the message and state code it is read from. PQclear
    // accepts null, so a missing result needs no case of its own.
    const StepFailure failure{kindOf(conn, result), hidePassword(QString::fromUtf8(
                                                        result ? PQresultErrorMessage(result) : PQerrorMessage(conn)))};
    PQclear(result);
    return failure;
}

StepResult PostgresSession::checkConnection() { return open(server_, QStringLiteral("postgres")); }

StepResult PostgresSession::exists(bool& present)
{
    present = false;
    if (StepResult failed = open(server_, QStringLiteral("postgres")))
        return failed;
    const QByteArray name = settings_.databaseName.toUtf8();
    // The name is sent as a parameter here, compared as a plain value, so it must not be quoted as
    // an identifier.
    const char* values[] = {name.constData()};
    PGresult* result =
        PQexecParams(server_, "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        const StepFailure failure{kindOf(server_, result), QString::fromUtf8(PQresultErrorMessage(result)).trimmed()};
        PQclear(result);
        return failure;
    }
    present = PQntuples(result) > 0;
    PQclear(result);
    return {};
}

StepResult PostgresSession::dropDatabase()
{
    bool present = false;
    if (StepResult failed = exists(present))
        return failed;
    if (!present)
        return StepFailure{StepFailure::Kind::NotPresent, QString()};
    // PostgreSQL refuses to drop a database that has open connections, our own included.
    closeConnection(target_);
    return execute(server_, QStringLiteral("DROP DATABASE ") + quotedIdentifier(settings_.databaseName));
}

StepResult PostgresSession::createDatabase()
{
    if (StepResult failed = open(server_, QStringLiteral("postgres")))
        return failed;
    // Sent on its own, as PostgreSQL does not allow CREATE DATABASE inside a transaction block;
    // the same holds for DROP DATABASE.
    return execute(server_, QStringLiteral("CREATE DATABASE ") + quotedIdentifier(settings_.databaseName));
}

StepResult PostgresSession::checkDatabase() { return open(target_, settings_.databaseName); }

StepResult PostgresSession::runBatch(const QString& sql)
{
    if (StepResult failed = open(target_, settings_.databaseName))
        return failed;
    if (StepResult failed = execute(target_, QStringLiteral("BEGIN")))
        return failed;
    StepResult result = execute(target_, sql);
    // COMMIT runs only if the batch succeeded, and its own failure then becomes the result.
    if (!result)
        result = execute(target_, QStringLiteral("COMMIT"));
    // After a failed statement the transaction stays open in an error state, and the next batch
    // could not run on this connection until it is rolled back. The outcome of ROLLBACK is ignored
    // so that the first failure is the one returned.
    if (result && PQtransactionStatus(target_) != PQTRANS_IDLE)
        execute(target_, QStringLiteral("ROLLBACK"));
    return result;
}

} // namespace tessel::foundry
