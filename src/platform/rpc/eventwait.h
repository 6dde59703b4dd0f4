#pragma once

#include <QDeadlineTimer>
#include <functional>

namespace tessel::rpc {

// Waits in a nested event loop until READY returns true, checking every
// POLLMS; events and timers run meanwhile. False when the deadline passed first.
bool waitUntil(const std::function<bool()>& ready, int pollMs, QDeadlineTimer deadline);

} // namespace tessel::rpc
