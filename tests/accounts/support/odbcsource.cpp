/*
 * Points the ODBC driver manager at a private pair of configuration files, so that a test can
 * connect by source name. The constructor saves both variables, writes the files and only then
 * sets the variables; the destructor puts the old values back. Execute goes round ODBC and feeds
 * its SQL to the database's own command-line client. An empty PostgreSQL URI selects SQLite in
 * both places.
 */
#include "accounts/support/odbcsource.h"

#include "drawbox/serverhandler/loopclient.h"

#include <QFile>
#include <QUrl>

namespace tessel::test {

namespace {

void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

} // namespace

OdbcSource::OdbcSource(const QString& name, const QString& postgresUri)
    : name_(name), file_(dir_.filePath(QStringLiteral("source.db"))), postgresUri_(postgresUri)
{
    // The optional stays empty for a variable that was not set, so that restore() unsets it
    // instead of leaving it set to an empty string.
    if (qEnvironmentVariableIsSet("ODBCSYSINI"))
        previousSys_ = qgetenv("ODBCSYSINI");
    if (qEnvironmentVariableIsSet("ODBCINI"))
        previousIni_ = qgetenv("ODBCINI");
    writeFile(dir_.filePath(QStringLiteral("odbcinst.ini")),
              QStringLiteral("[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
                             "[PostgreSQL]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"));
    const QUrl server(postgresUri_);
    writeFile(dir_.filePath(QStringLiteral("odbc.ini")),
              postgresUri_.isEmpty()
                  ? QStringLiteral("[%1]\nDriver=SQLite3\nDatabase=%2\nTimeout=5000\nStepAPI=1\n").arg(name_, file_)
                  : QStringLiteral("[%1]\nDriver=PostgreSQL\nServername=%2\nPort=%3\nDatabase=%4\nUsername=%5\n")
                        .arg(name_, server.host(), QString::number(server.port(5432)), server.path().mid(1),
                             server.userName()));
    qputenv("ODBCSYSINI", dir_.path().toUtf8());
    qputenv("ODBCINI", dir_.filePath(QStringLiteral("odbc.ini")).toUtf8());
}

namespace {
void restore(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}
} // namespace

OdbcSource::~OdbcSource()
{
    restore("ODBCSYSINI", previousSys_);
    restore("ODBCINI", previousIni_);
}

bool OdbcSource::Execute(const QString& sql, QString* problem)
{
    const ProcessResult run =
        postgresUri_.isEmpty()
            ? RunProcess(QStringLiteral("sqlite3"), {file_}, sql.toUtf8())
            : RunProcess(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                  QStringLiteral("-f"), QStringLiteral("-"), postgresUri_},
                         sql.toUtf8());
    // Any text on the error output counts as failure, even with exit code 0. For psql,
    // ON_ERROR_STOP=1 makes a failing statement end the script with a non-zero code.
    if (run.finished && run.exitCode == 0 && run.err.isEmpty())
        return true;
    if (problem)
        *problem = QString::fromUtf8(run.err);
    return false;
}

} // namespace tessel::test
