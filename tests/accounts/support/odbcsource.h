#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tessel::test {

// A data source of the test's own: an SQLite file reached through the
// SQLite ODBC driver under the name given, declared in an odbc.ini and an
// odbcinst.ini of a temporary folder that ODBCSYSINI and ODBCINI point at
// for the object's life (and for the programs it starts), never the
// machine's.
class OdbcSource {
public:
    explicit OdbcSource(const QString& name);
    ~OdbcSource();

    // Runs SQL on the file with the sqlite3 program; false with the reason.
    bool Execute(const QString& sql, QString* problem);
    QString name() const { return name_; }

private:
    QTemporaryDir dir_;
    QString name_;
    QString file_;
    std::optional<QByteArray> previousSys_;
    std::optional<QByteArray> previousIni_;
};

} // namespace tessel::test
