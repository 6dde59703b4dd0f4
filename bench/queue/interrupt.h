#pragma once

namespace tessel::bench {

// Ctrl-C and SIGTERM only set a flag, so that the run ends between two
// cycles and still removes its cluster and database.
void installInterruptHandler();
bool interrupted();

} // namespace tessel::bench
