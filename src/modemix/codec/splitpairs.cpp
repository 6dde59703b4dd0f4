/*
 * Rejoins surrogate pairs that were divided between neighbouring message parts, whichever part
 * arrives first. A half found at the edge of a part is looked up under a key naming that edge; if
 * the other half is kept there the pair is completed, otherwise this half is stored and cut from
 * the text.
 */
#include "modemix/codec/splitpairs.h"

namespace tessel::modemix {

QString SplitPairMender::EdgeKey(const PartOfMessage& part, qint16 before) const
{
    // Numbers first, each ended by "|", so that no address runs into them.
    return QStringLiteral("%1|%2|%3|").arg(part.ref).arg(part.count).arg(before) + part.address;
}

void SplitPairMender::Keep(const QString& key, QChar half)
{
    // A key enters the order list only once, so both containers hold the same keys; storing it
    // again replaces the half but does not make it newer.
    if (!kept_.contains(key)) {
        order_.append(key);
        if (order_.size() > kMaxKept)
            kept_.remove(order_.takeFirst());
    }
    kept_.insert(key, half);
}

QString SplitPairMender::Mend(const PartOfMessage& part, const QString& text)
{
    QString mended = text;
    // Part 2 looks under edge 1, the same key part 1 uses for its end. The kind of half is checked
    // because a part read again finds its own half there, which must not be joined to itself.
    if (part.number > 1 && !mended.isEmpty() && mended.front().isLowSurrogate()) {
        const QString key = EdgeKey(part, qint16(part.number - 1));
        const auto high = kept_.constFind(key);
        if (high != kept_.constEnd() && high->isHighSurrogate()) {
            mended.prepend(*high);
        } else {
            Keep(key, mended.front());
            mended.remove(0, 1);
        }
    }
    if (part.number < part.count && !mended.isEmpty() && mended.back().isHighSurrogate()) {
        const QString key = EdgeKey(part, part.number);
        const auto low = kept_.constFind(key);
        if (low != kept_.constEnd() && low->isLowSurrogate()) {
            // The kept half is not removed after use, so reading this part again completes the
            // pair again.
            mended.append(*low);
        } else {
            Keep(key, mended.back());
            mended.chop(1);
        }
    }
    return mended;
}

} // namespace tessel::modemix
