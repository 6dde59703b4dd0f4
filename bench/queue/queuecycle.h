#pragma once

#include "common/data/datahandler.h"

#include <QString>
#include <array>

namespace tessel::bench {

class BenchDatabase;

// The steps of one outbound item's way through the queue, as the transport
// service takes it.
enum class Step { WriteItem, QueryQueue, SetStatus, WriteTransLog, RemoveItem };
inline constexpr int kStepCount = 5;
const char* stepName(Step step);

struct CycleTimes {
    std::array<qint64, kStepCount> nanoseconds{};
    int cycles = 0;

    qint64 total() const;
};

// Runs the queue cycle on one database through a DataHandler on the empty
// connection text: write an outbound item, scan the queue and find it, set
// its status, write its transaction-log entry, remove it. Each step checks
// its result; any failure throws BenchFailure with the handler's report.
class QueueCycle {
public:
    explicit QueueCycle(const BenchDatabase& database);

    // Runs `count` cycles; their step times are added to times() when
    // `timed` is set (warm-up cycles are not).
    void run(int count, bool timed);

    // After the runs: the queue is empty, the log holds one entry per cycle,
    // and the last entry reads back as it was written.
    void verify();

    const CycleTimes& times() const { return times_; }

private:
    void runOne(bool timed);
    [[noreturn]] void fail(const QString& what) const;

    const BenchDatabase& database_;
    DataHandler handler_;
    QString lastReport_;
    CycleTimes times_;
    int cyclesRun_ = 0;
    QString lastMessageID_;
    QString lastBody_;
};

} // namespace tessel::bench
