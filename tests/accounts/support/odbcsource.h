#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tessel::test {

// A data source of the test's own, declared in an odbc.ini and an
// odbcinst.ini of a temporary folder that ODBCSYSINI and ODBCINI point at
// for the object's life (and for the programs it starts), never the
// machine's: an SQLite file through the SQLite ODBC driver, or a PostgreSQL
// database (URI postgresql://user@host:port/db) through its ODBC driver.
// The driver manager keeps what it has read for the process: sources of
// different drivers go in separate test programs.
class OdbcSource {
public:
    explicit OdbcSource(const QString& name, const QString& postgresUri = QString());
    ~OdbcSource();

    // Runs SQL on the database with sqlite3 or psql; false with the reason.
    bool Execute(const QString& sql, QString* problem);
    QString name() const { return name_; }

private:
    QTemporaryDir dir_;
    QString name_;
    QString file_;
    QString postgresUri_;
    std::optional<QByteArray> previousSys_;
    std::optional<QByteArray> previousIni_;
};

} // namespace tessel::test
