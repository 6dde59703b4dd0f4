#pragma once

#include <QString>

namespace tessel::router {

// Start-up preparation, run by the Router at each start: records the
// program's folder as Path (only when missing) and the running version as
// Version, creates the default SQLite database from the creation script when
// the installation uses it and it is missing, creates the schema in a
// PostgreSQL database that has no tables yet (a line says so; one holding
// other tables is reported and left alone), and creates the log file when it
// is missing. A step that fails is skipped and returns its reason in the
// list; the caller starts regardless. A settings file that cannot be trusted
// or read is returned as the only problems, and nothing is written. What was
// done that deserves a line (a schema created) goes to NOTES.
QStringList PrepareStart(QStringList* notes = nullptr);

} // namespace tessel::router
