#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <deque>
#include <functional>

namespace tessel::test {

// A gateway on loopback that answers each request with the next scripted
// reply (or what `answer` says, when set) and counts connections and
// requests. Speaks TLS once given an identity.
class ScriptedGateway : public QObject {
public:
    struct Reply {
        QByteArray bytes; // none: it reads the request and says nothing
        bool close = false; // closes the connection after the bytes
    };

    ScriptedGateway();

    // Connections made from now on are encrypted with this identity.
    void UseTls(const QSslCertificate& certificate, const QSslKey& key);

    QUrl url(const QString& path = QStringLiteral("/gw")) const;
    quint16 port() const { return server_.serverPort(); }

    // Closes every connection the gateway holds; what it sends on the way
    // out is on the wire when this returns.
    void closeAll();

    std::deque<Reply> script;
    Reply standing{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    // Answers each whole request in place of the script.
    std::function<Reply(const QByteArray& request)> answer;
    QList<QByteArray> requests; // whole, head and body
    int connections = 0;

private:
    class Listener : public QTcpServer {
    public:
        QSslCertificate certificate;
        QSslKey key;

    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    void serve(QTcpSocket* socket);

    Listener server_;
    QList<QPointer<QTcpSocket>> sockets_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace tessel::test
