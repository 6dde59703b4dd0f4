#pragma once

#include "common/data/datahandler.h"

#include <QString>
#include <array>

namespace tessel::bench {

class BenchDatabase;

// The steps of a batch of outbound items through the queue, as the services
// take them: the rules host stores them (one commit whose writes go ahead,
// a scope per message, each recipient's item and log entry one group of
// writes),
// the transport scans a page, claims the batch (one commit), and records the
// outcomes (one commit).
enum class Step { Store, Scan, Claim, Settle };
inline constexpr int kStepCount = 4;
// Commits per batch: store, claim and settle.
inline constexpr int kCommitsPerBatch = 3;
const char* stepName(Step step);

struct CycleTimes {
    std::array<qint64, kStepCount> nanoseconds{};
    qint64 cpuNanoseconds = 0; // this process's CPU (user+sys) over the timed batches
    // The CPU of the server process of the connection in each step, when
    // known (PostgreSQL on this machine).
    std::array<qint64, kStepCount> serverNanoseconds{};
    bool serverKnown = true;
    int items = 0;
    int batches = 0;

    qint64 total() const;
};

// Runs batches through a DataHandler on the empty connection text. Each step
// checks its result; any failure throws BenchFailure with the handler's report.
class QueueCycle {
public:
    // `recipients`: the recipients of each message the rules host stores.
    QueueCycle(const BenchDatabase& database, int batchSize, int recipients);

    // Runs `count` items in batches; their step times are added to times()
    // when `timed` is set (warm-up batches are not).
    void run(int count, bool timed);

    // After the runs: the queue is empty, the log holds one sent entry per
    // item, and the last entry reads back as it was written.
    void verify();

    const CycleTimes& times() const { return times_; }

private:
    struct Item {
        QString messageID;
        QString body;
        QString queueID;
    };

    void runBatch(int size, bool timed);
    qint64 serverCpuNanoseconds();
    void store(std::vector<Item>& items);
    void scan(std::vector<Item>& items);
    void claim(const std::vector<Item>& items);
    void settle(const std::vector<Item>& items);
    [[noreturn]] void fail(const QString& what) const;

    const BenchDatabase& database_;
    const int batchSize_;
    const int recipients_;
    DataHandler handler_;
    QString lastReport_;
    CycleTimes times_;
    int itemsRun_ = 0;
    qint64 backendPid_ = 0; // 0 not asked yet, -1 unknown
    QString lastMessageID_;
    QString lastBody_;
};

// This process's CPU time so far (user+sys, from /proc), in nanoseconds; negative when unknown.
qint64 processCpuNanoseconds();

} // namespace tessel::bench
