#pragma once

#include "platform/data/connectionpool.h"

#include <QString>

struct sqlite3;

namespace tessel {

// Every connection the pool opens checkpoints at this mark (see there). The
// commit that crosses it makes the copy before it returns, and every client
// waiting for a "250" waits with it: at SQLite's own mark of 1,000 pages
// that took a busy gateway about a seventh of its time.
inline constexpr int kWalCheckpointPages = connectionpool::kWalCheckpointPages;

// On SQLite: the log of this thread's connection to the configured store is
// laid out to kWalCheckpointPages pages at once (GrowWal). Elsewhere
// nothing. A store that cannot be reached is left alone: its writes report
// it. Returns why the log could not be laid out, if so (the log then grows
// with its commits, as it would anyway).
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
