/*
 * Picks the session class for the chosen engine; nothing is opened yet, since both constructors
 * only store their settings.
 */
#include "foundry/session.h"

#include "foundry/postgressession.h"
#include "foundry/sqlitesession.h"

namespace tessel::foundry {

std::unique_ptr<Session> openSession(const WizardSettings& settings)
{
    if (settings.engine == Engine::SQLite)
        return std::make_unique<SQLiteSession>(settings.sqlitePath);
    return std::make_unique<PostgresSession>(settings);
}

} // namespace tessel::foundry
