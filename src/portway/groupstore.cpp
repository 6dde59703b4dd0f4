#include "portway/groupstore.h"

#include "common/data/datahandler.h"
#include "common/dbconnection/configuredconnection.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"
#include "platform/wake/wakeup.h"

#include <QAbstractEventDispatcher>
#include <QScopeGuard>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <optional>
#include <utility>

namespace tessel {

GroupStore::GroupStore(DataFactory makeData, Log log, QObject* parent, int answerWithinMs)
    : QObject(parent), log_(std::move(log)), answerWithinMs_(answerWithinMs)
{
    dueTimer_.setSingleShot(true);
    connect(&dueTimer_, &QTimer::timeout, this, &GroupStore::RefuseOverdue);
    // A zero-interval timer runs when the event loop has nothing else to do:
    // after the other sessions' input that is already waiting.
    handOverTimer_.setSingleShot(true);
    handOverTimer_.setInterval(0);
    connect(&handOverTimer_, &QTimer::timeout, this, &GroupStore::HandOverGroup);
    // Groups whose clients the writer replied to need no wake-up of their
    // own: this thread takes them whenever it wakes.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &GroupStore::DeliverIfFinished);
        deliveredAtWake_ = true;
    }
    if (::sem_init(&work_, 0, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "the store's writer cannot be told of work");
    writer_ = std::thread([this, makeData = std::move(makeData)] { WriterLoop(makeData); });
}

GroupStore::~GroupStore()
{
    {
        // Messages not yet begun are not stored: their clients got no "250"
        // and send them again.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.clear();
    }
    ::sem_post(&work_);
    writer_.join();
    ::sem_destroy(&work_);
}

void GroupStore::Store(ReceivedMail mail, Answer answer, ReplyStored replyStored)
{
    auto once = std::make_shared<Answer>(std::move(answer));
    const quint64 serial = ++serials_;
    due_.push_back(Due{serial, QDeadlineTimer(answerWithinMs_), once, mail.FromAddress, mail.ToAddress});
    if (!dueTimer_.isActive())
        dueTimer_.start(answerWithinMs_);
    collected_.push_back(Waiting{std::move(mail), std::move(once), std::move(replyStored), serial, false, QString()});
    if (!handOverTimer_.isActive())
        handOverTimer_.start();
}

void GroupStore::RefuseOverdue()
{
    std::vector<Due> overdue;
    std::vector<Finished> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
        std::set<quint64> written;
        for (const Finished& done : finished)
            for (const Waiting& waiting : done.group)
                written.insert(waiting.serial);
        while (!due_.empty() && due_.front().deadline.hasExpired()) {
            Due due = std::move(due_.front());
            due_.pop_front();
            // Answered already, its commit under way or its group written
            // (its client may have its "250"): that answers it.
            if (!*due.answer || (due.serial >= committingFirst_ && due.serial <= committingLast_)
                || written.count(due.serial))
                continue;
            refused_.insert(due.serial);
            overdue.push_back(std::move(due));
        }
    }
    if (!due_.empty())
        dueTimer_.start(int(qMax<qint64>(1, due_.front().deadline.remainingTime())));
    for (Finished& done : finished)
        Deliver(done.group, done.written, done.problems);
    for (Due& due : overdue) {
        log_(4, QStringLiteral("The message from '%1' to '%2' was refused to the client for now: the database did "
                               "not take it within %3 seconds. It is not stored.")
                    .arg(due.from, due.to)
                    .arg(answerWithinMs_ / 1000.0));
        std::exchange(*due.answer, {})(false);
    }
}

void GroupStore::Finish(int waitMs)
{
    handOverTimer_.stop();
    Group notBegun = std::exchange(collected_, {});
    {
        std::unique_lock lock(mutex_);
        for (Waiting& waiting : queued_)
            notBegun.push_back(std::move(waiting));
        queued_.clear();
        idle_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !writing_; });
    }
    // Their clients send them again.
    Refuse(notBegun, QStringLiteral("the mail gateway is stopping"));
    DeliverFinished();
}

void GroupStore::Refuse(Group& group, const QString& why)
{
    for (Waiting& waiting : group) {
        waiting.stored = false;
        waiting.failure = why;
    }
    Deliver(group, 0, {});
}

void GroupStore::HandOverGroup()
{
    if (collected_.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (Waiting& waiting : collected_)
            queued_.push_back(std::move(waiting));
    }
    collected_.clear();
    ::sem_post(&work_);
}

bool GroupStore::WaitForWork()
{
    while (::sem_wait(&work_) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void GroupStore::WriterLoop(const DataFactory& makeData)
{
    QString note;
    std::unique_ptr<DataHandler> data = makeData(note);
    connect(data.get(), &DataHandler::EventLog,
            [this](const QString& DateTime, int MessageType, const QString& Source, const QString& Message) {
                QMetaObject::invokeMethod(
                    this, [=, this] { emit EventLog(DateTime, MessageType, Source, Message); },
                    Qt::QueuedConnection);
            });
    // The store reports its failures as log lines, some of them only at the
    // most detailed level; the reason goes with the refusal instead.
    connect(data.get(), &DataHandler::EventLog, [this](const QString&, int, const QString&, const QString& message) {
        if (failure_)
            *failure_ = message;
    });
    if (!note.isEmpty())
        QMetaObject::invokeMethod(this, [this, note] { log_(5, note); }, Qt::QueuedConnection);
    for (;;) {
        Finished done;
        Group& group = done.group;
        {
            // Whatever waits is taken at once: a pause for more company
            // would only lengthen every waiting client's round, since what
            // arrives during this commit joins the next one anyway.
            // A post finds nothing when an earlier turn took its messages.
            const bool waited = WaitForWork();
            std::unique_lock lock(mutex_);
            if (!waited) {
                // Not for a semaphore made as above. The writer stops; the
                // messages handed over are refused when their answer is due.
                stopping_ = true;
                queued_.clear();
            }
            if (stopping_)
                break;
            if (queued_.empty())
                continue;
            group.swap(queued_);
            writing_ = true;
        }
        done.written = CommitGroup(*data, group, done.problems);
        if (EndCommit(std::move(done)))
            QMetaObject::invokeMethod(this, &GroupStore::DeliverFinished, Qt::QueuedConnection);
    }
    data.reset();
    SqlDataAccess::CloseCachedConnections();
}

bool GroupStore::EndCommit(Finished done)
{
    const bool committed = done.written > 0;
    // Committed: the rules host may take them now.
    if (committed)
        wake::notify(wake::Program::RulesHost);
    bool replied = deliveredAtWake_ && committed && done.problems.isEmpty();
    std::vector<ReplyStored> replies;
    for (Waiting& waiting : done.group) {
        replied = replied && waiting.stored && waiting.replyStored;
        replies.push_back(std::move(waiting.replyStored));
    }
    {
        std::lock_guard lock(mutex_);
        // Before any client hears: this thread's next wake-up, which the
        // client's next command may be, finds the group. Once handed back
        // none of it is refused; a session answered meanwhile has closed
        // its outlet, and sends the reply itself.
        if (replied)
            finishedQuietly_ = true;
        committingFirst_ = committingLast_ = 0;
        for (const Waiting& waiting : done.group)
            refused_.erase(waiting.serial);
        finished_.push_back(std::move(done));
        writing_ = false;
    }
    idle_.notify_all();
    // A client its reply did not reach in full needs this thread woken.
    if (replied)
        for (const ReplyStored& reply : replies)
            replied = reply() && replied;
    return !replied;
}

bool GroupStore::BeginCommit(const Group& group)
{
    std::lock_guard lock(mutex_);
    for (const Waiting& waiting : group)
        if (refused_.count(waiting.serial))
            return false;
    committingFirst_ = group.front().serial;
    committingLast_ = group.back().serial;
    return true;
}

int GroupStore::CommitGroup(DataHandler& data, Group& group, Problems& problems)
{
    // Always in a transaction: a message refused while it was written must
    // not be kept by a write that commits on its own.
    std::optional<DataBatch> batch;
    try {
        batch.emplace();
    } catch (const ComError& error) {
        // As at the start: what the administrator can change, not an error number.
        problems.append({3, QStringLiteral("%1 received messages were not stored: no transaction could be begun "
                                           "(%2: %3). %4")
                                .arg(group.size())
                                .arg(error.source(), error.description(),
                                     databaseSettingsAdvice(error.description()))});
        for (Waiting& waiting : group)
            waiting.failure = QStringLiteral("no transaction could be begun");
        return 0;
    }
    int written = 0;
    for (Waiting& waiting : group)
        if ((waiting.stored = Write(data, waiting)))
            ++written;
    if (written == 0)
        return 0;
    if (!BeginCommit(group)) {
        // Their clients were told "not stored" already: the whole group goes.
        batch.reset();
        for (Waiting& waiting : group) {
            waiting.stored = false;
            waiting.failure = QStringLiteral("the database did not take it in time");
        }
        return 0;
    }
    try {
        batch->Commit();
    } catch (const ComError& error) {
        problems.append({3, QStringLiteral("%1 received messages were not stored: the commit failed (%2: %3. %4).")
                                .arg(written)
                                .arg(error.source())
                                .arg(error.number())
                                .arg(error.description())});
        for (Waiting& waiting : group) {
            waiting.stored = false;
            waiting.failure = QStringLiteral("its group was not committed");
        }
        written = 0;
    }
    return written;
}

void GroupStore::DeliverIfFinished()
{
    if (finishedQuietly_.exchange(false))
        DeliverFinished();
}

void GroupStore::DeliverFinished()
{
    std::vector<Finished> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
    }
    for (Finished& done : finished)
        Deliver(done.group, done.written, done.problems);
}

void GroupStore::Deliver(Group& group, int written, const Problems& problems)
{
    for (const auto& [messageType, message] : problems)
        log_(messageType, message);
    if (written > 0) {
        ++commits_;
        messagesCommitted_ += written;
    }
    for (Waiting& waiting : group) {
        // Refused already when the database was late.
        if (!waiting.answer || !*waiting.answer)
            continue;
        if (!waiting.stored)
            log_(4, QStringLiteral("The message from '%1' to '%2' was not stored and was refused to the client "
                                   "for now: %3")
                        .arg(waiting.mail.FromAddress, waiting.mail.ToAddress,
                             waiting.failure.isEmpty() ? QStringLiteral("no reason given") : waiting.failure));
        std::exchange(*waiting.answer, {})(waiting.stored);
    }
}

bool GroupStore::Write(DataHandler& data, Waiting& waiting)
{
    const ReceivedMail& mail = waiting.mail;
    failure_ = &waiting.failure;
    const auto done = qScopeGuard([this] { failure_ = nullptr; });
    // The raw text is not kept: the store holds only a short raw form, and
    // the decoded message is all that later steps read. A mail sent again
    // because its client never got the "250" is stored once.
    return data.StoreReceivedMail(mail.MsgDate, mail.ServerIP, mail.MsgID, mail.ContentType, mail.FromAddress,
                                  mail.FromName, mail.ToAddress, mail.Subject, mail.Body);
}

} // namespace tessel
