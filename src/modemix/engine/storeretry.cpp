/*
 * Tells whether a location's wait has ended; without an entry it is due.
 */
#include "modemix/engine/storeretry.h"

namespace tessel::modemix {

bool StoreRetryPlan::Due(int location, qint64 now) const
{
    const auto it = waits_.constFind(location);
    return it == waits_.constEnd() || now >= *it;
}

} // namespace tessel::modemix
