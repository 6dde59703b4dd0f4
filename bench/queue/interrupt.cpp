/*
 * Turns SIGINT and SIGTERM into a flag that the benchmark polls; the handler does nothing but
 * store an async-signal-safe sig_atomic_t.
 */
#include "interrupt.h"

#include <csignal>

namespace tessel::bench {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onSignal(int) { stopRequested = 1; }

} // namespace

void installInterruptHandler()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

bool interrupted() { return stopRequested != 0; }

} // namespace tessel::bench
