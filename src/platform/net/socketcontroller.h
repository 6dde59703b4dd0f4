#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <exception>

namespace tessel::net {

// What sets one mail client's connection apart from another's.
struct ControllerProfile {
    QString source;        // Source of the errors it raises ("Fetchel", ...)
    QString closedMessage; // logged as type 7 when the server hangs up: %1 host, %2 port
    int refusedLogType;    // type of the line logged for a refused connect
    int timeOutTicks;      // timer ticks without a reply before "TIMEOUTERROR"
    bool closeOnTimeOut;   // a late reply would be taken for the next command's
};

// A mail client's connection: one TCP socket and one time-out timer. Each
// wait for a reply is a nested event loop, so the host's thread goes on
// serving its events meanwhile. The protocol side decides what a reply is
// and settles the status that ends the wait.
class SocketController : public QObject {
    Q_OBJECT

public:
    ~SocketController() override;

    bool Init();
    // Logs the failure as a type-3 report.
    void HandleError(const std::exception& failure);

    // The length of one second of the time-outs (tests shorten it).
    void setTimeUnit(std::chrono::milliseconds unit) { timeUnit_ = unit; }

    static const QString kError;
    static const QString kTimeOut;

signals:
    void EventLog(int MessageType, QString Source, QString Message);
    // The status has become non-empty.
    void replySettled();

protected:
    SocketController(ControllerProfile profile, QObject* parent);

    // The status of the last reply, kError or kTimeOut; empty while awaited.
    const QString& status() const { return status_; }
    void settle(const QString& status);
    void clearStatus() { status_.clear(); }

    // Drops any earlier connection, connects and waits for the greeting to
    // settle the status (or for an error or the time-out).
    void connectAndWait(const QString& host, quint16 port, int tickSeconds);
    // Sends the line and CR LF in Windows-1252; throws when the socket is not
    // connected or takes less than the whole line.
    void writeLine(const QString& line);
    // Waits until the status settles; each timer tick lasts tickSeconds.
    void awaitReply(int tickSeconds);
    // What has arrived, as text; empty when nothing has.
    QString readChunk();
    // A reply that cannot be read ends the conversation: the wait ends with
    // kError and the failure is logged.
    void abandonReply(const std::exception& failure);

    void log(int type, const QString& message);
    void stopTimer();
    void closeSocket();

    QTcpSocket& socket() { return socket_; }
    const QString& source() const { return profile_.source; }
    const QString& remoteHost() const { return remoteHost_; }
    quint16 remotePort() const { return remotePort_; }
    void forgetRemote();

    virtual void handleConnected() = 0;
    virtual void handleReadyRead() = 0;

private:
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onTick();
    void startTimer(int tickSeconds);
    void waitForReply();

    const ControllerProfile profile_;
    QTcpSocket socket_;
    QTimer timer_;
    QString status_;
    QString remoteHost_;
    quint16 remotePort_ = 0;
    int ticks_ = 0;
    std::chrono::milliseconds timeUnit_{1000};
};

} // namespace tessel::net
