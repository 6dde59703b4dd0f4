/*
 * Answers HTTP posts on loopback from a thread of its own, so that callers can measure a sender
 * without a real gateway. The constructor starts the thread and blocks until the port and the CPU
 * clock are known. From then on socket signals on that thread feed Serve, which cuts requests out
 * of a per-socket buffer. The counters are atomics because other threads read them and set the
 * limit meanwhile.
 */
#include "httpanswerer.h"

#include <pthread.h>

#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QByteArray kAnswerBody = "<?xml version=\"1.0\"?><response><return-code>0</return-code></response>";

// Holds references, so passing it by value still updates the HttpAnswerer's own counters.
struct Counters {
    std::atomic<int>& requests;
    std::atomic<int>& held;
    const std::atomic<int>& answerLimit;
};

// Takes every complete request out of the socket's buffer and answers it,
// unless answers are held.
void Serve(QTcpSocket* socket, Counters counters, const std::function<void(const QByteArray&)>& onBody)
{
    // TCP may split a request anywhere, so bytes left from the last read go in front of the new
    // ones.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        qsizetype length = 0;
        // The name is matched in lower case and is 15 characters long with its colon; trimmed
        // drops the '\r' that splitting on '\n' leaves. Without this header the length stays 0.
        for (const QByteArray& line : buffer.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // With the header end at 120 and a body of 300, 424 bytes are needed, 4 of them the blank
        // line. Fewer wait for the next read.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        // Runs before the hold check, so held requests are seen here too.
        if (onBody)
            onBody(buffer.mid(headerEnd + 4, length));
        buffer.remove(0, headerEnd + 4 + length);
        if (counters.requests.load() >= counters.answerLimit.load()) {
            ++counters.held;
            continue;
        }
        ++counters.requests;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                      + QByteArray::number(kAnswerBody.size()) + "\r\n\r\n" + kAnswerBody);
    }
    socket->setProperty("buffer", buffer);
}

} // namespace

HttpAnswerer::HttpAnswerer(std::function<void(const QByteArray&)> onBody) : onBody_(std::move(onBody))
{
    QSemaphore ready;
    // Has no parent, because Qt refuses to move an object with a parent to another thread.
    auto* server = new QTcpServer;
    server->moveToThread(&thread_);
    // With server as context, this runs on the new thread, so pthread_self names that thread.
    // Capturing ready by reference works because the constructor waits below for its release.
    QObject::connect(&thread_, &QThread::started, server, [this, server, &ready] {
        pthread_getcpuclockid(pthread_self(), &cpuClock_);
        server->listen(QHostAddress::LocalHost, 0);
        port_ = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    Serve(socket, {requests_, held_, answerLimit_}, onBody_);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        ready.release();
    });
    QObject::connect(&thread_, &QThread::finished, server, &QObject::deleteLater);
    thread_.start();
    ready.acquire();
}

double HttpAnswerer::CpuMs() const
{
    timespec t{};
    clock_gettime(cpuClock_, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

HttpAnswerer::~HttpAnswerer()
{
    // The handlers use this object's members, so the thread must have ended before they are
    // destroyed.
    thread_.quit();
    thread_.wait();
}
