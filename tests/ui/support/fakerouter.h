#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace tessel::test {

// The Router's side of the control link for tests: listens on loopback (on a
// port of its own outside the kernel's ephemeral range unless given one),
// records the client's lines (ended by CR LF), answers "QueryServiceN" from
// its status table with "RESPONSE:ServiceNStatus:V" and LF, and, like the
// Router, tells the connected client "CONTROL:Quit" when a newer one
// connects.
class FakeRouter : public QObject {
    Q_OBJECT

public:
    explicit FakeRouter(quint16 port = 0);
    ~FakeRouter() override;

    bool listen(quint16 port = 0);
    void stop(); // stops listening and drops the client
    quint16 port() const { return port_; }

    QStringList lines() const { return lines_; }
    int count(const QString& line) const { return lines_.count(line); }
    int connections() const { return connections_; }
    bool hasClient() const { return client_ && client_->state() == QAbstractSocket::ConnectedState; }

    void setStatus(int service, bool running) { status_[service] = running; }
    void send(const QByteArray& bytes);
    void sendQuit() { send("CONTROL:Quit\n"); }
    void dropClient();

private:
    void onConnection();
    void onRead();

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QByteArray pending_;
    QStringList lines_;
    QHash<int, bool> status_;
    quint16 port_ = 0;
    int connections_ = 0;
};

} // namespace tessel::test
