#pragma once

#include <QtGlobal>
#include <memory>

namespace tessel::modemix {

// Time as the modem engine counts it. Every duration of the driver (the
// reply time-outs, the 1-second settles, the 20-second PIN wait, the timer
// periods) is given in seconds or milliseconds of this clock; a clock whose
// second is shorter than real time makes the whole driver faster, which is
// what tests use. Time-outs count second boundaries crossed, so a wait of
// "more than 5 seconds" ends between 5 and 6 seconds after it began.
class ModemClock {
public:
    explicit ModemClock(int msPerSecond = 1000);

    // The real-time clock every driver uses unless told otherwise.
    static std::shared_ptr<const ModemClock> RealTime();

    int MsPerSecond() const { return msPerSecond_; }
    // Milliseconds of real time since an arbitrary start; never goes back.
    qint64 Now() const;
    // Second boundaries of this clock crossed between start and now.
    qint64 SecondsSince(qint64 start) const;
    // A period of the driver (in its own milliseconds) in real milliseconds, at least 1.
    int Scale(int ms) const;

private:
    int msPerSecond_;
};

} // namespace tessel::modemix
