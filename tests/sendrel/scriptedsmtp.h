#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

namespace tessel::test {

// An SMTP server inside the test process whose replies the test writes, for
// what real servers will not do: odd greetings, silence, oversized replies,
// replies broken over several chunks. It runs on the test's thread, served by
// the client's own nested waits.
class ScriptedSmtpServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        QList<QByteArray> chunks; // sent in order, 10 ms apart, after all earlier replies
        bool closeAfter = false;
    };
    // The reply to one command line (without its CR LF). Unset: the usual
    // positive replies.
    std::function<Reply(const QByteArray& line)> onCommand;
    Reply greeting{{"220 scripted.test ready\r\n"}, false};

    ScriptedSmtpServer();
    QString port() const { return QString::number(server_.serverPort()); }

    QList<QByteArray> commands;  // every command line received
    QList<QByteArray> messages;  // each message's data, up to its "." line

    static Reply standardReply(const QByteArray& line);

private:
    void onNewConnection();
    void onReadyRead();
    void send(const Reply& reply);
    void sendNext();

    QTcpServer server_;
    QTimer pacer_;
    QList<std::pair<QByteArray, bool>> outbox_; // chunk, close after it
    QPointer<QTcpSocket> client_;
    QByteArray buffer_;
    bool inData_ = false;
};

} // namespace tessel::test
