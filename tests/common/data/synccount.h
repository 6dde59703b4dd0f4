#pragma once

#include <QString>

namespace tessel::test::synccount {

// Counts the flushes to disk (xSync) that SQLite asks for, per file, in this
// process: a file system layer over SQLite's default one ("unix"), made the
// default by install(). Connections opened afterwards go through it, so a
// test sees whether a commit waited for the disk without trusting the code
// under test.

// Makes the counting layer SQLite's default; once per process, later calls
// do nothing.
void install();

// The flushes of the database file's write-ahead log so far (0 when none).
int logSyncs(const QString& databasePath);

// The next `count` flushes asked for, of any file, fail as a disk that
// refuses them does (SQLITE_IOERR_FSYNC), without reaching the disk; they
// are counted all the same.
void failSyncs(int count);

} // namespace tessel::test::synccount
