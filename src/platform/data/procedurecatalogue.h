#pragma once

#include "platform/data/connectiontarget.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tessel {

// The named SQL procedures compiled into the binaries (db/procedures):
// NAME.sql for every database, or db/procedures/sqlite/NAME.sql and
// db/procedures/postgresql/NAME.sql where a database needs its own text.
// Gives the procedure's statements, or nothing when there is no such
// procedure. Names hold only letters, digits and "_".
std::optional<QStringList> procedureStatements(const QString& name, ConnectionTarget::Kind kind);

// The creation script of a back-end (db/sqlite/create.sql, db/postgresql/create.sql).
QString creationScript(ConnectionTarget::Kind kind);

// The spelling of a table name as the creation scripts write it, found
// without regard to case; the name itself when no script knows it.
QString canonicalTableName(const QString& name);

// The spelling of an identifier (a column, an alias) as the database scripts
// and procedures write it, for names that PostgreSQL hands back folded to
// lower case; the name itself when no script writes it.
QString canonicalIdentifier(const QString& name);

} // namespace tessel
