#pragma once

#include "platform/data/connectiontarget.h"

#include <QString>

namespace tessel {

// The installation's configured database: settings under
// Software\Quillon\TesselServer\Database (ConMethod "0": the SQLite file in
// ODBJETFile, "1": PostgreSQL from ODBSQLServer, ODBSQLDB, ODBSQLUser,
// ODBSQLPwd and ODBSQLConTimeout). A program linked with this library has it
// installed as the data-access layer's reader of the empty connection text.
ConnectionTarget configuredConnection();

// What an administrator does about FAILURE (the text of a failure to reach
// the configured database): the settings that name the database, or the
// password when the server refused it, and the tessel-setting command that
// changes them.
QString databaseSettingsAdvice(const QString& failure);

} // namespace tessel
