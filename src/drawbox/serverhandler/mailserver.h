#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace tessel {

class ComError;
class ServerHandler;

// What the POP3 and the SMTP server classes share in front of their pool:
// the pool's lifetime, the properties every pool takes, the logging-mode
// filter and the host's EventLog. The properties reach the pool at
// PreparePool only.
class MailServer : public QObject {
    Q_OBJECT

public:
    // Stops listening (without further events) and releases the pool.
    ~MailServer() override;

    bool IsAlive() const;
    bool IsListening() const;

    qint16 MaxConnections() const { return maxConnections_; }
    void SetMaxConnections(qint16 value) { maxConnections_ = value; }

    const QString& MyDomain() const { return myDomain_; }
    void SetMyDomain(const QString& value) { myDomain_ = value; }

    // The clients admitted: entries separated by ";" (see addressfilter.h);
    // empty admits everyone.
    const QString& AcceptAddresses() const { return acceptAddresses_; }
    void SetAcceptAddresses(const QString& value) { acceptAddresses_ = value; }

    // 0: types below 5 pass; 1: below 7; 2: all; any other value: none.
    qint16 LoggingMode() const { return loggingMode_; }
    void SetLoggingMode(qint16 value) { loggingMode_ = value; }

    // Tick interval of the sessions' connection timer in ms (60000). Tests
    // shorten it.
    int SessionTimerInterval() const { return sessionTimerInterval_; }
    void SetSessionTimerInterval(int ms) { sessionTimerInterval_ = ms; }

signals:
    void EventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

protected:
    // Takes ownership of the pool. Protocol names the server in the log
    // sources ("POP3"); ClassPart and ErrorSource name this class in its own
    // lines and failures.
    MailServer(ServerHandler* pool, const QString& Protocol, const QString& ClassPart, const QString& ErrorSource,
               QObject* parent);

    // Hands the shared properties to the pool; throws ComError 6 for a port
    // outside 1 to 65535.
    void PreparePool(qint32 PortNumber);

    void OnPoolEventLog(qint32 MessageType, const QString& Part, const QString& Message);
    void RaiseEventLog(qint32 MessageType, const QString& Part, const QString& Message);
    void ReportFailure(const ComError& error);

    const QString& ClassPart() const { return classPart_; }
    const QString& ErrorSource() const { return errorSource_; }

private:
    ServerHandler* pool_;
    QString sourcePrefix_;
    QString classPart_;
    QString errorSource_;
    qint16 maxConnections_ = 0;
    QString myDomain_;
    QString acceptAddresses_;
    qint16 loggingMode_ = 0;
    int sessionTimerInterval_ = 60000;
};

} // namespace tessel
