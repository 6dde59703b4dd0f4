#include "modemix/engine/storeretry.h"

#include <algorithm>

namespace tessel::modemix {

void StoreRetryPlan::Unconfirmed(int location, qint64 now)
{
    // A good read ends the failure count; the host's silence is no read failure.
    waits_.insert(location, Wait{now, ReofferSeconds, 0});
}

qint64 StoreRetryPlan::ReadFailed(int location, qint64 now)
{
    Wait& wait = waits_[location];
    wait.failures += 1;
    qint64 seconds = FirstRetrySeconds;
    for (int i = 1; i < wait.failures && seconds < MaxRetrySeconds; ++i)
        seconds *= 2;
    wait.seconds = std::min(seconds, MaxRetrySeconds);
    wait.since = now;
    return wait.seconds;
}

bool StoreRetryPlan::Due(int location, qint64 now) const
{
    const auto it = waits_.constFind(location);
    return it == waits_.constEnd() || now - it->since >= it->seconds;
}

} // namespace tessel::modemix
