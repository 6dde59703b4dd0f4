/*
 * Writes groups of item outcomes to the database on a worker thread and flushes the database log
 * later on a timer. Start hands over one group, Run passes it to CommitGroup, and Take returns the
 * group with its result, so that index i in the failure lists still matches group[i]. The mutex
 * guards the handover flags, while the group itself belongs to the worker from Start until ended_
 * is set. A new Start must wait until Take has returned true. LogFlush works separately: Arm
 * follows a commit, and a failed flush arms itself again.
 */
#include "linkwell/outbound/outcomewriter.h"

#include "linkwell/core/logtext.h"
#include "platform/data/logflush.h"
#include "platform/data/sqldataaccess.h"

namespace tessel::linkwell {

namespace {

// Runs the planned writes of the outcomes [first, end) as one group of calls.
void RunPlanned(DataHandler& data, const std::deque<ItemOutcome>& outcomes, size_t first, size_t end,
                GroupCommit& result)
{
    // Leads from a position in calls back to the write it came from. With one log and one queue
    // write in outcome 0 and one log write in outcome 1, the owners are {0, log, 0}, {0, queue,
    // 0}, {1, log, 0}; if done[2] is false, failedLogs[1] receives 0.
    struct Owner {
        size_t outcome;
        bool log;
        size_t write;
    };
    std::vector<DataHandler::PlannedWrite> calls;
    std::vector<Owner> owners;
    for (size_t i = first; i < end; ++i) {
        const ItemOutcome& outcome = outcomes[i];
        // A write whose plan gives no call gets no owner either, so both vectors stay in step and
        // it is not counted as failed.
        for (size_t w = 0; w < outcome.logWrites.size(); ++w)
            if (std::optional<DataHandler::PlannedWrite> call = outcome.logWrites[w].plan(data)) {
                calls.push_back(std::move(*call));
                owners.push_back({i, true, w});
            }
        for (size_t w = 0; w < outcome.queueWrites.size(); ++w)
            if (std::optional<DataHandler::PlannedWrite> call = outcome.queueWrites[w].plan(data)) {
                calls.push_back(std::move(*call));
                owners.push_back({i, false, w});
            }
    }
    const std::vector<bool> done = data.RunWrites(calls);
    for (size_t c = 0; c < owners.size(); ++c)
        if (!done[c])
            (owners[c].log ? result.failedLogs : result.failedQueue)[owners[c].outcome].push_back(owners[c].write);
}

} // namespace

// A write that reports false is only noted by its index and the rest still commits; an exception
// ends the group with committed false and failure set.
GroupCommit CommitGroup(DataHandler& data, const std::deque<ItemOutcome>& outcomes, size_t count)
{
    GroupCommit result;
    // Sized ahead of the try, so a caller can index both lists even when opening the batch throws.
    result.failedLogs.resize(count);
    result.failedQueue.resize(count);
    try {
        // A kill loses nothing of it; a power cut before the log's flush
        // only sends its items again.
        DataBatch batch(data.ConnectionString(), {}, DataBatch::Writes::Immediate, DataBatch::Flush::Later);
        size_t i = 0;
        while (i < count) {
            // A run of outcomes made of planned calls leaves together.
            size_t end = i;
            // Order is kept across both kinds. If of four outcomes only 2 is not planned, the runs
            // are [0, 2), then outcome 2 by itself, then [3, 4).
            while (end < count && outcomes[end].planned())
                ++end;
            if (end > i) {
                RunPlanned(data, outcomes, i, end, result);
                i = end;
                continue;
            }
            const ItemOutcome& outcome = outcomes[i];
            for (size_t w = 0; w < outcome.logWrites.size(); ++w)
                if (!outcome.logWrites[w].run(data))
                    result.failedLogs[i].push_back(w);
            for (size_t w = 0; w < outcome.queueWrites.size(); ++w)
                if (!outcome.queueWrites[w].run(data))
                    result.failedQueue[i].push_back(w);
            ++i;
        }
        batch.Commit();
        result.committed = true;
    } catch (const ComError& error) {
        result.failure = ErrorText(error);
    } catch (const std::exception& error) {
        result.failure = ErrorText(error);
    }
    return result;
}

OutcomeWriter::OutcomeWriter(HandlerFactory handlers, std::function<void()> done)
    : handlers_(std::move(handlers)), done_(std::move(done))
{
    thread_ = std::thread([this] { Run(); });
}

OutcomeWriter::~OutcomeWriter()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// busy_ and items_ are set without the lock, so Start and Take belong on the same thread.
void OutcomeWriter::Start(std::deque<ItemOutcome> group)
{
    items_.clear();
    for (const ItemOutcome& outcome : group)
        items_.append(outcome.SMSQID);
    busy_ = true;
    {
        const std::lock_guard lock(mutex_);
        group_ = std::move(group);
        queued_ = true;
        ended_ = false;
    }
    changed_.notify_all();
}

// Without wait, returns false at once while the group is still being written.
bool OutcomeWriter::Take(std::deque<ItemOutcome>& group, GroupCommit& result, bool wait)
{
    if (!busy_)
        return false;
    std::unique_lock lock(mutex_);
    if (wait)
        changed_.wait(lock, [this] { return ended_; });
    if (!ended_)
        return false;
    group = std::move(group_);
    group_.clear();
    result = std::move(result_);
    result_ = GroupCommit();
    ended_ = false;
    busy_ = false;
    items_.clear();
    return true;
}

void OutcomeWriter::Run()
{
    // Made and used on this thread alone: its connection is this thread's.
    std::unique_ptr<DataHandler> data;
    QList<QStringList> events;
    std::unique_lock lock(mutex_);
    for (;;) {
        // queued_ is tested before quitting, so a group handed over just before destruction is
        // still written.
        changed_.wait(lock, [this] { return quit_ || queued_; });
        if (!queued_)
            break;
        queued_ = false;
        lock.unlock();
        GroupCommit result;
        try {
            // If the factory throws, data stays null and the next group tries again.
            if (!data) {
                data = handlers_();
                // A direct connection fills events inside the emitting call, before the result is
                // put together.
                QObject::connect(
                    data.get(), &DataHandler::EventLog, data.get(),
                    [&events](const QString& dateTime, int type, const QString& source, const QString& message) {
                        events.append({dateTime, QString::number(type), source, message});
                    },
                    Qt::DirectConnection);
            }
            result = CommitGroup(*data, group_, group_.size());
        } catch (const ComError& error) {
            result.failure = ErrorText(error);
            result.failedLogs.resize(group_.size());
            result.failedQueue.resize(group_.size());
        } catch (const std::exception& error) {
            result.failure = ErrorText(error);
            result.failedLogs.resize(group_.size());
            result.failedQueue.resize(group_.size());
        }
        result.events = std::exchange(events, {});
        lock.lock();
        result_ = std::move(result);
        ended_ = true;
        changed_.notify_all();
        // The callback runs on this worker thread, unlocked, because Take locks the same mutex.
        lock.unlock();
        if (done_)
            done_();
        lock.lock();
    }
    lock.unlock();
    // Destroyed here while events, which its connection refers to, still exists.
    data.reset();
}

LogFlush::LogFlush(QString connectionString, Report report, int intervalMs)
    : connectionString_(std::move(connectionString)), report_(std::move(report))
{
    timer_.setSingleShot(true);
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Flush(); });
}

void LogFlush::Arm()
{
    // An armed flush comes after this commit too.
    if (!timer_.isActive())
        timer_.start();
}

bool LogFlush::FlushNow()
{
    // An idle timer means no flush is due; after a failure it is running, so this tries again.
    if (!timer_.isActive())
        return true;
    timer_.stop();
    return Flush();
}

bool LogFlush::Flush()
{
    try {
        flushDatabaseLog(connectionString_);
        failing_ = false;
        return true;
    } catch (const ComError& error) {
        // Only the first failure in a row is reported: fail, fail, success, fail gives two
        // reports.
        if (!std::exchange(failing_, true) && report_)
            report_(ErrorText(error));
    } catch (const std::exception& error) {
        if (!std::exchange(failing_, true) && report_)
            report_(ErrorText(error));
    }
    timer_.start();
    return false;
}

} // namespace tessel::linkwell
