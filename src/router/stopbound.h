#pragma once

// How long the Router's orderly stop may take. The service manager's stop
// time-out (the systemd unit's TimeoutStopSec) must stay above the whole.
namespace tessel::router::stopbound {

// The services' own stops, from the shutdown request: the transport's waits
// for its modem driver's shutdown (10 s) and the send under way (the
// driver's send window, SendTimeOut x RetryCount, 20 s x 3), and records it.
inline constexpr int kServiceStopsMs = 80000;
// The pause between the stops and the end (the delayed shutdown's tick).
inline constexpr int kShutdownTickMs = 1500;
// A released service's process ends by itself within this once its stop has.
inline constexpr int kProcessEndMs = 5000;
// A leftover process: SIGTERM, then SIGKILL this much later; then the wait
// for its end after SIGKILL (rpc::endServerProcess).
inline constexpr int kEndGraceMs = 5000;
inline constexpr int kKilledEndMs = 5000;
// The three services' programs and the modem driver's.
inline constexpr int kPrograms = 4;

inline constexpr int kLongestStopMs =
    kServiceStopsMs + kShutdownTickMs + kProcessEndMs + kPrograms * (kEndGraceMs + kKilledEndMs);

} // namespace tessel::router::stopbound
