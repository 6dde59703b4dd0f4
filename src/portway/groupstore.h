#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <QDeadlineTimer>

#include <atomic>
#include <condition_variable>
#include <semaphore.h>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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
// many clients send at once. A writer thread with a connection of its own
// writes and commits; the sessions go on meanwhile, and what they hand over
// during a commit forms the next group, begun as soon as that commit ends:
// the slower the disk, the larger the groups, and no client waits for a
// commit that could already have begun. Each message is still written on
// its own (a failing one fails alone), and none is answered stored before
// its group's commit has succeeded. A message the database has not taken
// within the answer time (a stalled path) is refused at once, so that its
// client hears in time, and is then not committed; one whose commit is
// under way when that time passes is answered with the commit's outcome.
// A stored message's client may be sent its reply by the writer itself, right
// after the commit: the sessions' thread is then not woken for the answer,
// and learns of it at its next wake-up.
class GroupStore : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(qint32 messageType, const QString& message)>;
    // Makes the writer's data handler; runs in the writer thread. A note it
    // leaves is logged (as a notice) from this object's thread.
    using DataFactory = std::function<std::unique_ptr<DataHandler>(QString& note)>;
    // Called on this object's thread with whether the message is stored.
    using Answer = std::function<void(bool stored)>;
    // Called on the writer's thread once the message is committed: sends
    // the client its reply if it can (not once Answer has run), and tells
    // whether it did.
    using ReplyStored = std::function<bool()>;

    static constexpr int kAnswerWithinMs = 30000;

    GroupStore(DataFactory makeData, Log log, QObject* parent = nullptr, int answerWithinMs = kAnswerWithinMs);
    // The writer finishes what it was handed (answers for those go nowhere).
    ~GroupStore() override;

    // Hands the message to the writer; Answer runs once it is committed or
    // refused (and logged), never before, from this object's event loop:
    // at latest when that loop wakes next after the commit.
    void Store(ReceivedMail mail, Answer answer, ReplyStored replyStored = {});

    // Before the sessions go: refuses what the writer has not begun, waits
    // up to waitMs for the group it is writing and answers that group's
    // messages now, while their clients can still hear it. A result that
    // comes later is answered from the event loop as usual.
    void Finish(int waitMs);

    // How many commits have been made, and how many messages they held:
    // for tests of the grouping.
    int Commits() const { return commits_; }
    int MessagesCommitted() const { return messagesCommitted_; }

signals:
    // The writer's data handler's log lines, relayed to this object's thread.
    void EventLog(const QString& DateTime, int MessageType, const QString& Source, const QString& Message);

private:
    struct Waiting {
        ReceivedMail mail;
        // Spent once called: refused early, the message is not answered again.
        std::shared_ptr<Answer> answer;
        ReplyStored replyStored;
        quint64 serial = 0;
        bool stored = false;
        QString failure;
    };
    // This object's thread: the messages whose answers may come due.
    struct Due {
        quint64 serial;
        QDeadlineTimer deadline;
        std::shared_ptr<Answer> answer;
        QString from;
        QString to;
    };
    using Group = std::vector<Waiting>;

    // This object's thread.
    void HandOverGroup();
    using Problems = QList<QPair<qint32, QString>>;
    void Deliver(Group& group, int written, const Problems& problems);
    void DeliverFinished();
    void DeliverIfFinished();
    void RefuseOverdue();
    void Refuse(Group& group, const QString& why);
    // The writer thread.
    void WriterLoop(const DataFactory& makeData);
    // Writes and commits the group; problems for the log.
    int CommitGroup(DataHandler& data, Group& group, Problems& problems);
    // Whether the group's commit may begin: none of it was refused meanwhile.
    bool BeginCommit(const Group& group);
    bool Write(DataHandler& data, Waiting& waiting);

    Log log_;
    int answerWithinMs_;
    quint64 serials_ = 0;
    std::deque<Due> due_;
    QTimer dueTimer_;
    Group collected_; // handed over during this turn of the event loop
    QTimer handOverTimer_;
    int commits_ = 0;
    int messagesCommitted_ = 0;

    // Waits for the next post of work_; false once the semaphore failed.
    bool WaitForWork();

    std::mutex mutex_;
    // Posted once per hand-over and at the stop. A condition variable would
    // do, but the writer it wakes takes mutex_ back as contended, and so
    // releases it with one more system call for every mail; a post while
    // the writer is busy costs no call at all.
    sem_t work_;
    Group queued_; // for the writer; guarded by mutex_
    bool stopping_ = false; // guarded by mutex_
    bool writing_ = false; // a group is being written; guarded by mutex_
    struct Finished {
        Group group;
        int written = 0;
        Problems problems;
    };
    std::vector<Finished> finished_; // written, not yet answered; guarded by mutex_
    // finished_ holds a group whose clients were all replied to: delivered
    // when this object's thread wakes next, for whatever reason.
    std::atomic<bool> finishedQuietly_{false};
    bool deliveredAtWake_ = false; // set before the writer starts
    // The writer thread, after a group's commit: replies to the stored
    // messages' clients, tells the rules host, and hands the group back.
    // Whether this object's thread must be woken for it.
    bool EndCommit(Finished done);

    std::condition_variable idle_;
    std::set<quint64> refused_; // answered refused before being written; guarded by mutex_
    // The serials of the group whose commit is under way; guarded by mutex_.
    quint64 committingFirst_ = 0;
    quint64 committingLast_ = 0;
    std::thread writer_;
    // The writer thread: where the failure of the message being written
    // goes (none between writes).
    QString* failure_ = nullptr;
};

} // namespace tessel
