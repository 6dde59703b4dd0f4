#pragma once

#include <QString>

namespace tessel {

// The program's own copy of a schema script, built in: ENGINE "sqlite" or
// "postgresql", NAME "create.sql" or "update.sql". QFile opens the path.
QString builtInSchemaScript(const QString& engine, const QString& name);

// Runs a creation or update script on an existing database, batch by batch
// (batches are separated by lines holding only GO), each batch as it stands.
// Stops at the first failing batch with a ComError that names the batch.
// The connection text is the data layer's: empty for the configured database.
void runSchemaScript(const QString& connectionText, const QString& script);

// Creates a new SQLite database file and runs the script on it. Fails when
// the file exists already; a file that this call made is removed again when
// the script fails.
void createSQLiteDatabase(const QString& path, const QString& script);

enum class SchemaState {
    Present, // the database has the schema (its table Version)
    Created, // it had no tables: the script made them
    Foreign, // it holds other tables: left as it is
};

// For a PostgreSQL database (the connection text as above): runs the
// creation script, in one transaction, when the database has no tables in
// its current schema. A database with tables of its own is not touched.
SchemaState ensurePostgresSchema(const QString& connectionText, const QString& script);

// What the database holds, looked at without changing it (connection text as
// above). Fails with a ComError when it cannot be looked at.
enum class SchemaFound {
    Schema,      // its table Version
    NoTables,    // nothing yet
    OtherTables, // tables of something else
};
SchemaFound findSchema(const QString& connectionText);

} // namespace tessel
