#include "portway/groupstore.h"

#include "common/data/datahandler.h"
#include "common/text/utils.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"
#include "platform/wake/wakeup.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <optional>
#include <utility>

namespace tessel {

GroupStore::GroupStore(DataHandler& data, Log log, QObject* parent)
    : QObject(parent), data_(data), log_(std::move(log))
{
    // A zero-interval timer runs when the event loop has nothing else to do:
    // after the other sessions' input that is already waiting.
    commitTimer_.setSingleShot(true);
    commitTimer_.setInterval(0);
    connect(&commitTimer_, &QTimer::timeout, this, &GroupStore::CommitWaiting);
}

bool GroupStore::Store(const ReceivedMail& mail)
{
    QEventLoop loop;
    Waiting waiting{&mail, false, &loop, QString()};
    waiting_.append(&waiting);
    if (!commitTimer_.isActive())
        commitTimer_.start();
    loop.exec();
    // Leaving the program ends every event loop at once: a message still
    // waiting then is not stored, and must not stay behind in the group.
    waiting_.removeOne(&waiting);
    return waiting.stored;
}

void GroupStore::CommitWaiting()
{
    const QList<Waiting*> group = std::exchange(waiting_, {});
    if (group.isEmpty())
        return;

    std::optional<DataBatch> batch;
    if (group.size() > 1) {
        try {
            batch.emplace();
        } catch (const ComError& error) {
            // Each message is then written on its own, and the store reports
            // its own failures.
            log_(4, QStringLiteral("The received messages are stored one by one: no batch could be begun (%1: %2. %3).")
                        .arg(error.source())
                        .arg(error.number())
                        .arg(error.description()));
        }
    }
    int written = 0;
    for (Waiting* waiting : group)
        if ((waiting->stored = Write(*waiting->mail, waiting->failure)))
            ++written;
    if (batch && written > 0) {
        try {
            batch->Commit();
        } catch (const ComError& error) {
            log_(3, QStringLiteral("%1 received messages were not stored: the commit failed (%2: %3. %4).")
                        .arg(written)
                        .arg(error.source())
                        .arg(error.number())
                        .arg(error.description()));
            for (Waiting* waiting : group) {
                waiting->stored = false;
                waiting->failure = QStringLiteral("its group was not committed");
            }
            written = 0;
        }
    }
    if (written > 0) {
        ++commits_;
        messagesCommitted_ += written;
        // Committed: the rules host may take them now.
        wake::notify(wake::Program::RulesHost);
    }
    for (Waiting* waiting : group) {
        if (!waiting->stored)
            log_(4, QStringLiteral("The message from '%1' to '%2' was not stored and was refused to the client "
                                   "for now: %3")
                        .arg(waiting->mail->FromAddress, waiting->mail->ToAddress,
                             waiting->failure.isEmpty() ? QStringLiteral("no reason given") : waiting->failure));
        waiting->loop->quit();
    }
}

bool GroupStore::Write(const ReceivedMail& mail, QString& failure)
{
    // The store reports its failures as log lines, some of them only at the
    // most detailed level; the reason goes with the refusal instead.
    const QMetaObject::Connection reason = connect(
        &data_, &DataHandler::EventLog, this,
        [&failure](const QString&, int, const QString&, const QString& message) { failure = message; });
    const auto disconnect = qScopeGuard([&reason] { QObject::disconnect(reason); });
    // Every item gets an id: later steps key log entries on it.
    QString messageId = mail.MsgID.isEmpty() ? modUtils::CreateGUIDString() : mail.MsgID;
    QString content = mail.ContentType;
    QString subject = mail.Subject;
    QString body = mail.Body;
    // The raw text is not kept: the store holds only a short raw form, and
    // the decoded message is all that later steps read.
    return data_.WriteGWItem(mail.MsgDate, mail.ServerIP, messageId, content, mail.FromAddress, mail.FromName,
                             mail.ToAddress, subject, body, QStringLiteral("I"), QString(), QStringLiteral("0"));
}

} // namespace tessel
