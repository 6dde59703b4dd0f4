#include "common/segments/segmentjoin.h"

#include <QSet>
#include <algorithm>

namespace tessel::segments {

int DistinctPartsPresent(const QList<StoredPart>& parts, int segmentCount)
{
    QSet<int> numbers;
    for (const StoredPart& part : parts) {
        if (part.number >= 1 && part.number <= segmentCount)
            numbers.insert(part.number);
    }
    return int(numbers.size());
}

std::optional<JoinPlan> PlanJoin(QList<StoredPart> parts, int segmentCount, bool force)
{
    if (parts.isEmpty())
        return std::nullopt;
    if (!force && DistinctPartsPresent(parts, segmentCount) < segmentCount)
        return std::nullopt;
    std::stable_sort(parts.begin(), parts.end(),
                     [](const StoredPart& a, const StoredPart& b) { return a.number < b.number; });

    const bool hasPartOne =
        std::any_of(parts.begin(), parts.end(), [](const StoredPart& part) { return part.number == 1; });

    // The first copy of each number up to the count makes the text; with
    // force and no number within the count, the lowest parts stand in.
    QSet<int> taken;
    QList<int> joined; // indexes into parts
    for (int i = 0; i < parts.size() && joined.size() < std::max(segmentCount, 1); ++i) {
        const int number = parts[i].number;
        if (taken.contains(number) || (number > segmentCount && !(force && number >= 1)))
            continue;
        taken.insert(number);
        joined.append(i);
    }
    if (joined.isEmpty())
        joined.append(0);

    // The joined text goes into the oldest item of the set, so that the
    // rules host, which works items oldest first, meets the message before
    // any of its markers (which follow its log entry).
    int holder = 0;
    for (int i = 1; i < parts.size(); ++i) {
        if (parts[i].itemID.toLongLong() < parts[holder].itemID.toLongLong())
            holder = i;
    }
    const QString markerTarget = hasPartOne ? parts[holder].messageID : QString();

    JoinPlan plan;
    plan.itemID = parts[holder].itemID;
    plan.toAddress = parts[joined.first()].toAddress;
    for (int index : joined)
        plan.body += parts[index].body;
    for (int i = 0; i < parts.size(); ++i) {
        plan.cacheIDs.append(parts[i].cacheID);
        if (i == holder)
            continue;
        plan.markers.append({parts[i].itemID, markerTarget,
                             QStringLiteral("Processed SMS message segment %1/%2")
                                 .arg(parts[i].number)
                                 .arg(parts[i].count)});
    }
    return plan;
}

} // namespace tessel::segments
