/*
 * Turns the database's view of a queue into plain values for the queue list: rows, counters,
 * column texts and button states. readQueue fetches the rows and then the counts, and folds a
 * database error into the snapshot instead of passing it on. The remaining functions work from the
 * queue type, an item or that snapshot and touch no widgets, so the view decides how to show the
 * results. Headers and cells are built separately and must keep the same column order.
 */
#include "manager/monitor/queuemodel.h"

#include "common/data/datahandler.h"
#include "manager/monitor/recordtext.h"
#include "platform/com/comerror.h"

namespace tessel::monitor {

namespace {

// Empty text converts to 0, so a Null or missing count column reads as zero rather than as a
// failure.
qint64 number(const RecordSet& rs, const char* name)
{
    return fieldText(rs, name).toLongLong();
}

// Serves both kinds of row set; just the key and last-attempt columns are chosen by kind. A column
// that one kind lacks comes back from fieldText as empty text, or as 0 for the integer fields.
QueueItem readItem(const RecordSet& rs, bool sms)
{
    QueueItem item;
    item.key = fieldText(rs, sms ? "SMSQID" : "GWQID");
    item.created = fieldText(rs, "Created");
    item.fromAddress = fieldText(rs, "FromAddress");
    item.toAddress = fieldText(rs, "ToAddress");
    item.status = fieldText(rs, "Status");
    item.statusCode = fieldText(rs, "StatusCode").toInt();
    item.retries = fieldText(rs, "Retries");
    item.lastTry = fieldText(rs, sms ? "SendDT" : "LastTry");
    item.messageId = fieldText(rs, "MessageID");
    item.segment = fieldText(rs, "Segment").toInt();
    item.dtReceived = fieldText(rs, "DTReceived");
    item.content = fieldText(rs, "Content");
    item.subject = fieldText(rs, "Subject");
    item.body = fieldText(rs, "Body");
    return item;
}

} // namespace

bool isQueueType(int queueType)
{
    return queueType >= 1 && queueType <= 4;
}

bool isSmsQueue(int queueType)
{
    return queueType == 3 || queueType == 4;
}

// Gives "O" for unknown types as well, so check isQueueType first, as readQueue does.
QString queueDirection(int queueType)
{
    return queueType == 1 || queueType == 3 ? QStringLiteral("I") : QStringLiteral("O");
}

QString queueDisplayName(int queueType)
{
    switch (queueType) {
    case 1:
        return QStringLiteral("inbound Gateway");
    case 2:
        return QStringLiteral("outbound Gateway");
    case 3:
        return QStringLiteral("inbound SMS");
    case 4:
        return QStringLiteral("outbound SMS");
    default:
        return QString();
    }
}

// An unknown type yields a snapshot with neither items nor an error, the same as a row set that is
// missing or not open. An empty queue differs: its items are present but hold no rows.
QueueSnapshot readQueue(DataHandler& data, int queueType)
{
    QueueSnapshot snapshot;
    if (!isQueueType(queueType))
        return snapshot;
    const bool sms = isSmsQueue(queueType);
    const QString direction = queueDirection(queueType);
    try {
        const RecordSetPtr rows = sms ? data.GetSMSItems(direction) : data.GetGWItems(direction);
        if (!rows || !rows->IsOpen())
            return snapshot;
        QList<QueueItem> items;
        items.reserve(rows->RecordCount());
        // An empty row set has no first row to move to; the loop below then ends at once.
        if (rows->RecordCount() > 0)
            rows->MoveFirst();
        for (; !rows->Eof(); rows->MoveNext())
            items.append(readItem(*rows, sms));
        // Stored before the counts are read, so a missing or empty statistics row leaves the items
        // usable without counts.
        snapshot.items = std::move(items);
        const RecordSetPtr stats = sms ? data.GetSMSQStats(direction) : data.GetGWQStats(direction);
        if (stats && stats->IsOpen() && stats->RecordCount() > 0) {
            stats->MoveFirst();
            QueueCounts counts;
            // With Pending 5 and Queued 2, queue 4 reports 7, while the other queues report 5.
            counts.pending = number(*stats, "Pending") + (queueType == 4 ? number(*stats, "Queued") : 0);
            counts.segments = number(*stats, "Segments");
            counts.retry = number(*stats, "Retry");
            counts.dead = number(*stats, "Dead");
            snapshot.counts = counts;
        }
    } catch (const ComError& e) {
        // The error may come from the statistics call, after the items were stored. Both are
        // dropped so that a failed snapshot carries no half of the data.
        snapshot.items.reset();
        snapshot.counts.reset();
        // tooBusy and error exclude each other: the busy case leaves the error text empty, and the
        // view picks its message by that.
        if (e.number() == error::GenericFailure)
            snapshot.tooBusy = true;
        else
            snapshot.error = e.description();
    }
    return snapshot;
}

QStringList queueHeaders(int queueType)
{
    QStringList headers{QStringLiteral("Queue ID"), QStringLiteral("Date/Time"), QStringLiteral("From Address"),
                        QStringLiteral("To Address"), QStringLiteral("Status")};
    if (!isQueueType(queueType))
        return headers;
    headers << QStringLiteral("Retries");
    if (queueType <= 2)
        headers << QStringLiteral("Last Attempt");
    else if (queueType == 3)
        headers << QStringLiteral("Next Attempt");
    else
        headers << QStringLiteral("Send Date/Time");
    return headers;
}

// The match is case-sensitive and may be anywhere in the address: in queue 3, "ECL1" is shown and
// "ecl1" is left blank. In other queues the address is shown whatever it holds.
bool showsToAddress(int queueType, const QString& toAddress)
{
    return queueType != 3 || toAddress.contains(QLatin1String("ECL"), Qt::CaseSensitive);
}

// Returns seven cells for any queue type, in the order of queueHeaders. The first must stay the
// key, because the item viewer reads it back from column 0.
QStringList queueCells(const QueueItem& item, int queueType)
{
    return {item.key,
            item.created,
            item.fromAddress,
            showsToAddress(queueType, item.toAddress) ? item.toAddress : QString(),
            item.status,
            item.retries,
            item.lastTry};
}

// Without items nothing is set. With rows, 2 waiting for retry and 0 dead, Properties, Delete and
// Revive go on and Purge goes off. If the counts are missing, Revive and Purge stay unset and keep
// their state.
QueueToolbar toolbarAfter(const QueueSnapshot& snapshot)
{
    QueueToolbar bar;
    if (!snapshot.items)
        return bar;
    const bool hasRows = !snapshot.items->isEmpty();
    bar.properties = hasRows;
    bar.del = hasRows;
    if (snapshot.counts) {
        bar.purge = snapshot.counts->dead > 0;
        bar.revive = snapshot.counts->dead > 0 || snapshot.counts->retry > 0;
    }
    return bar;
}

} // namespace tessel::monitor
