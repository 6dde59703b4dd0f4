#pragma once

namespace tessel::router {

// When to try again something that failed (a service's start, the start-up
// preparation), counted in periodic checks: the next check first, then a
// pause that doubles up to LONGEST checks, so a lasting fault costs a try
// every few minutes rather than one a minute.
class RetrySchedule {
public:
    explicit RetrySchedule(int longestChecks = 1) : longest_(longestChecks < 1 ? 1 : longestChecks) {}

    // A try failed: the next one comes after the current pause, which grows.
    void Failed()
    {
        wait_ = pause_;
        pause_ = pause_ * 2 > longest_ ? longest_ : pause_ * 2;
        ++failures_;
    }
    // It worked, or an operator asked anew: the next failure is tried again
    // at the next check.
    void Reset()
    {
        pause_ = 1;
        wait_ = 0;
        failures_ = 0;
    }
    // One periodic check has come: whether to try now.
    bool Due()
    {
        if (wait_ > 0)
            --wait_;
        return wait_ == 0;
    }
    int Failures() const { return failures_; }

private:
    int longest_;
    int pause_ = 1;
    int wait_ = 0;
    int failures_ = 0;
};

} // namespace tessel::router
