#pragma once

#include <QtGlobal>

namespace tessel::linkwell {

// The length of one second for the service's timers and waits. Tests shorten
// it so that poll intervals, retry windows and the modem check pass quickly.
struct ServiceClock {
    int msPerSecond = 1000;

    qint64 ms(qint64 seconds) const { return seconds * msPerSecond; }
};

} // namespace tessel::linkwell
