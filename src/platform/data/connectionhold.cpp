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
// Set once the held database is reached (and kept): each thread then keeps
// its own copy of it, taken again when the generation moves (the hold ended
// or was taken anew).
std::atomic<bool> heldReached{false};
std::atomic<quint64> heldGeneration{0};

struct ThreadCopy {
    quint64 generation = 0;
    std::optional<ConnectionTarget> target;
};
thread_local ThreadCopy threadCopy;

void setReached(bool value)
{
    reached = value;
    heldReached.store(value, std::memory_order_release);
    heldGeneration.fetch_add(1, std::memory_order_acq_rel);
}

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
    setReached(false);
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
    setReached(false);
}

std::optional<ConnectionTarget> heldConnection()
{
    if (!anyHeld)
        return std::nullopt;
    if (heldReached.load(std::memory_order_acquire)) {
        const quint64 generation = heldGeneration.load(std::memory_order_acquire);
        if (threadCopy.generation == generation && threadCopy.target)
            return threadCopy.target;
        std::lock_guard lock(holdMutex);
        if (reached) {
            threadCopy.target = held;
            threadCopy.generation = heldGeneration.load(std::memory_order_relaxed);
            return held;
        }
    }
    std::lock_guard lock(holdMutex);
    if (!reached)
        readSettings();
    return held;
}

bool holdAwaitsConnection()
{
    return anyHeld.load(std::memory_order_relaxed) && !heldReached.load(std::memory_order_relaxed);
}

void noteConnectionOpened(const ConnectionTarget& target)
{
    if (!anyHeld)
        return;
    std::lock_guard lock(holdMutex);
    if (held && !reached && held->cacheKey() == target.cacheKey())
        setReached(true);
}

} // namespace tessel
