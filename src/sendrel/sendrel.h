#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>

namespace tessel {

namespace sendrel {
class WinSockController;
}

// The SMTP client through which outbound SMS reach an e-mail carrier: each
// message becomes one mail. The host connects once, sends any number of
// messages and disconnects. Runs on the host's thread; every wait for the
// server is a nested event loop, so the host must not call the object again
// while one of its calls is waiting. Nothing is thrown: failures are reported
// through EventLog and the methods' results.
class Sendrel : public QObject {
    Q_OBJECT

public:
    explicit Sendrel(QObject* parent = nullptr);
    ~Sendrel() override;

    Sendrel(const Sendrel&) = delete;
    Sendrel& operator=(const Sendrel&) = delete;

    // Log filter: 0 passes types below 5, 1 below 7, 2 all, any other none.
    qint16 LoggingMode() const { return loggingMode_; }
    void SetLoggingMode(qint16 value) { loggingMode_ = value; }

    // Non-zero turns on the sender-domain override of the mail gateway's
    // settings (OverrideDomain, OverrideDN).
    qint16 Mode() const { return mode_; }
    void SetMode(qint16 value) { mode_ = value; }

    // Opens the connection, waits for the greeting 220 and says "Helo".
    bool Connect(const QString& Host, const QString& Port);

    // One mail to the ";"-separated recipients of msgTo. Refused recipients
    // are appended to FailureList (";" between entries). When the message is
    // not accepted, every recipient that the server did not take is in
    // FailureList.
    bool SendMessage(const QString& msgDateTime, const QString& Content, const QString& msgFrom,
                     const QString& msgTo, const QString& msgSubject, const QString& msgBody,
                     const QString& FriendlyName = QString(), QString* FailureList = nullptr);

    // After SendMessage: the entries of its FailureList that the server
    // refused for good (a 5xx reply, or an address that can never be sent),
    // ";" between them. The other entries may be taken on a later try.
    QString PermanentFailures() const { return permanentFailures_; }
    // The server's last refusal for good (or, with forGood false, for a
    // while) in that send, on one line ("550 5.1.1 ..."); empty when there
    // was none.
    QString LastRefusal(bool forGood) const { return forGood ? finalRefusal_ : passingRefusal_; }

    // Whether the connection is still open (a failed send may have closed it).
    bool IsConnected() const;

    // "Quit", then the socket is closed.
    bool Disconnect();

    // The length of one second of the reply time-out (tests shorten it).
    void setTimeUnit(std::chrono::milliseconds unit);

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);

private:
    void WriteLog(int type, const QString& part, const QString& message);
    void ReportError(const std::exception& failure);
    bool RefusedForGood();
    QString ApplySenderOverride(const QString& msgFrom, const QString& msgTo);
    QString ReadOverrideSetting(const QString& name);

    std::unique_ptr<sendrel::WinSockController> controller_;
    qint16 loggingMode_ = 1;
    qint16 mode_ = 0;
    QString host_;
    QString port_;
    qint16 messageCount_ = 0;
    QString permanentFailures_;
    QString finalRefusal_;
    QString passingRefusal_;
    bool overrideRead_ = false;
    bool overrideDomain_ = false;
    QString overrideDN_;
};

} // namespace tessel
