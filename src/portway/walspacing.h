#pragma once

#include <QString>

struct sqlite3;

namespace tessel {

// SQLite copies its write-ahead log back into the database file (a
// checkpoint, with two flushes to disk) once the log holds this many pages.
// The commit that crosses the mark makes the copy before it returns, and
// every client waiting for a "250" waits with it: at SQLite's own mark of
// 1,000 pages that took a busy gateway about a seventh of its time. Fewer,
// larger checkpoints cost much less in all; the log then grows to about
// this many pages of 4 KiB (some 32 MiB) before it starts again from its
// beginning.
inline constexpr int kWalCheckpointPages = 8000;

// On SQLite: this thread's connection to the configured store checkpoints
// at kWalCheckpointPages, and the log is laid out to that size at once
// (GrowWal). Elsewhere nothing. A store that cannot be reached is left
// alone: its writes report it, and a connection opened later keeps
// SQLite's mark. Returns why the log could not be laid out, if so (the
// log then grows with its commits, as it would anyway).
QString SpaceWalCheckpoints();

// The log's size once it holds kWalCheckpointPages pages of pageSize bytes.
qint64 WalBytesAtMark(int pageSize);

// A commit that lengthens the log has the file system record the new
// blocks too: its flush to disk takes about twice as long as one that
// writes over blocks the log already has. Writes zeros past the log's end
// up to WalBytesAtMark and flushes them, a few MiB at a time while holding
// the write lock, so that no commit appends meanwhile; SQLite reads no
// frame past the last valid one, and zeros are none. Empty when done (or
// nothing to do), else why not.
QString GrowWal(sqlite3* db);

} // namespace tessel
