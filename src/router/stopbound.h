#pragma once

// How long the Router's orderly stop may take, step by step as the stop runs.
// The service manager's stop time-out (the systemd unit's TimeoutStopSec)
// must stay above the whole.
namespace tessel::router::stopbound {

// The services' own stops, from the shutdown request: the transport's waits
// for its modem driver's shutdown (10 s) and the send under way (the
// driver's send window, SendTimeOut x RetryCount, 20 s x 3), and records it.
inline constexpr int kServiceStopsMs = 80000;
// A wait for a service that the shutdown meets under way (a start, a
// check): a call is cut to the bound of another service's stop; the
// creation of a service (its program's start) and the end of one that
// hangs have bounds of their own.
inline constexpr int kCreateMs = 15000;
// The transport's StopService call: its driver's shutdown (10 s) and the
// end of a driver that answers none.
inline constexpr int kTransportStopCallMs = 20000;
// Every other service's StopService call: its stop is left to its base loop,
// so it answers at once unless it hangs.
inline constexpr int kServiceStopCallMs = 5000;
// A leftover or hung process: SIGTERM, then SIGKILL this much later; then the
// wait for its end after SIGKILL (rpc::endServerProcess).
inline constexpr int kEndGraceMs = 5000;
inline constexpr int kKilledEndMs = 5000;
inline constexpr int kEndMs = kEndGraceMs + kKilledEndMs;
// The pause between the stops and the wait for the transport's pending stop
// (the delayed shutdown's tick), and the longest question of that wait.
inline constexpr int kShutdownTickMs = 1500;
inline constexpr int kPendingCallMs = 5000;
// A released service's process ends by itself within this once its stop has.
inline constexpr int kProcessEndMs = 5000;
// The three services' programs and the modem driver's.
inline constexpr int kPrograms = 4;

// The stop calls, the transport first, each bounded, and the ends of the
// two other services when they hang: after the wait met under way.
inline constexpr int kStopCallsMs =
    kCreateMs + kEndMs + kTransportStopCallMs + 2 * (kServiceStopCallMs + kEndMs);

constexpr int LongestStopMs(int serviceStopsMs)
{
    // The wait for the transport's pending stop ends at the services' time
    // (or once the calls are over), give or take one tick and one question;
    // then what is left ends by itself or is ended.
    return (serviceStopsMs > kStopCallsMs ? serviceStopsMs : kStopCallsMs) + kShutdownTickMs + kPendingCallMs
           + kProcessEndMs + kPrograms * kEndMs;
}

inline constexpr int kLongestStopMs = LongestStopMs(kServiceStopsMs);

} // namespace tessel::router::stopbound
