#pragma once

#include <QDateTime>
#include <QString>

namespace tessel {
class DataHandler;
}

namespace tessel::monitor {

class NoticeSink;

// One queue item as the item viewer shows it. A segment item (an inbound
// SMS part held in the segment cache, status 8) also carries its cache
// values.
struct QueueItemDetails {
    bool found = false;
    QString key, date, time, fromAddress, toAddress, statusName;
    bool segmentItem = false;
    QString reference, number, expected, received;
    QString hash, cacheId, body, storedToAddress;
    bool stale = false;
    bool canRelease = false, canReleaseAll = false, canReassemble = false;
};

// Parts older than this many minutes are stale.
inline constexpr qint64 kStaleMinutes = 360;

// Clock minutes crossed from `from` to `to`.
qint64 minutesCrossed(const QDateTime& from, const QDateTime& to);

// Reads the item; throws ComError when the database fails.
QueueItemDetails loadQueueItemDetails(DataHandler& data, int queueType, const QString& key,
                                      const QDateTime& now = QDateTime::currentDateTime());

// Writes a cached part's body back into its queue item with its stored
// recipient, segment flag 0 and status 0, then drops the part from the
// cache. The notice is recorded only when both happened; true then.
bool releaseSegment(DataHandler& data, NoticeSink* notices, const QString& smsqId, const QString& segCacheId,
                    const QString& toAddress, const QString& body);

// Releases every cached part of the message, in part order; the number
// released.
int releaseAllSegments(DataHandler& data, NoticeSink* notices, const QString& hash);

// Joins the cached parts of the message whether or not all have come, as
// one commit; false when there was nothing to join. Throws ComError when the
// database fails.
bool reassembleSet(DataHandler& data, const QString& hash, qint16 expected);

// The question before a forced re-assembly, by parts received and expected.
struct ReassembleQuestion {
    int icon; // 0 critical, 1 information, 2 question
    QString text;
};
ReassembleQuestion reassembleQuestion(int received, int expected);

} // namespace tessel::monitor
