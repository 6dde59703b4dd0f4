/*
 * Drives batches of made-up SMS items through store, scan, claim and settle, and times each step.
 * run() cuts the work into batches for runBatch(), which creates the items and passes the same
 * list from step to step: store() writes them, scan() fills in the queue identifiers, and claim()
 * and settle() depend on those. Each batch must leave the queue empty, because scan() expects to
 * find its own items and no others. verify() comes after the last run and compares the database
 * with the count and the last item remembered here.
 */
#include "queuecycle.h"

#include "benchdatabase.h"
#include "benchfailure.h"
#include "common/text/utils.h"
#include "interrupt.h"
#include "modem/simprocess.h"
#include "platform/data/sqldataaccess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>

namespace tessel::bench {

namespace {

const QString kOutbound = QStringLiteral("O");
const QString kContent = QStringLiteral("Windows-1252");
const QString kFromAddress = QStringLiteral("frontdesk@example.org");
const QString kFromName = QStringLiteral("Front Desk");
const QString kToAddress = QStringLiteral("+64211234567");
const QString kSubject = QStringLiteral("Meeting");
const QString kQueuedStatus = QStringLiteral("0");
const QString kSentStatus = QStringLiteral("1");

QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString bodyOf(int item)
{
    // The number makes each body distinct, which lets verify() tell the last item's log entry from
    // another's.
    return QStringLiteral("Message %1: the meeting moves to 3 pm in room 12; please confirm by replying YES or NO "
                          "before noon tomorrow. Thanks, the front desk.")
        .arg(item);
}

} // namespace

qint64 processCpuNanoseconds()
{
    // Converts milliseconds to nanoseconds: 12.5 becomes 12,500,000.
    return qint64(ProcessCpuMsOf(QCoreApplication::applicationPid()) * 1e6);
}

const char* stepName(Step step)
{
    switch (step) {
    case Step::Store:
        return "store";
    case Step::Scan:
        return "scan";
    case Step::Claim:
        return "claim";
    case Step::Settle:
        return "settle";
    }
    return "unknown";
}

// Sums the wall time of the four steps. Creating the items and reading the server's CPU are left
// out, since the timer is restarted after them.
qint64 CycleTimes::total() const
{
    qint64 sum = 0;
    for (qint64 ns : nanoseconds)
        sum += ns;
    return sum;
}

// Both sizes are raised to at least 1: a batch size of 0 would keep run() looping without
// progress, and 0 recipients would do the same to the loop in store().
QueueCycle::QueueCycle(const BenchDatabase& database, int batchSize, int recipients)
    : database_(database), batchSize_(qMax(1, batchSize)), recipients_(qMax(1, recipients))
{
    // Keeps the latest event the handler logs, so that fail() can add the handler's own reason to
    // the message.
    QObject::connect(&handler_, &DataHandler::EventLog, &handler_,
                     [this](QString, int, QString source, QString message) { lastReport_ = source + ": " + message; });
}

// Adds the handler's last report in parentheses when there is one. runBatch() and verify() clear
// it first, so an old report is not quoted for a new failure.
void QueueCycle::fail(const QString& what) const
{
    throw BenchFailure(lastReport_.isEmpty() ? what : what + QStringLiteral(" (") + lastReport_ + u')');
}

// The CPU of the server process that serves this connection, when the
// server runs on this machine and its /proc entry can be read.
qint64 QueueCycle::serverCpuNanoseconds()
{
    if (database_.kind() != ConnectionTarget::Kind::PostgreSQL)
        return -1;
    if (backendPid_ == 0) {
        // Marked unknown before asking, so that a query without a usable answer is not repeated at
        // each later reading.
        backendPid_ = -1;
        const RecordSetPtr backend = handler_.EvaluateSQL(QStringLiteral("SELECT pg_backend_pid()"));
        if (backend && backend->IsOpen() && backend->RecordCount() == 1) {
            backend->MoveFirst();
            backendPid_ = backend->Field(0).toLongLong();
        }
    }
    const double ms = ProcessCpuMsOf(backendPid_);
    return ms < 0 ? -1 : qint64(ms * 1e6);
}

void QueueCycle::run(int count, bool timed)
{
    // The handler works on the empty connection text and the two cycles take turns, so each run
    // has to select its own database first.
    database_.activate();
    while (count > 0) {
        if (interrupted())
            throw BenchFailure(QStringLiteral("interrupted"));
        // The last batch may be smaller: 250 items in batches of 100 run as 100, 100 and 50.
        const int size = qMin(count, batchSize_);
        runBatch(size, timed);
        count -= size;
    }
}

// Takes one batch through the four steps in order. The size must be at least 1, which run()
// ensures, because the last item is read at the end.
void QueueCycle::runBatch(int size, bool timed)
{
    lastReport_.clear();
    std::vector<Item> items(size_t(size), Item{});
    for (Item& item : items) {
        item.messageID = modUtils::CreateGUIDString();
        if (item.messageID.isEmpty())
            fail(QStringLiteral("no message identifier: the secure random source failed"));
        // Warm-up items are counted too, since they also leave entries in the log that verify()
        // counts.
        item.body = bodyOf(++itemsRun_);
    }

    std::array<qint64, kStepCount> ns{};
    std::array<qint64, kStepCount> server{};
    bool serverKnown = true;
    QElapsedTimer timer;
    // The first reading on PostgreSQL also queries the backend's process id; doing it here keeps
    // that query out of the store step's time.
    qint64 serverMark = serverCpuNanoseconds();
    const qint64 cpuBefore = processCpuNanoseconds();
    // Closes a step. The elapsed time is taken first and the timer restarted last, so the cost of
    // reading the server's CPU falls in no step. The server's CPU is the difference between this
    // reading and the one before it.
    auto lap = [&](Step step) {
        ns[int(step)] = timer.nsecsElapsed();
        const qint64 serverNow = serverCpuNanoseconds();
        // A difference involving a reading of -1 has no meaning, so one such reading marks the
        // server figures of the whole batch as unknown.
        serverKnown = serverKnown && serverMark >= 0 && serverNow >= 0;
        server[int(step)] = serverNow - serverMark;
        serverMark = serverNow;
        timer.start();
    };
    try {
        timer.start();
        store(items);
        lap(Step::Store);
        scan(items);
        lap(Step::Scan);
        claim(items);
        lap(Step::Claim);
        settle(items);
        lap(Step::Settle);
    } catch (const ComError& e) {
        // Database errors become a BenchFailure here, together with the handler's report; a
        // BenchFailure thrown by a step passes through unchanged.
        fail(QString::fromUtf8(e.what()));
    }
    const qint64 cpu = processCpuNanoseconds() - cpuBefore;

    // Remembered for untimed batches as well, because verify() checks the last item whether or not
    // it was timed.
    lastMessageID_ = items.back().messageID;
    lastBody_ = items.back().body;
    if (!timed)
        return;
    for (int s = 0; s < kStepCount; ++s) {
        times_.nanoseconds[s] += ns[s];
        times_.serverNanoseconds[s] += server[s];
    }
    times_.cpuNanoseconds += cpu;
    // One batch with unknown server CPU clears this for good, and printSteps() then leaves the
    // server figures out.
    times_.serverKnown = times_.serverKnown && serverKnown;
    times_.items += size;
    ++times_.batches;
}

// As the rules host stores its pass: one commit whose writes go ahead of
// their answers, each message a scope, in which each recipient's item
// and its transaction-log entry go as one group of writes, as the e-mail
// rule stores a message's recipients.
void QueueCycle::store(std::vector<Item>& items)
{
    // Opened before the message scopes, so that they all fall within its single commit.
    DataBatch batch(handler_.ConnectionString(), SqlDataAccessOptions{}, DataBatch::Writes::Ahead);
    for (size_t first = 0; first < items.size(); first += size_t(recipients_)) {
        // The last message may have fewer recipients: 5 items at 2 per message give the ranges
        // 0-1, 2-3 and 4.
        const size_t end = qMin(items.size(), first + size_t(recipients_));
        DataSavepoint scope(handler_.ConnectionString());
        std::vector<std::vector<DataHandler::PlannedWrite>> groups;
        for (size_t i = first; i < end; ++i) {
            const Item& item = items[i];
            QString cost = QStringLiteral("0.09");
            std::vector<DataHandler::PlannedWrite> writes{
                handler_.PlanWriteSMSItem(now(), QStringLiteral("Bench"), item.messageID, kContent, kFromAddress,
                                          kFromName, kToAddress, kSubject, item.body, kOutbound, QString(),
                                          QStringLiteral("1"), QStringLiteral("0"), QString())};
            // The plan may come back empty; the group then holds the item's write alone.
            if (std::optional<DataHandler::PlannedWrite> logged = handler_.PlanWriteTransLog(
                    now(), item.messageID, kContent, kFromAddress, kFromName, kToAddress, QString(), kSubject,
                    item.body, kOutbound, QStringLiteral("Bench Mobile"), cost, QStringLiteral("0"), kQueuedStatus,
                    QString(), QString(), QStringLiteral("0")))
                writes.push_back(std::move(*logged));
            groups.push_back(std::move(writes));
        }
        std::vector<std::vector<bool>> done;
        // The store fails when fewer groups ran than were planned, or when a write in the last
        // group that ran reports false.
        const size_t ran = handler_.RunWriteGroups(groups, done);
        if (ran < groups.size() || (ran > 0 && !std::all_of(done[ran - 1].begin(), done[ran - 1].end(),
                                                                 [](bool ok) { return ok; })))
            fail(QStringLiteral("storing the SMS and log entry of recipient %1 failed").arg(first + ran));
        scope.Release();
    }
    try {
        // Writes sent ahead have not all been answered before this point, so an earlier write's
        // error may surface only here; the message says when that is the case.
        batch.Commit();
    } catch (const ComError& e) {
        fail(QStringLiteral("the store's commit failed%1: %2")
                 .arg(batch.WritesAheadFailed() ? QStringLiteral(" (a write sent ahead failed)") : QString(),
                      QString::fromUtf8(e.what())));
    }
}

// The transport's page of due items, read field by field as its poll reads
// them. Every earlier item is gone, so the page holds exactly this batch.
void QueueCycle::scan(std::vector<Item>& items)
{
    RecordSetPtr due;
    QString direction = kOutbound;
    if (!handler_.ScanSMSQueue(due, direction, QStringLiteral("0"), 500))
        fail(QStringLiteral("ScanSMSQueue failed"));
    // The count must match exactly, which also keeps the index below within the items. In the
    // message, -1 stands for a record set that is absent or not open.
    if (!due || !due->IsOpen() || due->RecordCount() != qint32(items.size()))
        fail(QStringLiteral("ScanSMSQueue gave %1 rows instead of the %2 items stored")
                 .arg(due && due->IsOpen() ? due->RecordCount() : -1)
                 .arg(items.size()));
    size_t i = 0;
    for (due->MoveFirst(); !due->Eof(); due->MoveNext(), ++i) {
        static const char* const kRead[] = {"MessageID", "Source", "Content", "ToAddress",
                                            "FromName",  "Subject", "Body",   "Status"};
        // The values are dropped; the reads are made so that their cost counts in the scan step.
        for (const char* name : kRead)
            (void)due->Field(QLatin1String(name));
        // Rows are paired with items by position, so the order is checked before the row's queue
        // identifier is taken over for claim() and settle().
        if (due->Field(QStringLiteral("MessageID")).toString() != items[i].messageID)
            fail(QStringLiteral("ScanSMSQueue gave the items out of order"));
        items[i].queueID = due->Field(QStringLiteral("SMSQID")).toString();
    }
}

// As the transport claims a batch: one call, one commit.
void QueueCycle::claim(const std::vector<Item>& items)
{
    DataBatch batch(handler_.ConnectionString());
    QStringList ids;
    for (const Item& item : items)
        ids.append(item.queueID);
    QSet<QString> claimed;
    handler_.ClaimSMSItems(ids, claimed);
    // Each identifier must be among those reported as claimed; one absentee ends the run before
    // the commit.
    for (const Item& item : items)
        if (!claimed.contains(item.queueID))
            fail(QStringLiteral("the claim of item %1 changed no row").arg(item.queueID));
    batch.Commit();
}

// As the transport records a pass's outcomes: each item's log entry marked
// sent and the item removed, all the writes in one group, one commit.
void QueueCycle::settle(const std::vector<Item>& items)
{
    DataBatch batch(handler_.ConnectionString());
    const QString sentAt = now();
    std::vector<DataHandler::PlannedWrite> writes;
    for (const Item& item : items) {
        QString cost = QStringLiteral("0.09");
        if (std::optional<DataHandler::PlannedWrite> logged =
                handler_.PlanSetTLItemStatus(sentAt, kOutbound, kSentStatus, item.messageID, kToAddress, cost))
            writes.push_back(std::move(*logged));
        writes.push_back(handler_.PlanRemoveSMSItem(item.queueID));
    }
    const std::vector<bool> done = handler_.RunWrites(writes);
    // The index counts writes, not items: when each item has a log write and a removal, write 5 is
    // the removal of the third item.
    for (size_t w = 0; w < done.size(); ++w)
        if (!done[w])
            fail(QStringLiteral("the settling write %1 of the batch failed").arg(w));
    batch.Commit();
}

void QueueCycle::verify()
{
    database_.activate();
    lastReport_.clear();
    try {
        const qint32 left = handler_.GetSMSItems(kOutbound)->RecordCount();
        if (left != 0)
            fail(QStringLiteral("%1 outbound items are still queued after the run").arg(left));
        const qint32 logged = handler_.GetTransLogs()->RecordCount();
        // Warm-up items are included: with the defaults, 100 warm-up and 10000 timed items must
        // give 10100 entries. This holds only for a log that was empty at the start.
        if (logged != itemsRun_)
            fail(QStringLiteral("the transaction log holds %1 entries after %2 items").arg(logged).arg(itemsRun_));
        RecordSetPtr entry;
        if (!handler_.GetTransItem(lastMessageID_, kOutbound, entry))
            fail(QStringLiteral("the last transaction-log entry is missing"));
        // store() logs the status as "0", so reading "1" here shows that settle() updated the
        // entry.
        if (entry->Field(QStringLiteral("Body")).toString() != lastBody_
            || entry->Field(QStringLiteral("Subject")).toString() != kSubject
            || entry->Field(QStringLiteral("Status")).toString() != kSentStatus)
            fail(QStringLiteral("the last transaction-log entry does not read back as written and sent"));
    } catch (const ComError& e) {
        fail(QStringLiteral("reading back after the run failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace tessel::bench
