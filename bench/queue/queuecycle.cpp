#include "queuecycle.h"

#include "benchdatabase.h"
#include "benchfailure.h"
#include "common/text/utils.h"
#include "interrupt.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace tessel::bench {

namespace {

const QString kOutbound = QStringLiteral("O");
const QString kContent = QStringLiteral("Windows-1252");
const QString kFromAddress = QStringLiteral("frontdesk@example.org");
const QString kFromName = QStringLiteral("Front Desk");
const QString kToAddress = QStringLiteral("+64211234567");
const QString kSubject = QStringLiteral("Meeting");
const QString kHandedToModem = QStringLiteral("1");
const QString kSent = QStringLiteral("1");

QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString bodyOf(int cycle)
{
    return QStringLiteral("Message %1: the meeting moves to 3 pm in room 12; please confirm by replying YES or NO "
                          "before noon tomorrow. Thanks, the front desk.")
        .arg(cycle);
}

} // namespace

const char* stepName(Step step)
{
    switch (step) {
    case Step::WriteItem:
        return "write_item";
    case Step::QueryQueue:
        return "query_queue";
    case Step::SetStatus:
        return "set_status";
    case Step::WriteTransLog:
        return "write_translog";
    case Step::RemoveItem:
        return "remove_item";
    }
    return "unknown";
}

qint64 CycleTimes::total() const
{
    qint64 sum = 0;
    for (qint64 ns : nanoseconds)
        sum += ns;
    return sum;
}

QueueCycle::QueueCycle(const BenchDatabase& database) : database_(database)
{
    QObject::connect(&handler_, &DataHandler::EventLog, &handler_,
                     [this](QString, int, QString source, QString message) { lastReport_ = source + ": " + message; });
}

void QueueCycle::fail(const QString& what) const
{
    throw BenchFailure(lastReport_.isEmpty() ? what : what + QStringLiteral(" (") + lastReport_ + u')');
}

void QueueCycle::run(int count, bool timed)
{
    database_.activate();
    for (int i = 0; i < count; ++i) {
        if (interrupted())
            throw BenchFailure(QStringLiteral("interrupted"));
        runOne(timed);
    }
}

void QueueCycle::runOne(bool timed)
{
    lastReport_.clear();
    const int cycle = ++cyclesRun_;
    const QString messageID = modUtils::CreateGUIDString();
    if (messageID.isEmpty())
        fail(QStringLiteral("no message identifier: the secure random source failed"));
    const QString body = bodyOf(cycle);

    std::array<qint64, kStepCount> ns{};
    QElapsedTimer timer;
    auto lap = [&](Step step) { ns[int(step)] = timer.nsecsElapsed(); timer.start(); };

    timer.start();
    if (!handler_.WriteSMSItem(now(), QStringLiteral("Bench"), messageID, kContent, kFromAddress, kFromName,
                               kToAddress, kSubject, body, kOutbound, QString(), QStringLiteral("1"),
                               QStringLiteral("0"), QString()))
        fail(QStringLiteral("WriteSMSItem of cycle %1 failed").arg(cycle));
    lap(Step::WriteItem);

    RecordSetPtr due;
    QString direction = kOutbound;
    if (!handler_.QuerySMSQueue(due, direction))
        fail(QStringLiteral("QuerySMSQueue of cycle %1 failed").arg(cycle));
    lap(Step::QueryQueue);
    // Every earlier item is gone, so the scan must give exactly this one.
    if (!due || !due->IsOpen() || due->RecordCount() != 1)
        fail(QStringLiteral("QuerySMSQueue of cycle %1 gave %2 rows instead of the one item written")
                 .arg(cycle)
                 .arg(due && due->IsOpen() ? due->RecordCount() : -1));
    due->MoveFirst();
    if (due->Field(QStringLiteral("MessageID")).toString() != messageID)
        fail(QStringLiteral("QuerySMSQueue of cycle %1 gave another item than the one written").arg(cycle));
    const QString queueID = due->Field(QStringLiteral("SMSQID")).toString();
    timer.start();

    if (!handler_.SetSMSItemStatus(queueID, kHandedToModem, now(), QStringLiteral("0"), QString()))
        fail(QStringLiteral("SetSMSItemStatus of item %1 failed").arg(queueID));
    lap(Step::SetStatus);

    QString cost = QStringLiteral("0.09");
    if (!handler_.WriteTransLog(now(), messageID, kContent, kFromAddress, kFromName, kToAddress, QString(), kSubject,
                                body, kOutbound, QStringLiteral("Bench Mobile"), cost, QStringLiteral("0"), kSent,
                                QString(), QString(), QStringLiteral("0")))
        fail(QStringLiteral("WriteTransLog of item %1 failed").arg(queueID));
    lap(Step::WriteTransLog);

    if (!handler_.RemoveSMSItem(queueID))
        fail(QStringLiteral("RemoveSMSItem of item %1 failed").arg(queueID));
    lap(Step::RemoveItem);

    lastMessageID_ = messageID;
    lastBody_ = body;
    if (!timed)
        return;
    for (int s = 0; s < kStepCount; ++s)
        times_.nanoseconds[s] += ns[s];
    ++times_.cycles;
}

void QueueCycle::verify()
{
    database_.activate();
    lastReport_.clear();
    RecordSetPtr due;
    QString direction = kOutbound;
    if (!handler_.QuerySMSQueue(due, direction))
        fail(QStringLiteral("the closing QuerySMSQueue failed"));
    if (due->RecordCount() != 0)
        fail(QStringLiteral("%1 items are still due after the run").arg(due->RecordCount()));
    try {
        const qint32 left = handler_.GetSMSItems(kOutbound)->RecordCount();
        if (left != 0)
            fail(QStringLiteral("%1 outbound items are still queued after the run").arg(left));
        const qint32 logged = handler_.GetTransLogs()->RecordCount();
        if (logged != cyclesRun_)
            fail(QStringLiteral("the transaction log holds %1 entries after %2 cycles").arg(logged).arg(cyclesRun_));
        RecordSetPtr entry;
        if (!handler_.GetTransItem(lastMessageID_, kOutbound, entry))
            fail(QStringLiteral("the last transaction-log entry is missing"));
        if (entry->Field(QStringLiteral("Body")).toString() != lastBody_
            || entry->Field(QStringLiteral("Subject")).toString() != kSubject)
            fail(QStringLiteral("the last transaction-log entry does not read back as written"));
    } catch (const ComError& e) {
        fail(QStringLiteral("reading back after the run failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace tessel::bench
