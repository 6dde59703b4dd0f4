#pragma once

#include <QString>

namespace tessel::foundry {

enum class WizardMode { Create = 0, Update = 1 };
enum class Engine { SQLite = 0, PostgreSQL = 1 };

// "SQLite" or "PostgreSQL", as the wizard's texts name them.
QString engineName(Engine engine);

// What the wizard's pages gather for one run; kept in memory only.
struct WizardSettings {
    WizardMode mode = WizardMode::Create;
    Engine engine = Engine::SQLite;
    QString sqlitePath;     // the database file (SQLite)
    QString host;           // PostgreSQL server
    int port = 5432;
    QString userName;
    QString password;
    QString databaseName = QStringLiteral("TesselServer"); // PostgreSQL
    QString batchFilePath;
    QString batchText;
    // What the administrator typed to allow an existing database to be
    // dropped; a drop happens only when it equals targetName().
    QString confirmedName;

    // The name the administrator types to confirm a drop: the database's
    // name, or the file's name for SQLite.
    QString targetName() const;
    // The database or file as shown in messages (no password).
    QString describe() const;
};

// The batch file offered while none was chosen: create.sql or update.sql of
// the engine's folder under db/ in the installation folder when it is there,
// else the program's built-in copy of it.
QString defaultBatchFile(const QString& installFolder, WizardMode mode, Engine engine);

} // namespace tessel::foundry
