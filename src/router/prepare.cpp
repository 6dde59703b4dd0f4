/*
 * Readies settings, database and log file at start, gathering failures as text instead of stopping
 * at the first. PrepareStart returns early only when a settings hive is unreadable; otherwise it
 * writes the settings, then lets configuredConnection choose between the SQLite and PostgreSQL
 * helpers, and opens the log last. Both helpers take their schema from CreationScript and append
 * to the caller's problem list, so its order follows the steps.
 */
#include "router/prepare.h"

#include "common/dbconnection/configuredconnection.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "platform/data/schemascript.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "router/routersettings.h"
#include "router/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace tessel::router {

namespace {

QString CreationScript(const QString& engine, QStringList& problems)
{
    QFile script(builtInSchemaScript(engine, QStringLiteral("create.sql")));
    if (!script.open(QIODevice::ReadOnly)) {
        // The reason is recorded here, so both callers just return on an empty script and add no
        // message of their own.
        problems << QStringLiteral("The database creation script is not in this program.");
        return QString();
    }
    return QString::fromUtf8(script.readAll());
}

// The file every program opens.
void PrepareSqlite(const QString& dbPath, QStringList& problems)
{
    // An existing file is left alone whatever it holds: neither its schema nor its permissions are
    // looked at on later starts.
    if (QFileInfo::exists(dbPath))
        return;
    const QString script = CreationScript(QStringLiteral("sqlite"), problems);
    if (script.isEmpty())
        return;
    try {
        // The folder must exist before the database file can be created in it. The result is not
        // checked here, as a missing folder shows up when the creation fails.
        QDir().mkpath(QFileInfo(dbPath).absolutePath());
        createSQLiteDatabase(dbPath, script);
        // Reached only for a file just created, since a ComError skips it; it leaves reading and
        // writing to the owner alone.
        QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const ComError& e) {
        problems << QStringLiteral("The database %1 cannot be created: %2").arg(dbPath, e.description());
    }
}

// The database the settings name is made by its administrator; an empty one
// gets the schema here, as the SQLite file does.
void PreparePostgres(QStringList& problems, QStringList& notes)
{
    const QString script = CreationScript(QStringLiteral("postgresql"), problems);
    if (script.isEmpty())
        return;
    // Used in the messages below only; the name is not handed to ensurePostgresSchema.
    const QString database = ReadSetting(QStringLiteral("Database"), QStringLiteral("ODBSQLDB"), QStringLiteral("TesselServer"));
    try {
        // Present is silent, Created adds a note because the start changed the database, and
        // Foreign adds a problem because the administrator has to act.
        switch (ensurePostgresSchema(QString(), script)) {
        case SchemaState::Present:
            break;
        case SchemaState::Created:
            notes << QStringLiteral("The PostgreSQL database %1 had no tables: the TesselServer schema was created in it.")
                            .arg(database);
            break;
        case SchemaState::Foreign:
            problems << QStringLiteral("The PostgreSQL database %1 holds other tables and not the TesselServer schema "
                                       "(no table Version): the schema is missing. Name an empty database in ODBSQLDB "
                                       "(createdb NAME) and start tessel-router: it creates the schema there.")
                            .arg(database);
            break;
        }
    } catch (const ComError& e) {
        problems << QStringLiteral("The PostgreSQL database %1 cannot be checked for its schema: %2 %3")
                        .arg(database, e.description(), databaseSettingsAdvice(e.description()));
    }
}

} // namespace

QStringList PrepareStart(QStringList* notes)
{
    // Settings that others could have written are neither trusted nor
    // rewritten as this user's: nothing is prepared on them.
    if (QStringList problems = settings::unreadableHives(); !problems.isEmpty())
        return problems;
    QStringList problems;
    const RegLib reg;
    // The write is tried only when Path is empty, so a folder set earlier survives a start from
    // another place. Version, by contrast, is rewritten at each start.
    if (ReadSetting(QStringLiteral("Path"), QString()).isEmpty()
        && reg.WriteRegValue(RegHive::LocalMachine, RootKey(), QStringLiteral("Path"), RegValueType::String,
                             QCoreApplication::applicationDirPath()) != 0)
        problems << QStringLiteral("The setting Path cannot be written.");
    if (reg.WriteRegValue(RegHive::LocalMachine, RootKey(), QStringLiteral("Version"), RegValueType::String, VersionText()) != 0)
        problems << QStringLiteral("The setting Version cannot be written.");

    // The database the programs' data layer opens, as it reads the settings.
    QStringList done;
    // A ComError from configuredConnection lands here, so unusable connection settings cost the
    // database step alone and the log file is still prepared.
    try {
        const ConnectionTarget target = configuredConnection();
        if (target.kind == ConnectionTarget::Kind::PostgreSQL)
            PreparePostgres(problems, done);
        else
            PrepareSqlite(target.path, problems);
    } catch (const ComError& e) {
        problems << QStringLiteral("No database is prepared: %1").arg(e.description());
    }
    // Replaces the caller's list rather than adding to it. After the early return above, the
    // caller's list is left untouched.
    if (notes)
        *notes = done;

    // Not through a symbolic link planted in its place.
    const QString logPath = home::logPath();
    QString why;
    // Opened just to make sure the file exists and can be written, then closed at once. Zero is a
    // valid descriptor, hence the test for >= 0.
    if (const int fd = home::openForAppend(logPath, why); fd >= 0)
        ::close(fd);
    else
        problems << QStringLiteral("The log file %1 cannot be created: %2").arg(logPath, why);
    return problems;
}

} // namespace tessel::router
