#pragma once

namespace tessel::installsettings {

// Registers the installation's settings dialogs by id with the dialog
// registry: frmConfDB, frmConfPortway, frmConfGWFileQ, frmConfArbiter,
// frmConfLogging, frmSysOptions, frmAcctOptions.
void registerDialogs();

// A remote Manager's start: opens frmConfDB before the main window when the
// stored method lacks its essential value (no SQLite file, no PostgreSQL
// server). True when it opened the dialog.
bool askForMissingDatabase();

} // namespace tessel::installsettings
