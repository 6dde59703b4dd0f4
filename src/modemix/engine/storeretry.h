#pragma once

#include <QHash>
#include <QtGlobal>

namespace tessel::modemix {

// When each storage location of the modem may be offered again. A message the
// host did not confirm waits ReofferSeconds; a delete that failed is tried
// again after FirstRetrySeconds. Times are whole seconds of the engine's
// clock, so tests may shorten them.
class StoreRetryPlan {
public:
    static constexpr qint64 ReofferSeconds = 30;
    static constexpr qint64 FirstRetrySeconds = 30;

    // The host has not confirmed the message read from the location.
    void Unconfirmed(int location, qint64 now) { waits_.insert(location, now + ReofferSeconds); }
    // The location was read and confirmed, or has a new message: no wait.
    void Forget(int location) { waits_.remove(location); }
    void Clear() { waits_.clear(); }

    bool Due(int location, qint64 now) const;

private:
    QHash<int, qint64> waits_; // location -> when it is due
};

} // namespace tessel::modemix
