#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QThread>
#include <mutex>

// The XML carrier's far end for bench-roads: an HTTP server on loopback, on a
// thread of its own, that answers every POST at once with the carrier's
// "accepted" reply and notes when each message tag ("Tag-o<n>-z") arrived.
class HttpSink {
public:
    HttpSink();
    ~HttpSink();
    HttpSink(const HttpSink&) = delete;
    HttpSink& operator=(const HttpSink&) = delete;

    quint16 port() const { return port_; }

    struct Arrival {
        int tag = 0;
        double ms = 0; // CLOCK_MONOTONIC
    };
    // Every tag seen so far, in order of arrival, repeats included.
    QList<Arrival> arrivals() const;
    int requests() const;

    // Called on the server's thread for each whole request body.
    void take(const QByteArray& body);

private:
    QThread thread_;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QList<Arrival> arrivals_;
    int requests_ = 0;
};

// CLOCK_MONOTONIC in milliseconds, the clock the feeders write.
double MonotonicMs();
