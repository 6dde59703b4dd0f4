#pragma once

#include "transport/httpanswerer.h"

#include <QByteArray>
#include <QList>
#include <mutex>

// The XML carrier's far end for bench-roads: the carrier's loopback HTTP
// server, noting when each message tag ("Tag-o<n>-z") arrived.
class HttpSink {
public:
    HttpSink();

    quint16 port() const { return server_.port(); }
    int requests() const { return server_.requests(); }

    struct Arrival {
        int tag = 0;
        double ms = 0; // CLOCK_MONOTONIC
    };
    // Every tag seen so far, in order of arrival, repeats included.
    QList<Arrival> arrivals() const;

private:
    void take(const QByteArray& body);

    mutable std::mutex mutex_;
    QList<Arrival> arrivals_;
    HttpAnswerer server_; // last: its thread calls take() until it is gone
};

// CLOCK_MONOTONIC in milliseconds, the clock the feeders write.
double MonotonicMs();
