#pragma once

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <functional>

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
    int requests() const { return requests_.load(); }

private:
    QThread thread_;
    quint16 port_ = 0;
    std::atomic<int> requests_{0};
    std::function<void(const QByteArray&)> onBody_;
};
