#pragma once

#include "platform/net/socketcontroller.h"
#include "sendrel/smtpreply.h"

#include <QString>

namespace tessel::sendrel {

// The SMTP client's connection. Sends command lines and waits for each
// reply's three-digit code in a nested event loop, so the host's thread goes
// on serving its events meanwhile.
class WinSockController : public net::SocketController {
    Q_OBJECT

public:
    static constexpr int kTickSeconds = 60;
    static constexpr int kTimeOutTicks = 10;

    explicit WinSockController(QObject* parent = nullptr);

    // The code of the last reply, "ERROR" or "TIMEOUTERROR"; empty while a
    // reply is awaited.
    QString ReceivedCode() const { return status(); }
    void SetReceivedCode(const QString& code) { settle(code); }
    // The whole last reply, line ends included; empty while one is awaited.
    QString ReceivedReply() const { return reply_; }

    QString HostName() const;
    bool IsConnected() { return socket().state() == QAbstractSocket::ConnectedState; }

    bool OpenConnection(const QString& Host, quint16 Port);
    // Sends Data and CR LF, then (for every command key but "Message") waits
    // for the reply and compares its code with the one Command expects.
    bool SendMessage(const QString& Data, const QString& Command);
    bool CloseConnection();

    static QString ExpectedReplyCode(const QString& Command);

private:
    void handleConnected() override;
    void handleReadyRead() override;
    void handleArrivedData();

    SmtpReplyReader reader_;
    QString reply_;
};

} // namespace tessel::sendrel
