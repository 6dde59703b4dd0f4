#include "platform/data/connectionhold.h"

#include "platform/com/comerror.h"

#include <atomic>
#include <mutex>

namespace tessel {

namespace {

std::mutex holdMutex;
int holders = 0;
std::optional<ConnectionTarget> held;
bool reached = false; // a connection to the held database has opened
// Every call to the database asks: the common case takes no lock.
std::atomic<bool> anyHeld{false};

// The settings as they are now. Settings that name no usable database are
// not kept: each use reports them as it would without a hold.
void readSettings()
{
    try {
        held = configuredConnectionNow();
    } catch (const ComError&) {
        held.reset();
    }
}

} // namespace

ConnectionHold::ConnectionHold()
{
    std::lock_guard lock(holdMutex);
    if (holders++ > 0)
        return;
    reached = false;
    readSettings();
    anyHeld = true;
}

ConnectionHold::~ConnectionHold()
{
    std::lock_guard lock(holdMutex);
    if (--holders > 0)
        return;
    anyHeld = false;
    held.reset();
    reached = false;
}

std::optional<ConnectionTarget> heldConnection()
{
    if (!anyHeld)
        return std::nullopt;
    std::lock_guard lock(holdMutex);
    if (!reached)
        readSettings();
    return held;
}

void noteConnectionOpened(const ConnectionTarget& target)
{
    if (!anyHeld)
        return;
    std::lock_guard lock(holdMutex);
    if (held && held->cacheKey() == target.cacheKey())
        reached = true;
}

} // namespace tessel
