#pragma once

// Figures of the SQLite writes of each thread, for benchmarks: how often a
// thread committed, how long its commits took, how long it waited for
// another connection's write lock and how long it held that lock. They are
// kept only when TESSEL_BENCH_DATA_STATS names a folder: each process then
// keeps them in a file of its own there (PROGRAM-PID.stats), shared memory
// that a benchmark reads while the process runs. Otherwise every call is a
// test of one pointer.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace tessel::writestats {

enum Counter : int {
    Commits,        // commits of a change, with or without BEGIN
    CommitNs,       // time in the COMMITs of transactions (their log's sync)
    LockWaits,      // waits for another connection's write lock
    LockWaitNs,     // time in those waits
    HeldNs,         // write lock held: a BEGIN IMMEDIATE's success to its end
    BatchCommits,   // commits of a batch of calls
    BatchCalls,     // calls that changed something in those batches
    Checkpoints,    // the log copied into the database after a commit
    CheckpointNs,   // time in those copies
    kCounters,
};

// Whether figures are kept (decided once per process).
bool enabled();

// Adds to the calling thread's figure. Cheap when figures are not kept.
void add(Counter counter, uint64_t amount);

// Nanoseconds of the steady clock, for the measured spans.
int64_t nowNs();

// A thread's figures as read from a process's file.
struct ThreadFigures {
    QString thread;
    uint64_t values[kCounters] = {};
};

// The figures in the file PATH (one entry per thread that wrote); empty when
// the file cannot be read.
QList<ThreadFigures> read(const QString& path);

} // namespace tessel::writestats
