#pragma once

namespace tessel::monitor {

// Registers "frmLogs" and "frmQueues" with the Manager's view factory.
void registerViews();

} // namespace tessel::monitor
