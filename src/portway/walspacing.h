#pragma once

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
// at kWalCheckpointPages. Elsewhere nothing. A store that cannot be reached
// is left alone: its writes report it, and a connection opened later keeps
// SQLite's mark.
void SpaceWalCheckpoints();

} // namespace tessel
