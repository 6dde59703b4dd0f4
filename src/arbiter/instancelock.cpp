/*
 * Takes the installation's lock through the service layer and reports the holding process only to
 * callers that ask.
 */
#include "arbiter/instancelock.h"

#include "platform/service/instancelock.h"

namespace tessel {

std::unique_ptr<QLockFile> TakeInstanceLock(int waitMs, qint64* holder)
{
    service::InstanceLock taken = service::LockInstance(kArbiterLockName, waitMs);
    if (holder)
        *holder = taken.holder;
    return std::move(taken.lock);
}

} // namespace tessel
