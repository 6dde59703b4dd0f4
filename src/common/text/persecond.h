#pragma once

#include <QDateTime>

#include <functional>
#include <limits>
#include <utility>

namespace tessel::modUtils {

// A value of the present second (a local date as text, the host name), made
// again only once the clock has moved on to another second. Each reading of
// the local time makes the C library look at the zone file again, and the
// host name is a system call; a server that stamps every connection and
// message reads them once a second instead, and still follows a change of
// zone or name within a second. Not shared between threads: keep one
// thread_local at each place of use.
template <typename T>
class PerSecond {
public:
    explicit PerSecond(std::function<T()> make) : make_(std::move(make)) {}

    const T& Now()
    {
        // The real-time clock is read without a system call.
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        if (second != second_) {
            value_ = make_();
            second_ = second;
        }
        return value_;
    }

private:
    std::function<T()> make_;
    qint64 second_ = std::numeric_limits<qint64>::min();
    T value_{};
};

} // namespace tessel::modUtils
