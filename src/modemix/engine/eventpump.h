#pragma once

namespace tessel::modemix {

// Runs the calling thread's pending events (timers, port input, calls from
// other threads) and returns. When none is pending it waits for one, but no
// longer than maxWaitMs of real time.
void PumpEvents(int maxWaitMs = 0);

} // namespace tessel::modemix
