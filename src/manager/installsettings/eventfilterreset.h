#pragma once

namespace tessel::installsettings {

// Puts the event log's filter back to its defaults (every severity, 5000
// items, newest first, no source, no dates), in the applied state and in a
// filter dialog that is open, since a new database has other sources.
void resetEventLogFilter();

} // namespace tessel::installsettings
