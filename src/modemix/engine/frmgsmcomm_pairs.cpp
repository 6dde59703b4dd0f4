// A UCS2 message whose surrogate pair straddles two parts: the first of the
// two parts to arrive gives its half up to the second, which takes the whole
// character to the host. That half lives only in the driver's memory, so a
// stored part that gave it up stays on the device, not offered, until the
// part that took it has been stored: a driver that restarts meanwhile reads
// that part again and gives the half up anew.
#include "modemix/engine/frmgsmcomm.h"

#include <utility>

namespace tessel::modemix {

namespace {

// A part whose neighbour never comes is offered after this long (the
// engine's seconds) without its half.
constexpr qint64 kPairHoldSeconds = 30 * 60;
// Edges whose half has been stored, at most; the oldest go first.
constexpr qsizetype kMostEdgesKept = 256;

QString EdgeName(const PartOfMessage& part, qint16 before)
{
    return QStringLiteral("%1|%2|%3|").arg(part.ref).arg(part.count).arg(before) + part.address;
}

} // namespace

void frmGSMComm::NotePairEdges(const PartOfMessage& part, const QString& read, ReceivedMessage& message)
{
    const QString& mended = message.Message;
    if (part.number > 1 && !read.isEmpty() && read.front().isLowSurrogate()) {
        const bool took = !mended.isEmpty() && mended.front().isHighSurrogate();
        (took ? message.HalfTakenAt : message.HalfGivenAt).append(EdgeName(part, qint16(part.number - 1)));
    }
    if (part.number < part.count && !read.isEmpty() && read.back().isHighSurrogate()) {
        const bool took = !mended.isEmpty() && mended.back().isLowSurrogate();
        (took ? message.HalfTakenAt : message.HalfGivenAt).append(EdgeName(part, part.number));
    }
}

bool frmGSMComm::HoldsBackForPair(qint16 location, const ReceivedMessage& message)
{
    bool waiting = false;
    for (const QString& edge : message.HalfGivenAt)
        waiting = waiting || !pairEdgesStored_.contains(edge);
    if (!waiting) {
        pairHeldSince_.remove(location);
        return false;
    }
    const qint64 now = ClockSeconds();
    const qint64 since = *pairHeldSince_.insert(location, pairHeldSince_.value(location, now));
    if (now - since < kPairHoldSeconds)
        return true;
    LogEvent(4, QStringLiteral("The part of a message in memory location %1 waited in vain for the part that holds "
                               "the rest of its last character; it is passed on without that half")
                    .arg(location));
    pairHeldSince_.remove(location);
    return false;
}

void frmGSMComm::NoteHalvesStored(const QStringList& edges)
{
    for (const QString& edge : edges) {
        if (pairEdgesStored_.contains(edge))
            continue;
        pairEdgesStored_.insert(edge);
        pairEdgeOrder_.append(edge);
        if (pairEdgeOrder_.size() > kMostEdgesKept)
            pairEdgesStored_.remove(pairEdgeOrder_.takeFirst());
    }
}

} // namespace tessel::modemix
