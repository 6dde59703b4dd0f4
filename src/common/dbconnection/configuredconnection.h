#pragma once

#include "platform/data/connectiontarget.h"

namespace tessel {

// The installation's configured database: settings under
// Software\Quillon\TesselServer\Database (ConMethod "0": the SQLite file in
// ODBJETFile, "1": PostgreSQL from ODBSQLServer, ODBSQLDB, ODBSQLUser,
// ODBSQLPwd and ODBSQLConTimeout). A program linked with this library has it
// installed as the data-access layer's reader of the empty connection text.
ConnectionTarget configuredConnection();

} // namespace tessel
