/*
 * Collects message tags from the request bodies the server hands to take(), each with its arrival
 * time; the mutex lets arrivals() copy the list while requests still come in.
 */
#include "httpsink.h"

#include <QRegularExpression>
#include <ctime>

double MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

HttpSink::HttpSink() : server_([this](const QByteArray& body) { take(body); }) {}

void HttpSink::take(const QByteArray& body)
{
    static const QRegularExpression tag(QStringLiteral("Tag-o(\\d+)-z"));
    // Read before locking, so waiting for the mutex does not shift it; all tags in one body share
    // this time.
    const double now = MonotonicMs();
    std::lock_guard lock(mutex_);
    for (auto it = tag.globalMatch(QString::fromLatin1(body)); it.hasNext();)
        arrivals_.append({it.next().captured(1).toInt(), now});
}

QList<HttpSink::Arrival> HttpSink::arrivals() const
{
    std::lock_guard lock(mutex_);
    return arrivals_;
}
