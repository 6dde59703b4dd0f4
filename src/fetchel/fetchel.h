#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace tessel {

namespace fetchel {
class WinSockController;
}

// The POP3 client through which SMS that an e-mail carrier delivers as mail
// are collected. At every poll the host calls Connect, Authenticate,
// GetMessages and Disconnect; each retrieved message reaches it through
// MessageReceived, and it is deleted from the server only when the host sets
// Remove (and messages are not to be left there). A host that stores mails
// in groups calls DeferRemove inside the handler instead and answers once
// the store is done; the client fetches the other mails meanwhile, raises
// RemoveAnswersAwaited after the last, and deletes only once every answer is
// in (or the wait has ended). Runs on the host's thread; every wait for the
// server is a nested event loop in which the host's handlers run. Nothing is
// thrown: failures go to EventLog and the results.
class Fetchel : public QObject {
    Q_OBJECT

public:
    explicit Fetchel(QObject* parent = nullptr);
    ~Fetchel() override;

    Fetchel(const Fetchel&) = delete;
    Fetchel& operator=(const Fetchel&) = delete;

    // Log filter: 0 passes types below 5, 1 below 7, 2 all, any other none.
    qint16 LoggingMode() const { return loggingMode_; }
    void SetLoggingMode(qint16 value) { loggingMode_ = value; }

    // Non-zero: retrieved messages stay on the server, and CheckUID asks the
    // host before each one whether it was collected before.
    qint16 LeaveMessages() const;
    void SetLeaveMessages(qint16 value);

    // An empty Port means "110". True once the server greeted with "+OK".
    bool Connect(const QString& Host, const QString& Port = QString());
    bool Authenticate(const QString& UserName, const QString& Password);
    // One poll; SessionComplete is raised at its end whatever the result.
    bool GetMessages();
    bool Disconnect();

    // Only inside a MessageReceived handler: Remove is answered later by
    // calling the function returned (once). Elsewhere it is empty.
    std::function<void(bool remove)> DeferRemove();

    // The length of one second of the time-outs (tests shorten it).
    void setTimeUnit(std::chrono::milliseconds unit);

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);
    void CheckUID(QString Server, QString Account, QString UID, bool& Duplicate);
    void MessageReceived(QString MsgDate, QString MsgID, QString ContentType, QString FromName, QString FromAddress,
                         QString ToAddress, QString Subject, QString Body, QString RawData, QString UID,
                         bool& Remove);
    void SessionComplete();
    // Every mail of the poll has been handed over; the answers deferred are
    // awaited now.
    void RemoveAnswersAwaited();

private:
    void WriteLog(int type, const QString& part, const QString& message);
    void ReportError(const std::exception& failure);
    void OnNewMessage(const QString& RawData, const QString& UID, bool& Remove);

    std::unique_ptr<fetchel::WinSockController> controller_;
    qint16 loggingMode_ = 1;
    QString host_;
    QString port_;
};

} // namespace tessel
