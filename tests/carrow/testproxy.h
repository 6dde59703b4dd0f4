#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace tessel::test {

// An HTTP proxy on loopback standing in for an installation's proxy: it
// records the request line that opens each connection, then forwards that
// request and all that follows (for CONNECT, the tunnelled bytes) to one port
// on loopback, whatever host the request names.
class TestProxy : public QObject {
public:
    explicit TestProxy(quint16 upstreamPort);

    QUrl url() const;

    QList<QByteArray> requestLines;
    // When set, a request without this Proxy-Authorization value is refused
    // with 407.
    QByteArray requiredAuthorization;

private:
    void readHead(QTcpSocket* client);
    static void pipe(QTcpSocket* from, QTcpSocket* to);

    const quint16 upstreamPort_;
    QTcpServer server_;
};

// For its life the process's environment names the proxy for http and
// https, with no host exempt from it.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const QUrl& proxy);
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    struct Saved {
        const char* name;
        bool had;
        QByteArray value;
    };
    QList<Saved> saved_;
};

} // namespace tessel::test
