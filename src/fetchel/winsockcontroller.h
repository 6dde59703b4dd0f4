#pragma once

#include "fetchel/pop3reply.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <exception>

namespace tessel::fetchel {

// The POP3 client's connection: one TCP socket, the reply handling and one
// time-out timer. Every wait for a reply is a nested event loop, so the
// host's handlers of CheckUID and NewMessage run inside it.
class WinSockController : public QObject {
    Q_OBJECT

public:
    static constexpr int kConnectTickSeconds = 15;
    static constexpr int kDefaultTickSeconds = 60;
    static constexpr int kTimeOutTicks = 5;

    explicit WinSockController(QObject* parent = nullptr);
    ~WinSockController() override;

    // The status of the last reply ("+OK", "-ERR", ...), "ERROR" or
    // "TIMEOUTERROR"; empty while a reply is awaited.
    QString ReceivedData() const { return receivedData_; }
    void SetReceivedData(const QString& data);

    bool LeaveMessages() const { return leaveMessages_; }
    void SetLeaveMessages(bool value) { leaveMessages_ = value; }

    bool Init();
    bool OpenConnection(const QString& Host, quint16 Port);
    bool Authenticate(const QString& UserName, const QString& Password);
    // STAT, each message (UIDL and CheckUID when messages stay on the server,
    // RETR, DELE when the host asked for it), and QUIT, also after a failure
    // once logged on, so that the server removes what was stored.
    bool GetMessages();
    bool CloseConnection();
    void HandleError(const std::exception& failure);

    // The length of one second of the time-outs (tests shorten it).
    void setTimeUnit(std::chrono::milliseconds unit) { timeUnit_ = unit; }

signals:
    void EventLog(int MessageType, QString Source, QString Message);
    void CheckUID(QString Server, QString Account, QString UID, bool& Duplicate);
    void NewMessage(QString RawData, QString UID, bool& Remove);
    // ReceivedData has become non-empty.
    void replySettled();

private:
    bool SendCommand(const QString& line, const QString& command);
    bool RetrieveMessage(int number);
    void EndSession();
    void ProcessReply(const QString& reply);
    void log(int type, const QString& message);
    void onConnected();
    void onReadyRead();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onTick();
    void waitForReply();
    void startTimer(int tickSeconds);
    void stopTimer();
    void closeSocket();

    QTcpSocket socket_;
    QTimer timer_;
    Pop3ReplyGatherer gatherer_;
    QString currentCommand_;
    QString receivedData_;
    int messageCount_ = 0;
    QString currentUID_;
    bool leaveMessages_ = false;
    bool connected_ = false;
    bool remove_ = false;
    QString host_;
    QString userName_;
    QString remoteHost_;
    quint16 remotePort_ = 0;
    int ticks_ = 0;
    std::chrono::milliseconds timeUnit_{1000};
};

} // namespace tessel::fetchel
