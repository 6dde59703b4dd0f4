#pragma once

#include <QtGlobal>

namespace tessel::router {

// The pause before the Router restarts the services after one has died. A
// death soon after the services were started doubles it, up to the longest,
// so that services that keep dying are not restarted in a tight loop; a
// death after they ran a while brings it back to the first.
class CrashPause {
public:
    static constexpr qint64 kSoonMs = 5 * 60 * 1000;

    CrashPause(int firstMs, int longestMs) : first_(firstMs), longest_(longestMs), pause_(firstMs) {}

    // A service died RANMS after the services were last started: the pause
    // before they are started again.
    int Died(qint64 ranMs)
    {
        pause_ = ranMs < kSoonMs ? int(qMin<qint64>(qint64(pause_) * 2, longest_)) : first_;
        return pause_;
    }
    int Current() const { return pause_; }
    // An operator's start is a fresh one.
    void Reset() { pause_ = first_; }

private:
    int first_;
    int longest_;
    int pause_;
};

} // namespace tessel::router
