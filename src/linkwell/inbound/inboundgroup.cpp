#include "linkwell/inbound/inboundgroup.h"

#include "common/data/datahandler.h"
#include "common/segments/reassembly.h"
#include "linkwell/filequeue/queuedmessage.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"
#include "platform/wake/wakeup.h"

#include <QEventLoop>
#include <QSet>

#include <optional>
#include <utility>

namespace tessel::linkwell {

namespace {

QString describe(const std::exception& failure)
{
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        return QStringLiteral("%1: %2. %3").arg(com->source()).arg(com->number()).arg(com->description());
    return QString::fromStdString(failure.what());
}

} // namespace

InboundGroup::InboundGroup(DataHandler& data, FileQueue toFileQueue, Log log, QObject* parent)
    : QObject(parent)
    , data_(data)
    , toFileQueue_(std::move(toFileQueue))
    , log_(std::move(log))
{
    // A zero-interval timer runs once the event loop has handled what is
    // already waiting: the driver's next messages among it.
    commitTimer_.setSingleShot(true);
    commitTimer_.setInterval(0);
    connect(&commitTimer_, &QTimer::timeout, this, &InboundGroup::CommitWaiting);
}

InboundGroup::~InboundGroup()
{
    for (const std::unique_ptr<Waiting>& waiting : std::exchange(waiting_, {}))
        waiting->done(false);
}

void InboundGroup::Add(const filequeue::QueuedMessage& message, const QString& connector, Done done)
{
    auto waiting = std::make_unique<Waiting>();
    waiting->message = message;
    waiting->connector = connector;
    waiting->done = std::move(done);
    waiting_.push_back(std::move(waiting));
    if (!commitTimer_.isActive())
        commitTimer_.start();
}

bool InboundGroup::Store(const filequeue::QueuedMessage& message, const QString& connector)
{
    // Shared: the answer may come after this wait was broken off.
    struct Answer {
        QEventLoop loop;
        bool stored = false;
        bool given = false;
    };
    auto answer = std::make_shared<Answer>();
    Add(message, connector, [answer](bool stored) {
        answer->stored = stored;
        answer->given = true;
        answer->loop.quit();
    });
    // Leaving the program ends every event loop at once: a message still
    // waiting then counts as not stored.
    if (!answer->given)
        answer->loop.exec();
    return answer->given && answer->stored;
}

void InboundGroup::CommitWaiting()
{
    const std::vector<std::unique_ptr<Waiting>> group = std::exchange(waiting_, {});
    if (group.empty())
        return;
    WriteGroup(group);
    // What the database did not take goes to files, each on its own.
    for (const std::unique_ptr<Waiting>& waiting : group) {
        if (!waiting->written)
            waiting->stored = toFileQueue_(waiting->message);
    }
    for (const std::unique_ptr<Waiting>& waiting : group)
        waiting->done(waiting->stored);
}

void InboundGroup::WriteGroup(const std::vector<std::unique_ptr<Waiting>>& group)
{
    std::optional<DataBatch> batch;
    try {
        batch.emplace(data_.ConnectionString());
    } catch (const std::exception& failure) {
        log_(4, QStringLiteral("%1 received message(s) could not be written to the database: no transaction could be "
                               "begun (%2)")
                    .arg(group.size())
                    .arg(describe(failure)));
        return;
    }
    int written = 0;
    for (const std::unique_ptr<Waiting>& waiting : group) {
        try {
            const filequeue::QueuedMessage& m = waiting->message;
            // Counts as stored, but the administrator sees why no new item came.
            if (!m.MessageID.isEmpty() && data_.IsReceivedSMS(m.MessageID))
                log_(5, QStringLiteral("The SMS from %1 (id %2) is a repeat of one already stored; it is not stored "
                                       "again.")
                            .arg(m.FromAddress, m.MessageID));
            waiting->written = filequeue::StoreMessage(data_, m, waiting->connector);
        } catch (const std::exception& failure) {
            waiting->written = false;
            log_(4, QStringLiteral("A received message could not be written: %1").arg(describe(failure)));
        }
        if (!waiting->written)
            continue;
        ++written;
        if (waiting->message.IsSegment)
            JoinIfComplete(waiting->message);
    }
    if (written == 0)
        return; // the batch ends without a commit
    try {
        batch->Commit();
    } catch (const std::exception& failure) {
        // Nothing of the group was kept: each message stays on its modem and
        // is offered again.
        log_(3, QStringLiteral("%1 received message(s) were not stored: the commit failed (%2)")
                    .arg(written)
                    .arg(describe(failure)));
        return;
    }
    ++commits_;
    messagesCommitted_ += written;
    for (const std::unique_ptr<Waiting>& waiting : group)
        waiting->stored = waiting->written;
    // A batch sees no part that another receiver's open batch holds: parts
    // of one message committed at the same moment complete the set only now.
    QSet<QString> joined;
    for (const std::unique_ptr<Waiting>& waiting : group)
        if (waiting->written && waiting->message.IsSegment && !joined.contains(waiting->message.SegHash)) {
            joined.insert(waiting->message.SegHash);
            JoinAfterCommit(waiting->message);
        }
    wake::notify(wake::Program::RulesHost);
}

void InboundGroup::JoinAfterCommit(const filequeue::QueuedMessage& m)
{
    try {
        segments::ReassembleSegments(data_, m.SegHash, qint16(m.SegCount.toInt()), false);
    } catch (const std::exception& failure) {
        log_(4, QStringLiteral("The parts of the message from %1 could not be joined yet. %2")
                    .arg(m.FromAddress, describe(failure)));
    }
}

void InboundGroup::JoinIfComplete(const filequeue::QueuedMessage& m)
{
    try {
        segments::ReassembleSegmentsInBatch(data_, m.SegHash, qint16(m.SegCount.toInt()));
    } catch (const std::exception& failure) {
        // The part stays stored; its set is joined with a later part or by
        // the housekeeping.
        log_(4, QStringLiteral("The parts of the message from %1 could not be joined yet. %2")
                    .arg(m.FromAddress, describe(failure)));
    }
}

} // namespace tessel::linkwell
