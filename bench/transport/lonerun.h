#pragma once

// COUNT sends one at a time through the transport service in its own
// process, started by tessel-linkwell-start (logging mode 1), as a steady
// low rate gives them: an item queued alone, a wake notice, and the next
// only once its post was answered and its outcome committed.
struct LoneResult {
    int sent = 0;              // posts answered
    double serviceCpuMs = 0;   // tessel-linkwell's process CPU over the sends
    double starterCpuMs = 0;   // tessel-linkwell-start's
    int logLines = 0;          // lines the starter printed during the sends
};

LoneResult RunLoneSends(int count);
