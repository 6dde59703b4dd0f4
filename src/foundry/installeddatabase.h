#pragma once

#include "foundry/wizardsettings.h"

namespace tessel::foundry {

// The wizard's starting settings: the database this installation is set up
// to use (its SQLite file, or its PostgreSQL server, database and user), so
// that the connection page offers it rather than a file of its own. The
// password is not taken over. Settings that cannot be read give the
// installation's default SQLite file.
WizardSettings installedDatabase();

} // namespace tessel::foundry
