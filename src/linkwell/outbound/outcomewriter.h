#pragma once

#include "linkwell/outbound/outbounditem.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessel::linkwell {

// What became of one group of outcomes written in one commit.
struct GroupCommit {
    bool committed = false;
    QString failure; // why the commit failed
    // Per outcome of the group, the indexes of its writes that failed.
    std::vector<std::vector<size_t>> failedLogs;
    std::vector<std::vector<size_t>> failedQueue;
    // The data layer's log events during the commit: date, type, source, text.
    QList<QStringList> events;
};

// Writes the first `count` outcomes of `outcomes` in one commit, in the order
// their writes would run one by one; a write that fails is undone alone.
// The commit waits for no flush to disk (a killed process loses nothing of
// it): a LogFlush armed after it puts it there soon after. Touches nothing
// but the database: the caller reports.
GroupCommit CommitGroup(DataHandler& data, const std::deque<ItemOutcome>& outcomes, size_t count);

// Commits groups of outcomes on a thread of its own, with a connection of
// its own, so that the sends go on while the answered ones are recorded.
// One group at a time; `done` is called on that thread when it has ended.
class OutcomeWriter {
public:
    using HandlerFactory = std::function<std::unique_ptr<DataHandler>()>;

    OutcomeWriter(HandlerFactory handlers, std::function<void()> done);
    // Finishes the group under way.
    ~OutcomeWriter();
    OutcomeWriter(const OutcomeWriter&) = delete;
    OutcomeWriter& operator=(const OutcomeWriter&) = delete;

    // A group was given and has not been taken back.
    bool Busy() const { return busy_; }
    // The items of that group.
    const QStringList& Items() const { return items_; }
    size_t Size() const { return size_t(items_.size()); }

    void Start(std::deque<ItemOutcome> group);
    // Takes the group back with its result, waiting for its commit to end
    // when `wait`; false when there is none (or it has not ended).
    bool Take(std::deque<ItemOutcome>& group, GroupCommit& result, bool wait);

private:
    void Run();

    HandlerFactory handlers_;
    std::function<void()> done_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;    // the owner's view: given, not taken back
    bool queued_ = false;  // given, not yet committed
    bool ended_ = false;   // committed, not yet taken back
    bool quit_ = false;
    QStringList items_;
    std::deque<ItemOutcome> group_;
    GroupCommit result_;
    std::thread thread_;
};

// Puts the outcomes committed without a flush on disk soon after: armed
// after such a commit, it flushes the database's log once its interval is
// over, one flush for every commit of the interval, from the event loop of
// the thread that made it. A flush that fails is reported (the first of a
// run of failures) and tried again an interval later; the commits stay in
// the database meanwhile.
class LogFlush {
public:
    // Long enough that one flush serves many outcomes at a steady rate;
    // short enough that a power cut takes back only the last moments'
    // outcomes, whose items are then sent again.
    static constexpr int kIntervalMs = 100;

    using Report = std::function<void(const QString& failure)>;

    LogFlush(QString connectionString, Report report, int intervalMs = kIntervalMs);
    LogFlush(const LogFlush&) = delete;
    LogFlush& operator=(const LogFlush&) = delete;

    // After a commit without a flush: the flush comes within the interval.
    void Arm();
    // Flushes at once when armed (an orderly stop); false when that failed.
    bool FlushNow();

private:
    bool Flush();

    QString connectionString_;
    Report report_;
    QTimer timer_;
    bool failing_ = false;
};

} // namespace tessel::linkwell
