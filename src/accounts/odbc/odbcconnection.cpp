/*
 * Opens a named ODBC data source, runs statement texts on it and returns the rows as strings. The
 * handles build on each other: environment, then connection, then one statement per query, which
 * is freed when the query ends. Failures are turned into an OdbcError with the driver's own
 * messages, read from the handle that the failed call used. Names that go into a statement pass
 * through QuoteIdentifier first, which needs the open connection to learn the driver's quote mark.
 */
#include "accounts/odbc/odbcconnection.h"

#include <sql.h>
#include <sqlext.h>

namespace tessel::accounts {

namespace {

// ODBC has two success codes; the second only adds a message, such as a note that a value was cut.
bool succeeded(SQLRETURN code)
{
    return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO;
}

// Frees the statement on every way out of Query, including a throw from the middle of the rows.
struct Statement {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    ~Statement()
    {
        if (handle)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
};

} // namespace

OdbcConnection::OdbcConnection(const QString& dataSourceName, int timeoutSeconds) : timeout_(timeoutSeconds)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw OdbcError(QStringLiteral("The ODBC driver manager could not be started."));
    environment_ = env;
    // The version has to be set before a connection handle can be allocated from this environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
        Fail(QStringLiteral("Connecting"), SQL_HANDLE_ENV, env);
    connection_ = dbc;
    // The login time-out counts only if it is set before SQLConnect.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeout_)), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeout_)), 0);
    QByteArray name = dataSourceName.toUtf8();
    const SQLRETURN code = SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(name.data()), SQLSMALLINT(name.size()),
                                      nullptr, 0, nullptr, 0);
    if (!succeeded(code))
        Fail(QStringLiteral("Connecting to the data source \"%1\"").arg(dataSourceName), SQL_HANDLE_DBC, dbc);
    connected_ = true;
}

// Undoes the steps in reverse, as ODBC demands: a connection must be disconnected before its
// handle is freed, and the environment goes last.
OdbcConnection::~OdbcConnection()
{
    if (connected_)
        SQLDisconnect(connection_);
    if (connection_)
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    if (environment_)
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

QString OdbcConnection::Diagnostics(short handleType, void* handle) const
{
    QStringList lines;
    // Records are numbered from 1, and one failure may leave several. The loop ends at the first
    // number that has none and joins the texts with blanks.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!succeeded(SQLGetDiagRec(handleType, handle, record, state, &native, text, sizeof text, &length)))
            break;
        lines.append(QString::fromUtf8(reinterpret_cast<const char*>(text)).trimmed());
    }
    return lines.isEmpty() ? QStringLiteral("no reason given by the driver") : lines.join(QStringLiteral(" "));
}

void OdbcConnection::Fail(const QString& operation, short handleType, void* handle) const
{
    // The messages are collected before the throw, while the failed handle still exists; unwinding
    // may free a statement.
    throw OdbcError(operation + QStringLiteral(" failed: ") + Diagnostics(handleType, handle));
}

QList<QStringList> OdbcConnection::Query(const QString& statementText, bool fetch)
{
    Statement statement;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement.handle)))
        Fail(QStringLiteral("Preparing a query"), SQL_HANDLE_DBC, connection_);
    SQLSetStmtAttr(statement.handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeout_)), 0);
    QByteArray text = statementText.toUtf8();
    if (!succeeded(SQLExecDirect(statement.handle, reinterpret_cast<SQLCHAR*>(text.data()), SQLINTEGER(text.size()))))
        Fail(QStringLiteral("The query"), SQL_HANDLE_STMT, statement.handle);
    QList<QStringList> rows;
    if (!fetch)
        return rows;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement.handle, &columns);
    for (;;) {
        // The end of the rows is a code of its own and not an error, so it is tested before the
        // success check.
        const SQLRETURN fetched = SQLFetch(statement.handle);
        if (fetched == SQL_NO_DATA)
            break;
        if (!succeeded(fetched))
            Fail(QStringLiteral("Reading the rows"), SQL_HANDLE_STMT, statement.handle);
        QStringList row;
        for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
            // Chunks are gathered as bytes and decoded once at the end, so a UTF-8 character split
            // between two of them survives.
            QByteArray value;
            bool null = false;
            char chunk[512];
            for (;;) {
                SQLLEN length = 0;
                // Repeated calls for the same column continue where the last one stopped, and
                // length tells what was left before the call. A value of 1200 bytes gives 511, 511
                // and 178 bytes, with lengths 1200, 689 and 178; the last is below 512 and ends
                // the loop.
                const SQLRETURN got = SQLGetData(statement.handle, column, SQL_C_CHAR, chunk, sizeof chunk, &length);
                if (got == SQL_NO_DATA)
                    break;
                if (!succeeded(got))
                    Fail(QStringLiteral("Reading the rows"), SQL_HANDLE_STMT, statement.handle);
                if (length == SQL_NULL_DATA) {
                    null = true;
                    break;
                }
                // A long value comes in chunks: a truncated one fills the
                // buffer but for its terminating zero.
                if (got == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length >= SQLLEN(sizeof chunk))) {
                    value.append(chunk, qsizetype(sizeof chunk - 1));
                    continue;
                }
                value.append(chunk, qstrnlen(chunk, sizeof chunk));
                break;
            }
            row.append(null ? QString() : QString::fromUtf8(value));
        }
        rows.append(row);
    }
    return rows;
}

// Quotes each dotted part on its own and doubles quote marks inside it: dbo.Person becomes
// "dbo"."Person", and a"b becomes "a""b". A dot therefore always separates parts and cannot belong
// to a name.
QString OdbcConnection::QuoteIdentifier(const QString& name)
{
    SQLCHAR quote[8] = {};
    SQLSMALLINT length = 0;
    QString mark = QStringLiteral("\"");
    // A driver without quoting reports a blank, which the trim turns into an empty mark. If the
    // question itself fails, the standard double quote stays.
    if (succeeded(SQLGetInfo(connection_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)))
        mark = QString::fromUtf8(reinterpret_cast<const char*>(quote)).trimmed();
    // A driver without identifier quoting takes the name only when it is
    // a plain one.
    if (mark.isEmpty()) {
        for (const QChar c : name)
            if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('.'))
                throw OdbcError(QStringLiteral("The view name \"%1\" is not a plain name, and the driver quotes none.")
                                    .arg(name));
        return name;
    }
    QStringList parts;
    for (QString part : name.split(QLatin1Char('.'))) {
        part.replace(mark, mark + mark);
        parts.append(mark + part + mark);
    }
    return parts.join(QLatin1Char('.'));
}

} // namespace tessel::accounts
