/*
 * Measures one monotonic time shared by the whole process in real milliseconds, and converts
 * between it and the driver's own, possibly shorter, seconds.
 */
#include "modemix/engine/modemclock.h"

#include <QElapsedTimer>

namespace tessel::modemix {

namespace {

const QElapsedTimer& Epoch()
{
    static const QElapsedTimer epoch = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return epoch;
}

} // namespace

ModemClock::ModemClock(int msPerSecond) : msPerSecond_(qMax(1, msPerSecond)) {}

std::shared_ptr<const ModemClock> ModemClock::RealTime()
{
    static const auto clock = std::make_shared<const ModemClock>(1000);
    return clock;
}

qint64 ModemClock::Now() const
{
    return Epoch().elapsed();
}

qint64 ModemClock::SecondsSince(qint64 start) const
{
    // Both sides are divided before subtracting: at 1000 ms a second, 1900 to 2000 already counts
    // as 1.
    return Now() / msPerSecond_ - start / msPerSecond_;
}

int ModemClock::Scale(int ms) const
{
    return int(qMax<qint64>(1, qint64(ms) * msPerSecond_ / 1000));
}

} // namespace tessel::modemix
