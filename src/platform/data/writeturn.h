#pragma once

// The hand-over of an SQLite database's one write lock between connections
// (threads and processes). A connection that finds the lock taken sleeps
// and looks again; without a word from the holder it would sleep on long
// after the lock came free, and a writer that comes back at once would take
// the lock again before any sleeper looked. Each connection that ends a
// write transaction counts a release in a word shared by every program of
// the installation (a small file in its run folder, mapped in memory) and
// wakes the sleepers on it, so that one of them takes the lock within
// microseconds. A lost word costs nothing but the sleep it would have cut
// short: the sleepers look again when their sleep ends, as before.

#include <QString>
#include <cstdint>

namespace tessel::writeturn {

struct Turn;

// The shared word of the SQLite file PATH, mapped once per process; null
// when it cannot be (no run folder): the sleepers then sleep their time out.
Turn* forDatabase(const QString& path);

// Releases counted so far.
uint32_t releases(const Turn& turn);

// Sleeps until a release after SEEN is counted, or for MICROSECONDS.
void waitForRelease(Turn& turn, uint32_t seen, int microseconds);

// Counts a release and wakes the sleepers, if any.
void released(Turn& turn);

} // namespace tessel::writeturn
