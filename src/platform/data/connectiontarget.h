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
    // libpq's options for a PostgreSQL session: besides the connect time-out,
    // TCP keep-alives and a user time-out, so that a server that vanished
    // without closing fails the session in seconds instead of hanging it.
    QString postgresConnectOptions() const;
    // The same asked of the server for its side of the session (libpq's
    // "options"): a client that vanished, and the locks of its session, are
    // gone in seconds instead of the system's two hours.
    static QString postgresServerOptions();
};

// A statement that runs longer than this on PostgreSQL is ended by the server.
inline constexpr int kPostgresStatementTimeoutMs = 60000;

// Parses "sqlite:PATH" or "postgresql://user[:password]@host[:port]/dbname".
// Anything else (the empty text included) fails with a ComError that does
// not repeat the text, which may hold a password.
ConnectionTarget parseConnectionText(const QString& text);

// The installation's configured database comes from its settings and its
// storage key, which belong to the layer above (common/dbconnection): that
// layer installs its reader here when the program starts.
using ConfiguredConnectionReader = ConnectionTarget (*)();
void setConfiguredConnectionReader(ConfiguredConnectionReader reader);

// Empty text: the configured database (the one a service holds while it
// runs: connectionhold.h); otherwise the parsed text. The empty text fails
// with a ComError in a program that has no reader installed.
ConnectionTarget resolveConnection(const QString& text);

// The configured database as the settings name it now, held or not. Throws
// ComError as resolveConnection does.
ConnectionTarget configuredConnectionNow();

// SQLite would follow a symbolic link planted at a database file of the
// installation home, or at one of its companion files (-wal, -shm,
// -journal), and write wherever it points. Why the file at PATH must not be
// opened; empty when it may.
QString sqliteLinkInTheHome(const QString& path);
// Why the SQLite database file at PATH must not be opened for writing (empty:
// it may): a link in the home as above, a file with more than one name
// (hard link), or a file mounted on its own at this name (a bind mount of
// the file alone). SQLite finds its write-ahead log by the name it was given,
// so writers through two names keep two logs and corrupt the file or lose
// what one of them writes. A symbolic link to it, a path through "..", or a
// mounted folder that holds it, is one name.
QString sqliteFileRefusal(const QString& path);

} // namespace tessel
