#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace tessel {
class DataHandler;
}

// Segment reassembly, shared by the SMS transport service (after each part
// it stores), the Router's housekeeping and the Manager's item viewer (both
// forced).
//
//   segments::ReassembleSegments(data, hash, count, /*Force=*/false);
//   segments::ForceStaleSegmentSets(data, 720);
namespace tessel::segments {

// Joins the parts stored under SegmentHash into the set's oldest queue item
// (see PlanJoin), so that the joined message is worked before its markers:
// that item gets the joined text, part 1's ToAddress, Segment 0 and Status 0;
// the items of the other parts become processed-segment markers that point at
// the joined item's message id; every cache row
// of the set is removed. The join reads and writes inside one transaction
// that holds the set, so two joiners at once (in one process or two) join
// it once; a failed write undoes the whole join. True when a join was
// written. A database failure is thrown as ComError and leaves the set as
// it was.
bool ReassembleSegments(DataHandler& Data, const QString& SegmentHash, qint16 SegmentCount, bool Force);

// The same join (not forced) inside the thread's open DataBatch, in a
// savepoint of its own: it is kept or lost with the batch, and a failure
// (thrown as ComError) undoes the join alone.
bool ReassembleSegmentsInBatch(DataHandler& Data, const QString& SegmentHash, qint16 SegmentCount);

// Forces every set that has a part older than MINUTES; the number of sets
// joined. Throws ComError when the stale sets cannot be listed; a set whose
// join fails is left for the next run after the others are done, and the
// first such failure is thrown at the end.
int ForceStaleSegmentSets(DataHandler& Data, int minutes);

// The key of a message's parts: the sender as received (a leading "+"
// kept), the concatenation reference and the part count, kept apart so that
// no two different keys run together, and the 12-hour window of receipt, so
// that a reference the sender uses again much later starts a new set.
QString SegmentHashFor(const QString& Address, const QString& SegRef, const QString& SegCount, qint64 window);
// The window of a moment.
qint64 SegmentWindow(const QDateTime& received);

// The hash for a part received at RECEIVED: the previous window's when a set
// of that key is still open there (its parts straddle the window's edge),
// else the current window's. A database that cannot be read gives the
// current window's.
QString ChooseSegmentHash(DataHandler& Data, const QString& Address, const QString& SegRef, const QString& SegCount,
                          const QDateTime& received);

} // namespace tessel::segments
