#pragma once

#include "fetchel/pop3reply.h"
#include "platform/net/socketcontroller.h"

#include <QString>

namespace tessel::fetchel {

// The POP3 client's connection and its reply handling. Every wait for a
// reply is a nested event loop, so the host's handlers of CheckUID and
// NewMessage run inside it.
class WinSockController : public net::SocketController {
    Q_OBJECT

public:
    static constexpr int kConnectTickSeconds = 15;
    static constexpr int kDefaultTickSeconds = 60;
    static constexpr int kTimeOutTicks = 5;

    explicit WinSockController(QObject* parent = nullptr);

    // The status of the last reply ("+OK", "-ERR", ...), "ERROR" or
    // "TIMEOUTERROR"; empty while a reply is awaited.
    QString ReceivedData() const { return status(); }
    void SetReceivedData(const QString& data) { settle(data); }

    bool LeaveMessages() const { return leaveMessages_; }
    void SetLeaveMessages(bool value) { leaveMessages_ = value; }

    bool OpenConnection(const QString& Host, quint16 Port);
    bool Authenticate(const QString& UserName, const QString& Password);
    // STAT, each message (UIDL and CheckUID when messages stay on the server,
    // RETR, DELE when the host asked for it), and QUIT, also after a failure
    // once logged on, so that the server removes what was stored.
    bool GetMessages();
    bool CloseConnection();

signals:
    void CheckUID(QString Server, QString Account, QString UID, bool& Duplicate);
    void NewMessage(QString RawData, QString UID, bool& Remove);

private:
    bool SendCommand(const QString& line, const QString& command);
    bool RetrieveMessage(int number);
    void EndSession();
    void ProcessReply(const QString& reply);
    void handleConnected() override;
    void handleReadyRead() override;

    Pop3ReplyGatherer gatherer_;
    QString currentCommand_;
    int messageCount_ = 0;
    QString currentUID_;
    bool leaveMessages_ = false;
    bool connected_ = false;
    bool remove_ = false;
    QString host_;
    QString userName_;
};

} // namespace tessel::fetchel
