/*
 * Loads one queue item for display and carries out the operator's actions on cached SMS parts:
 * releasing one, releasing all of a message, or joining them. The load also decides which of these
 * to offer, from the expected count and the number of parts in the cache. Both kinds of action
 * change the database first and wake the rules host only after that has succeeded.
 */
#include "manager/monitor/queueitem.h"

#include "common/data/datahandler.h"
#include "manager/monitor/recordtext.h"
#include "manager/monitor/queueactions.h"
#include "manager/monitor/queuemodel.h"
#include "common/segments/reassembly.h"
#include "platform/wake/wakeup.h"

#include <QLocale>

namespace tessel::monitor {

namespace {

// Text in another form, or empty, gives an invalid QDateTime, so callers test isValid first.
QDateTime stored(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Each time is cut to its whole minute before subtracting: 10:00:59 to 10:01:00 counts as 1,
// 10:00:00 to 10:00:59 as 0.
qint64 minutesCrossed(const QDateTime& from, const QDateTime& to)
{
    return (to.toSecsSinceEpoch() / 60) - (from.toSecsSinceEpoch() / 60);
}

QueueItemDetails loadQueueItemDetails(DataHandler& data, int queueType, const QString& key, const QDateTime& now)
{
    QueueItemDetails d;
    RecordSetPtr rs;
    switch (queueType) {
    case 1:
    case 2: rs = data.GetGWItem(key); break;
    case 3: rs = data.GetSMSItemData(key, QStringLiteral("0"), QString()); break;
    case 4: rs = data.GetSMSItem(key); break;
    default: return d;
    }
    // An unknown key returns with found still false, as an unknown queue type does above.
    if (!rs || !rs->IsOpen() || rs->RecordCount() <= 0)
        return d;
    rs->MoveFirst();
    d.found = true;
    d.key = rs->Field(0).toString();
    const QDateTime created = stored(fieldText(*rs, "Created"));
    d.date = created.isValid() ? QLocale::system().toString(created.date(), QLocale::ShortFormat) : QString();
    d.time = created.isValid() ? created.time().toString(QStringLiteral("HH:mm:ss")) : QString();
    d.fromAddress = fieldText(*rs, "FromAddress");
    d.storedToAddress = fieldText(*rs, "ToAddress");
    d.toAddress = showsToAddress(queueType, d.storedToAddress) ? d.storedToAddress : QString();
    d.statusName = fieldText(*rs, "StatusName");
    d.segmentItem = queueType == 3 && fieldText(*rs, "Status") == QLatin1String("8");
    if (!d.segmentItem)
        return d;
    const QDateTime received = stored(fieldText(*rs, "DTReceived"));
    // A part received at 08:00:30 is at 360 until 14:00:59 and turns stale at 14:01:00. One whose
    // time can't be read is not called stale.
    d.stale = received.isValid() && minutesCrossed(received, now) > kStaleMinutes;
    d.reference = fieldText(*rs, "SegmentReference");
    d.number = fieldText(*rs, "SegmentNumber");
    d.expected = fieldText(*rs, "SegmentCount");
    d.hash = fieldText(*rs, "SegmentHash");
    d.cacheId = fieldText(*rs, "SegCacheID");
    d.body = fieldText(*rs, "Body");
    // Finds the message's parts by hash alone, with "0" for both ids. Without a hash nothing is
    // queried and the count is 0.
    const RecordSetPtr parts = d.hash.isEmpty() ? RecordSetPtr{}
                                                : data.GetSMSSegments(QStringLiteral("0"), QStringLiteral("0"), d.hash);
    const int receivedCount = parts && parts->IsOpen() ? parts->RecordCount() : 0;
    d.received = QString::number(receivedCount);
    bool numeric = false;
    const int expected = d.expected.toInt(&numeric);
    // Expected 3 with 2 in the cache offers all three actions; expected 3 with 1 in the cache
    // offers only the single release. An expected count that is not a number offers none.
    if (numeric && expected > 1 && receivedCount > 1)
        d.canRelease = d.canReleaseAll = d.canReassemble = true;
    else
        d.canRelease = numeric;
    return d;
}

bool releaseSegment(DataHandler& data, NoticeSink* notices, const QString& smsqId, const QString& segCacheId,
                    const QString& toAddress, const QString& body)
{
    // The body goes back into the queue item before the cache loses it. If this write fails, the
    // cached part is still there for another try.
    if (!data.UpdateSMSSegment(smsqId, toAddress, body, QStringLiteral("0"), QStringLiteral("0")))
        return false;
    if (!data.RemoveSMSSegments(segCacheId, QStringLiteral("0"), QString()))
        return false;
    // The sink may be null; the release then goes unrecorded.
    if (notices)
        notices->record(QStringLiteral("Queue item ID:") + smsqId
                        + QStringLiteral(" was manually released from the segment cache"));
    // The part now waits for the rules like any received SMS.
    wake::notify(wake::Program::RulesHost);
    return true;
}

bool reassembleSet(DataHandler& data, const QString& hash, qint16 expected)
{
    if (!segments::ReassembleSegments(data, hash, expected, true))
        return false;
    wake::notify(wake::Program::RulesHost);
    return true;
}

int releaseAllSegments(DataHandler& data, NoticeSink* notices, const QString& hash)
{
    // The hash is the only key of the query below, both ids being "0".
    if (hash.isEmpty())
        return 0;
    const RecordSetPtr rs = data.GetSMSItemData(QStringLiteral("0"), QStringLiteral("0"), hash);
    if (!rs || !rs->IsOpen() || rs->RecordCount() <= 0)
        return 0;
    // The loop hands part 1's address on to the parts read after it, so part 1 has to come first.
    rs->SetSort(QStringLiteral("SegmentNumber ASC"));
    struct Part {
        QString key, cacheId, toAddress, body;
    };
    // Every part takes part 1's To Address; without part 1 in the cache the
    // parts go out as messages of their own, answering nothing.
    QList<Part> parts;
    QString toAddress;
    // The rows are copied out before the first release, since releasing changes the items this set
    // was read from.
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        if (fieldText(*rs, "SegmentNumber") == QLatin1String("1"))
            toAddress = fieldText(*rs, "ToAddress");
        parts.append({rs->Field(0).toString(), fieldText(*rs, "SegCacheID"), toAddress, fieldText(*rs, "Body")});
    }
    int released = 0;
    // A part that returns false adds 0 and the rest still go: three parts with the second failing
    // give 2. A ComError, in contrast, ends the loop and reaches the caller.
    for (const Part& part : parts)
        released += releaseSegment(data, notices, part.key, part.cacheId, part.toAddress, part.body) ? 1 : 0;
    return released;
}

// Against 3 expected, 2 received gives the critical icon (0), 4 the information icon (1), and
// exactly 3 the plain question (2).
ReassembleQuestion reassembleQuestion(int received, int expected)
{
    const QString ask = QStringLiteral("Do you wish to continue with segment reassembly?");
    if (received < expected)
        return {0, QStringLiteral("The Message sequence is not complete.\r\n\r\n1) Some message content will be lost"
                                  "\r\n2) The resulting concatenated message may not be routed correctly\r\n\r\n")
                       + ask};
    if (received > expected)
        return {1, QStringLiteral("The segment cache contains more messages than expected.\r\nMessage content may be "
                                  "duplicated and out of order.\r\n\r\n")
                       + ask};
    return {2, ask};
}

} // namespace tessel::monitor
