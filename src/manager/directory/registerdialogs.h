#pragma once

// The address book's editors by dialog id: "frmUsers" (lRecID, iUserType)
// and "frmGroups" (lRecID).
namespace tessel::directory {

void registerDialogs();

} // namespace tessel::directory
