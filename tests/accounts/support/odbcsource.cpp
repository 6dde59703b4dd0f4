#include "accounts/support/odbcsource.h"

#include "drawbox/serverhandler/loopclient.h"

#include <QFile>

namespace tessel::test {

namespace {

void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

} // namespace

OdbcSource::OdbcSource(const QString& name)
    : name_(name), file_(dir_.filePath(QStringLiteral("source.db")))
{
    if (qEnvironmentVariableIsSet("ODBCSYSINI"))
        previousSys_ = qgetenv("ODBCSYSINI");
    if (qEnvironmentVariableIsSet("ODBCINI"))
        previousIni_ = qgetenv("ODBCINI");
    writeFile(dir_.filePath(QStringLiteral("odbcinst.ini")),
              QStringLiteral("[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
                             "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"));
    writeFile(dir_.filePath(QStringLiteral("odbc.ini")),
              QStringLiteral("[%1]\nDriver=SQLite3\nDatabase=%2\nTimeout=5000\n").arg(name_, file_));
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
    const ProcessResult run = RunProcess(QStringLiteral("sqlite3"), {file_}, sql.toUtf8());
    if (run.finished && run.exitCode == 0 && run.err.isEmpty())
        return true;
    if (problem)
        *problem = QString::fromUtf8(run.err);
    return false;
}

} // namespace tessel::test
