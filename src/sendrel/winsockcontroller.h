#pragma once

#include "sendrel/smtpreply.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <exception>

namespace tessel::sendrel {

// The SMTP client's connection: one TCP socket and one time-out timer. Sends
// command lines and waits for each reply's three-digit code in a nested event
// loop, so the host's thread goes on serving its events meanwhile.
class WinSockController : public QObject {
    Q_OBJECT

public:
    static constexpr int kTickSeconds = 60;
    static constexpr int kTimeOutTicks = 10;

    explicit WinSockController(QObject* parent = nullptr);
    ~WinSockController() override;

    // The code of the last reply, "ERROR" or "TIMEOUTERROR"; empty while a
    // reply is awaited.
    QString ReceivedCode() const { return receivedCode_; }
    void SetReceivedCode(const QString& code);

    QString HostName() const;

    bool Init();
    bool OpenConnection(const QString& Host, quint16 Port);
    // Sends Data and CR LF, then (for every command key but "Message") waits
    // for the reply and compares its code with the one Command expects.
    bool SendMessage(const QString& Data, const QString& Command);
    bool CloseConnection();
    void HandleError(const std::exception& failure);

    // The length of one second of the time-out (tests shorten it).
    void setTimeUnit(std::chrono::milliseconds unit) { timeUnit_ = unit; }

    static QString ExpectedReplyCode(const QString& Command);

signals:
    void EventLog(int MessageType, QString Source, QString Message);
    // ReceivedCode has become non-empty.
    void replySettled();

private:
    void log(int type, const QString& message);
    void onConnected();
    void onReadyRead();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onTick();
    void handleArrivedData();
    void waitForReply();
    void startTimer();
    void stopTimer();
    void closeSocket();

    QTcpSocket socket_;
    QTimer timer_;
    SmtpReplyReader reader_;
    QString receivedCode_;
    QString remoteHost_;
    quint16 remotePort_ = 0;
    int ticks_ = 0;
    std::chrono::milliseconds timeUnit_{1000};
};

} // namespace tessel::sendrel
