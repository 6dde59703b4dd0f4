#pragma once

#include <QString>

namespace tessel {

// Where a connection text leads: an SQLite file or a PostgreSQL database.
struct ConnectionTarget {
    enum class Kind { SQLite, PostgreSQL };

    Kind kind = Kind::SQLite;
    QString path; // SQLite
    QString host; // PostgreSQL
    int port = 5432;
    QString database;
    QString user;
    QString password;       // never shown: see describe()
    int connectTimeout = 10; // seconds

    // A key that tells connections apart, for reuse of open connections.
    QString cacheKey() const;
    // For messages: names the database without any password.
    QString describe() const;
    // The failure source for this back-end.
    QString sourceName() const;
};

// Parses "sqlite:PATH" or "postgresql://user[:password]@host[:port]/dbname".
// Anything else (the empty text included) fails with a ComError that does
// not repeat the text, which may hold a password.
ConnectionTarget parseConnectionText(const QString& text);

// The installation's configured database: settings under
// Software\Quillon\TesselServer\Database (ConMethod "0": the SQLite file in
// ODBJETFile, "1": PostgreSQL from ODBSQLServer, ODBSQLDB, ODBSQLUser,
// ODBSQLPwd and ODBSQLConTimeout).
ConnectionTarget configuredConnection();

// Empty text: the configured database; otherwise the parsed text.
ConnectionTarget resolveConnection(const QString& text);

// SQLite would follow a symbolic link planted at a database file of the
// installation home, or at one of its companion files (-wal, -shm,
// -journal), and write wherever it points. Why the file at PATH must not be
// opened; empty when it may.
QString sqliteLinkInTheHome(const QString& path);

} // namespace tessel
