#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <optional>

namespace tessel::test {

// A line-protocol server inside the test process, on loopback, for what real
// servers will not do: odd greetings, silence, refusals, replies in pieces,
// hang-ups. It runs on the test's thread, served by the client's own nested
// waits. One client at a time: a new one replaces the last. The protocol
// side greets and answers what arrives.
class ScriptedServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        QList<QByteArray> chunks; // sent in order, 10 ms apart, after all earlier replies
        bool closeAfter = false;
    };

    QString port() const { return QString::number(server_.serverPort()); }

    QList<QByteArray> commands; // every command line received
    // The command lines as text.
    QStringList commandTexts() const;

protected:
    ScriptedServer();

    // A client has connected; what it sent before is gone.
    virtual void greet() = 0;
    // More has arrived in pending().
    virtual void handleInput() = 0;

    void send(const Reply& reply);
    // What the client sent that is not handled yet.
    QByteArray& pending() { return buffer_; }
    // The next line of pending(), without its CR LF; nothing while no whole
    // line has arrived.
    std::optional<QByteArray> takeLine();

private:
    void onNewConnection();
    void onReadyRead();
    void sendNext();

    QTcpServer server_;
    QTimer pacer_;
    QList<std::pair<QByteArray, bool>> outbox_; // chunk, close after it
    QPointer<QTcpSocket> client_;
    QByteArray buffer_;
};

} // namespace tessel::test
