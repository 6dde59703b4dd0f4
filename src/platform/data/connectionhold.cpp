#include "platform/data/connectionhold.h"

#include "platform/com/comerror.h"

#include <atomic>
#include <mutex>

namespace tessel {

namespace {

std::mutex holdMutex;
int holders = 0;
std::optional<ConnectionTarget> held;
// Every call to the database asks: the common case takes no lock.
std::atomic<bool> anyHeld{false};

} // namespace

ConnectionHold::ConnectionHold()
{
    std::lock_guard lock(holdMutex);
    if (holders++ > 0)
        return;
    try {
        held = resolveConnection(QString());
    } catch (const ComError&) {
        // Settings that name no usable database are not kept: each use
        // reports them as it would without a hold.
        held.reset();
    }
    anyHeld = held.has_value();
}

ConnectionHold::~ConnectionHold()
{
    std::lock_guard lock(holdMutex);
    if (--holders > 0)
        return;
    anyHeld = false;
    held.reset();
}

std::optional<ConnectionTarget> heldConnection()
{
    if (!anyHeld)
        return std::nullopt;
    std::lock_guard lock(holdMutex);
    return held;
}

} // namespace tessel
