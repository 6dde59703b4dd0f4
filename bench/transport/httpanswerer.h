#pragma once

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <functional>
#include <limits>
#include <time.h>

// An HTTP server on loopback, on a thread of its own, that answers every POST
// at once with the carrier's "accepted" reply and keeps connections open.
// onBody, when given, sees each request's body on the server's thread.
class HttpAnswerer {
public:
    explicit HttpAnswerer(std::function<void(const QByteArray&)> onBody = {});
    ~HttpAnswerer();
    HttpAnswerer(const HttpAnswerer&) = delete;
    HttpAnswerer& operator=(const HttpAnswerer&) = delete;

    quint16 port() const { return port_; }
    // Requests answered.
    int requests() const { return requests_.load(); }

    // A gateway that stalls: once COUNT requests have been answered, those
    // that come are taken and never answered (held) until AnswerAll.
    void HoldAfter(int count) { answerLimit_ = count; }
    void AnswerAll() { answerLimit_ = std::numeric_limits<int>::max(); }
    int held() const { return held_.load(); }
    // Processor time of the server's thread so far, in ms.
    double CpuMs() const;

private:
    QThread thread_;
    quint16 port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<int> held_{0};
    std::atomic<int> answerLimit_{std::numeric_limits<int>::max()};
    std::function<void(const QByteArray&)> onBody_;
    clockid_t cpuClock_{};
};
