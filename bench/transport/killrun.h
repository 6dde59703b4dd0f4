#pragma once

// ROUNDS bursts of COUNT queued SMS to the XML carrier through the transport
// service in its own process, each SIGKILLed at a random moment of its burst
// and started again until the queue is empty.
struct KillResult {
    int rounds = 0;
    int maxRepeats = 0;   // posts to a number beyond its first, the most of a round
    int totalRepeats = 0;
    int lost = 0;         // numbers never posted to
};

KillResult RunKills(int rounds, int count);
