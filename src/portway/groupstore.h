#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QEventLoop;

namespace tessel {

class DataHandler;

// One message handed over by the SMTP server, to be stored as an inbound
// gateway item.
struct ReceivedMail {
    QString MsgDate;
    QString ServerIP;
    QString MsgID;
    QString ContentType;
    QString FromAddress;
    QString FromName;
    QString ToAddress;
    QString Subject;
    QString Body;
};

// Stores received messages so that those arriving together share one commit.
// A store flushes the database to disk before its "250" may go out; one
// flush per message would make the disk, not the server, set the pace when
// many clients send at once. Store waits in a nested event loop, in which
// the other sessions go on and may hand over their messages too; once the
// loop is idle, all waiting messages are written in one batch and committed
// together. Each message is still written on its own (a failing one fails
// alone), and none is reported stored before the commit has succeeded.
class GroupStore : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(qint32 messageType, const QString& message)>;

    GroupStore(DataHandler& data, Log log, QObject* parent = nullptr);

    // True once the message is stored; false when it is not (and was logged).
    bool Store(const ReceivedMail& mail);

    // How many commits have been made, and how many messages they held:
    // for tests of the grouping.
    int Commits() const { return commits_; }
    int MessagesCommitted() const { return messagesCommitted_; }

private:
    struct Waiting {
        const ReceivedMail* mail = nullptr;
        bool stored = false;
        QEventLoop* loop = nullptr;
        QString failure;
    };

    void CommitWaiting();
    // Writes one message; false with the store's reason in failure.
    bool Write(const ReceivedMail& mail, QString& failure);

    DataHandler& data_;
    Log log_;
    QList<Waiting*> waiting_;
    QTimer commitTimer_;
    int commits_ = 0;
    int messagesCommitted_ = 0;
};

} // namespace tessel
