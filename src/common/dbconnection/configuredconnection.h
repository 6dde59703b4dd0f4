#pragma once

#include "platform/data/connectiontarget.h"

#include <QString>
#include <optional>

namespace tessel {

// The installation's configured database: settings under
// Software\Quillon\TesselServer\Database (ConMethod "0": the SQLite file in
// ODBJETFile, "1": PostgreSQL from ODBSQLServer, ODBSQLDB, ODBSQLUser,
// ODBSQLPwd and ODBSQLConTimeout). A program linked with this library has it
// installed as the data-access layer's reader of the empty connection text.
ConnectionTarget configuredConnection();

// ODBSQLServer as the data layer reads it: "host", "host:port" (the only
// colon) or "host,port", blanks around each part allowed; no port gives
// 5432, an empty host localhost. Nothing when a port is given that is not 1
// to 65535. A host is not checked: it goes to the server's client library.
struct DatabaseServer {
    QString host;
    int port = 5432;
};
std::optional<DatabaseServer> splitDatabaseServer(const QString& server);

// What an administrator does about FAILURE (the text of a failure to reach
// the configured database): the settings that name the database, or the
// password when the server refused it, and the tessel-setting command that
// changes them.
QString databaseSettingsAdvice(const QString& failure);

} // namespace tessel
