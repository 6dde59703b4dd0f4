#pragma once

// The address book's editors by dialog id: "frmUsers" (lRecID, iUserType)
// "frmGroups" (lRecID) and "frmUsersGroups" (EditMode, UserID or GroupID).
namespace tessel::directory {

void registerDialogs();

} // namespace tessel::directory
