#pragma once

#include <QList>
#include <QString>
#include <optional>

// Joining the stored parts of one concatenated SMS: a pure plan over the
// parts as read, apart from the database.
namespace tessel::segments {

// One stored part: its queue item and its segment cache row.
struct StoredPart {
    QString itemID;    // SMSQID
    int number = 0;    // SegmentNumber, from 1
    int count = 0;     // SegmentCount the part announces
    QString messageID; // MessageID
    QString toAddress; // ToAddress
    QString body;      // the part's text
    QString cacheID;   // SegCacheID
};

// A processed-segment marker: the queue item of a part that is not the
// joined message.
struct Marker {
    QString itemID;
    QString toAddress; // the joined item's message id, empty without part 1
    QString body;      // "Processed SMS message segment n/c"
};

struct JoinPlan {
    QString itemID;    // the item that takes the joined text: the set's oldest
    QString toAddress; // the ToAddress of the first part joined (part 1's reply number)
    QString body;      // the joined text
    QList<Marker> markers;
    QStringList cacheIDs; // every cache row read, to be removed
};

// The join of PARTS (in any order) for a message of SEGMENTCOUNT parts, or
// nothing to do. Without FORCE it needs every number from 1 to SEGMENTCOUNT;
// with FORCE it joins what there is, numbers in order, gaps closed. A
// number met twice is joined once: the later copies become markers, so a
// part offered twice never doubles its text. Parts past the count become
// markers too.
std::optional<JoinPlan> PlanJoin(QList<StoredPart> parts, int segmentCount, bool force);

// The distinct part numbers from 1 to SEGMENTCOUNT among PARTS.
int DistinctPartsPresent(const QList<StoredPart>& parts, int segmentCount);

} // namespace tessel::segments
