#include "arbiter/instancelock.h"

#include "platform/service/instancelock.h"

namespace tessel {

std::unique_ptr<QLockFile> TakeInstanceLock(int waitMs)
{
    return service::LockInstance(kArbiterLockName, waitMs).lock;
}

} // namespace tessel
