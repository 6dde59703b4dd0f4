#pragma once

// The routing and pricing editors by dialog id: "frmEditNetworks",
// "frmEditPrefixes" and "frmEditCosts" (no arguments).
namespace tessel::routing {

void registerDialogs();

} // namespace tessel::routing
