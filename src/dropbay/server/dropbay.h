#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace tessel {

class ComError;
class SmtpServerHandler;

// The SMTP server through which users' mail clients hand mail to the system.
// The host sets the properties, calls StartListening, and answers each
// MessageReceived by setting SafeStored once it has stored the message: only
// then does the client get "250". Everything else the server has to say
// comes as EventLog. The properties reach the pool at StartListening only.
//
// MessageReceived must be handled through a direct connection (same thread):
// SafeStored is the host's answer.
class Dropbay : public QObject {
    Q_OBJECT

public:
    explicit Dropbay(QObject* parent = nullptr);
    // Stops listening (without further events) and releases the pool.
    ~Dropbay() override;

    bool IsAlive() const;

    qint16 MaxConnections() const { return maxConnections_; }
    void SetMaxConnections(qint16 value) { maxConnections_ = value; }

    const QString& AcceptAddresses() const { return acceptAddresses_; }
    void SetAcceptAddresses(const QString& value) { acceptAddresses_ = value; }

    const QString& MyDomain() const { return myDomain_; }
    void SetMyDomain(const QString& value) { myDomain_ = value; }

    bool AuthDomain() const { return authDomain_; }
    void SetAuthDomain(bool value) { authDomain_ = value; }

    // 0: types below 5 pass; 1: below 7; 2: all; any other value: none.
    qint16 LoggingMode() const { return loggingMode_; }
    void SetLoggingMode(qint16 value) { loggingMode_ = value; }

    // Tick interval of the sessions' connection timer in ms (60000; a session
    // is closed at its second tick). Tests shorten it.
    int SessionTimerInterval() const { return sessionTimerInterval_; }
    void SetSessionTimerInterval(int ms) { sessionTimerInterval_ = ms; }

    // Ports 1 to 65535. False after a reported failure.
    bool StartListening(qint32 PortNumber);
    bool StopListening();

    bool IsListening() const;

signals:
    void MessageReceived(const QString& MsgDate, const QString& ServerIP, const QString& MsgID,
                         const QString& ContentType, const QString& FromAddress, const QString& FromName,
                         const QString& ToAddress, const QString& Subject, const QString& Body,
                         const QString& RawData, bool& SafeStored);
    void EventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

private:
    void OnPoolEventLog(qint32 MessageType, const QString& Part, const QString& Message);
    void OnPoolMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                               const QString& MsgData, const QString& RawData, bool& SafeStored);
    bool PassesFilter(qint32 MessageType) const;
    void RaiseEventLog(qint32 MessageType, const QString& Part, const QString& Message);
    void ReportFailure(const ComError& error);

    SmtpServerHandler* pool_ = nullptr;
    qint16 maxConnections_ = 0;
    QString acceptAddresses_;
    QString myDomain_;
    bool authDomain_ = false;
    qint16 loggingMode_ = 0;
    int sessionTimerInterval_ = 60000;
};

} // namespace tessel
