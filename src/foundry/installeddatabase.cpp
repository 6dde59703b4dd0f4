/*
 * Fills the wizard's settings from the installation's configured connection, starting from a
 * default SQLite path that stays in place if reading fails.
 */
#include "foundry/installeddatabase.h"

#include "common/dbconnection/configuredconnection.h"
#include "platform/home/installhome.h"

namespace tessel::foundry {

WizardSettings installedDatabase()
{
    WizardSettings settings;
    // Set before anything can throw, so a usable path is returned on each way out, including a
    // configured SQLite target with an empty path.
    settings.sqlitePath = home::databasePath();
    try {
        // The fields are copied only after this call has returned, so an exception from it cannot
        // leave them half filled.
        const ConnectionTarget target = configuredConnection();
        if (target.kind == ConnectionTarget::Kind::PostgreSQL) {
            settings.engine = Engine::PostgreSQL;
            settings.host = target.host;
            settings.port = target.port;
            settings.databaseName = target.database;
            settings.userName = target.user;
        } else if (!target.path.isEmpty()) {
            settings.sqlitePath = target.path;
        }
    } catch (const std::exception& failure) {
        // An unusable setting (such as the ODBC method) leaves the defaults.
        qWarning("The installation's database settings could not be read: %s", failure.what());
    }
    return settings;
}

} // namespace tessel::foundry
