/*
 * Joins the stored parts of a concatenated SMS into one queue item and picks the hash under which
 * arriving parts gather. Both join functions take the same path: an unlocked look at the rows,
 * then a transaction or savepoint, the lock, a second read, PlanJoin's decision and the writes it
 * lists. Leaving the scope without Commit or Release undoes those writes, so a failed step has to
 * leave before that call.
 */
#include "common/segments/reassembly.h"

#include "common/crypto/cryptofunctions.h"
#include "common/data/datahandler.h"
#include "common/segments/segmentjoin.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"

#include <QSet>

namespace tessel::segments {

namespace {

constexpr qint64 kWindowSeconds = 12 * 60 * 60;
const QString kSource = QStringLiteral("Segment Reassembly");

// A missing, closed or empty record set gives an empty list, which mayJoin and PlanJoin both take
// as nothing to join.
QList<StoredPart> readParts(DataHandler& Data, const QString& SegmentHash)
{
    QList<StoredPart> parts;
    RecordSetPtr rows = Data.GetSMSItemData(QStringLiteral("0"), QStringLiteral("0"), SegmentHash);
    if (!rows || !rows->IsOpen() || rows->RecordCount() == 0)
        return parts;
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
        StoredPart part;
        // Read by position: the query's first column has to stay the queue item's id, which the
        // join's writes are addressed by.
        part.itemID = rows->Field(0).toString();
        part.number = rows->Field(QStringLiteral("SegmentNumber")).toInt();
        part.count = rows->Field(QStringLiteral("SegmentCount")).toInt();
        part.messageID = rows->Field(QStringLiteral("MessageID")).toString();
        part.toAddress = rows->Field(QStringLiteral("ToAddress")).toString();
        part.body = rows->Field(QStringLiteral("Body")).toString();
        part.cacheID = rows->Field(QStringLiteral("SegCacheID")).toString();
        parts.append(part);
    }
    return parts;
}

// Turns a write's false into a throw; passed over, it would let the caller reach Commit or Release
// and keep half a join.
void require(bool written, const QString& what, const QString& SegmentHash)
{
    if (!written)
        throw ComError(error::GenericFailure, kSource,
                       QStringLiteral("The join of the parts of %1 was undone: %2 failed").arg(SegmentHash, what));
}

// The join, with the set held until the transaction ends. False when
// another joiner was first.
bool joinHeldSet(DataHandler& Data, const QString& SegmentHash, qint16 SegmentCount, bool Force)
{
    // The lock goes before the read: another joiner may have changed the rows since mayJoin saw
    // them, so the plan is made only from rows read under the lock.
    Data.LockSMSSegments(SegmentHash);
    const std::optional<JoinPlan> plan = PlanJoin(readParts(Data, SegmentHash), SegmentCount, Force);
    if (!plan)
        return false;
    require(Data.UpdateSMSSegment(plan->itemID, plan->toAddress, plan->body, QStringLiteral("0"), QStringLiteral("0")),
            QStringLiteral("writing the joined message"), SegmentHash);
    for (const Marker& marker : plan->markers)
        require(Data.UpdateSMSSegment(marker.itemID, marker.toAddress, marker.body, QStringLiteral("1"),
                                      QStringLiteral("0")),
                QStringLiteral("marking a processed part"), SegmentHash);
    for (const QString& cacheID : plan->cacheIDs)
        require(Data.RemoveSMSSegments(cacheID, QStringLiteral("0"), QString()),
                QStringLiteral("removing a cached part"), SegmentHash);
    return true;
}

// A look without holding the set first: most calls come after a part that
// leaves its set incomplete.
bool mayJoin(DataHandler& Data, const QString& SegmentHash, qint16 SegmentCount, bool Force)
{
    const QList<StoredPart> seen = readParts(Data, SegmentHash);
    // With a count of 3 and parts 1, 2 and 2 there are two distinct numbers, 2 >= 3 fails and no
    // transaction is opened. A true is only a hint, since joinHeldSet decides again.
    return !seen.isEmpty() && (Force || DistinctPartsPresent(seen, SegmentCount) >= SegmentCount);
}

} // namespace

bool ReassembleSegments(DataHandler& Data, const QString& SegmentHash, qint16 SegmentCount, bool Force)
{
    if (!mayJoin(Data, SegmentHash, SegmentCount, Force))
        return false;
    DataBatch batch(Data.ConnectionString());
    if (!joinHeldSet(Data, SegmentHash, SegmentCount, Force))
        return false;
    batch.Commit();
    return true;
}

bool ReassembleSegmentsInBatch(DataHandler& Data, const QString& SegmentHash, qint16 SegmentCount)
{
    if (!mayJoin(Data, SegmentHash, SegmentCount, false))
        return false;
    DataSavepoint scope(Data.ConnectionString());
    if (!joinHeldSet(Data, SegmentHash, SegmentCount, false))
        return false;
    scope.Release();
    return true;
}

int ForceStaleSegmentSets(DataHandler& Data, int minutes)
{
    RecordSetPtr stale;
    QString direction = QStringLiteral("I");
    if (!Data.GetStaleSMSSegments(stale, direction, QString::number(minutes)))
        throw ComError(error::GenericFailure, kSource, QStringLiteral("The stale parts could not be listed"));
    // Each hash is kept once, in listing order, with the count from its first row, so a set with
    // several stale parts is tried once.
    QList<QPair<QString, int>> sets;
    QSet<QString> hashes;
    if (stale && stale->IsOpen() && stale->RecordCount() > 0) {
        for (stale->MoveFirst(); !stale->Eof(); stale->MoveNext()) {
            const QString hash = stale->Field(QStringLiteral("SegmentHash")).toString();
            if (!hashes.contains(hash)) {
                hashes.insert(hash);
                sets.append({hash, stale->Field(QStringLiteral("SegmentCount")).toInt()});
            }
        }
    }
    int joined = 0;
    std::optional<ComError> firstFailure;
    for (const auto& [hash, count] : sets) {
        try {
            if (ReassembleSegments(Data, hash, qint16(count), true))
                ++joined;
        } catch (const ComError& failure) {
            if (!firstFailure)
                firstFailure = failure;
        }
    }
    // Joins made before this throw stay committed, since each ran in its own batch, but the caller
    // does not get their number.
    if (firstFailure)
        throw *firstFailure;
    return joined;
}

// Without the bars, count "2" with reference "31" and count "23" with reference "1" would both
// begin "231"; with them they begin "2|31|" and "23|1|".
QString SegmentHashFor(const QString& Address, const QString& SegRef, const QString& SegCount, qint64 window)
{
    // Numbers first, each ended by "|", and the address last, so that no
    // field can run into the next.
    return modCryptoFunctions::HashString(SegCount + QLatin1Char('|') + SegRef + QLatin1Char('|') +
                                          QString::number(window) + QLatin1Char('|') + Address);
}

// Counted from the epoch in UTC, whatever the local time zone: second 43199 is in window 0 and
// 43200 in window 1, so the edges fall at 00:00 and 12:00 UTC.
qint64 SegmentWindow(const QDateTime& received)
{
    return received.toSecsSinceEpoch() / kWindowSeconds;
}

// Looks one window back only. Say a part received at 11:59 UTC was stored under window n: the next
// one at 12:01 computes n + 1, finds rows under n and takes that hash, so the two can still be
// joined.
QString ChooseSegmentHash(DataHandler& Data, const QString& Address, const QString& SegRef, const QString& SegCount,
                          const QDateTime& received)
{
    const qint64 window = SegmentWindow(received);
    const QString previous = SegmentHashFor(Address, SegRef, SegCount, window - 1);
    try {
        RecordSetPtr open = Data.GetSMSSegments(QStringLiteral("0"), QStringLiteral("0"), previous);
        if (open && open->IsOpen() && open->RecordCount() > 0)
            return previous;
    } catch (const ComError&) {
        // The store will fail too and the part goes to the file queue.
    }
    return SegmentHashFor(Address, SegRef, SegCount, window);
}

} // namespace tessel::segments
