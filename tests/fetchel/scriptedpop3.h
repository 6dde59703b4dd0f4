#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <optional>

namespace tessel::test {

// A POP3 server inside the test process whose replies the test can replace,
// for what dovecot will not do: no greeting, refusals at chosen commands,
// replies in pieces, hang-ups. Serves a mailbox of messages held in memory.
class ScriptedPop3Server : public QObject {
    Q_OBJECT

public:
    struct Reply {
        QList<QByteArray> chunks; // sent in order, 10 ms apart, after all earlier replies
        bool closeAfter = false;
    };
    // A reply of the test's own for a command line (without CR LF); nullopt
    // leaves the line to the mailbox.
    std::function<std::optional<Reply>(const QByteArray& line)> onCommand;
    std::optional<Reply> greeting = Reply{{"+OK scripted ready\r\n"}, false};

    ScriptedPop3Server();
    QString port() const { return QString::number(server_.serverPort()); }

    QList<QByteArray> mailbox;  // messages, CR LF line ends, not stuffed
    QList<int> deleted;         // numbers marked by DELE
    QList<QByteArray> commands; // every line received
    bool quitReceived() const { return commands.contains("QUIT"); }

    // The standard answer to a line from the mailbox.
    Reply mailboxReply(const QByteArray& line);

private:
    void onNewConnection();
    void onReadyRead();
    void send(const Reply& reply);
    void sendNext();

    QTcpServer server_;
    QTimer pacer_;
    QPointer<QTcpSocket> client_;
    QByteArray buffer_;
    QList<std::pair<QByteArray, bool>> outbox_;
};

} // namespace tessel::test
