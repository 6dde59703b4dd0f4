#include "httpsink.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <ctime>

namespace {

const QByteArray kAnswerBody = "<?xml version=\"1.0\"?><response><return-code>0</return-code></response>";

// Takes every complete request out of the socket's buffer and answers it.
void Serve(QTcpSocket* socket, HttpSink& sink)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        qsizetype length = 0;
        for (const QByteArray& line : buffer.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            break;
        sink.take(buffer.mid(headerEnd + 4, length));
        buffer.remove(0, headerEnd + 4 + length);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(kAnswerBody.size()) + "\r\n\r\n" + kAnswerBody);
    }
    socket->setProperty("buffer", buffer);
}

} // namespace

double MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

HttpSink::HttpSink()
{
    QSemaphore ready;
    auto* server = new QTcpServer;
    server->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::started, server, [this, server, &ready] {
        server->listen(QHostAddress::LocalHost, 0);
        port_ = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket, *this); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        ready.release();
    });
    QObject::connect(&thread_, &QThread::finished, server, &QObject::deleteLater);
    thread_.start();
    ready.acquire();
}

HttpSink::~HttpSink()
{
    thread_.quit();
    thread_.wait();
}

void HttpSink::take(const QByteArray& body)
{
    static const QRegularExpression tag(QStringLiteral("Tag-o(\\d+)-z"));
    const double now = MonotonicMs();
    std::lock_guard lock(mutex_);
    ++requests_;
    for (auto it = tag.globalMatch(QString::fromLatin1(body)); it.hasNext();)
        arrivals_.append({it.next().captured(1).toInt(), now});
}

QList<HttpSink::Arrival> HttpSink::arrivals() const
{
    std::lock_guard lock(mutex_);
    return arrivals_;
}

int HttpSink::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}
