#pragma once

#include <QHash>
#include <QtGlobal>

namespace tessel::modemix {

// When each storage location of the modem may be read again. A message the
// host did not confirm waits ReofferSeconds before it is offered again; a
// location that could not be read waits FirstRetrySeconds, then twice as
// long after each further failed round, up to MaxRetrySeconds. Times are
// whole seconds of the engine's clock, so tests may shorten them.
class StoreRetryPlan {
public:
    static constexpr qint64 ReofferSeconds = 30;
    static constexpr qint64 FirstRetrySeconds = 30;
    static constexpr qint64 MaxRetrySeconds = 30 * 60;

    // The host has not confirmed the message read from the location.
    void Unconfirmed(int location, qint64 now);
    // A round of reads of the location failed; returns the wait before the next.
    qint64 ReadFailed(int location, qint64 now);
    // The location was read and confirmed, or has a new message: no wait.
    void Forget(int location) { waits_.remove(location); }
    void Clear() { waits_.clear(); }

    bool Due(int location, qint64 now) const;
    // Failed rounds since the location was last read.
    int Failures(int location) const { return waits_.value(location).failures; }

private:
    struct Wait {
        qint64 since = 0;
        qint64 seconds = 0;
        int failures = 0;
    };
    QHash<int, Wait> waits_;
};

} // namespace tessel::modemix
