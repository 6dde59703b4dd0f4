/*
 * Revives, deletes and purges queue items and keeps the transaction log in step with what was
 * removed. Queue types 1 and 2 are handled by the DataHandler's GW calls alone, type 3 ends in an
 * inbound ("I") log entry, and type 4 marks the outbound ("O") entry of each recipient. A delete
 * or purge walks a snapshot of rows, so the type 4 delete and the SMS purge let the store decide
 * whether an item may still go. A ComError ends either walk and comes back as the outcome's error,
 * while revive lets it through to the caller.
 */
#include "manager/monitor/queueactions.h"

#include "common/addressbook/contacto.h"
#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "common/text/utils.h"
#include "manager/monitor/logquery.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"

namespace tessel::monitor {

namespace {

const QString kRemovedStatus = QStringLiteral("11");

} // namespace

QString removalNotice(const QString& key, int queueType)
{
    return QStringLiteral("Queue Item ID:") + key + QStringLiteral(" was manually removed from the ")
           + queueDisplayName(queueType) + QStringLiteral(" queue");
}

QueueActions::QueueActions(DataHandler& data, MonitorStore& store, NoticeSink& notices, ContactoMaker contacts)
    : data_(data), store_(store), notices_(notices), contacts_(std::move(contacts))
{
}

bool QueueActions::revive(int queueType)
{
    if (!isQueueType(queueType))
        return false;
    const QString direction = queueDirection(queueType);
    return isSmsQueue(queueType) ? data_.ReviveSMSItems(direction) : data_.ReviveGWItems(direction);
}

QueueActions::Sender QueueActions::lookUpSender(const QString& fromAddress)
{
    Sender sender;
    // The address book is optional: contacts_ may be empty, and the maker may return null.
    if (contacts_) {
        // Without an address book name and department stay empty.
        try {
            if (std::unique_ptr<Contacto> book = contacts_()) {
                book->SMSUserCount();
                QString email, number = fromAddress;
                book->LookupSMSUser(email, number, sender.name, sender.department);
            }
        } catch (const ComError&) {
            // A lookup that fails midway may have filled one of the two, so both are cleared. The
            // network lookup below stands outside this try, so its ComError reaches deleteItems or
            // purgeDead and ends the run.
            sender.name.clear();
            sender.department.clear();
        }
    }
    sender.networkId = modNetworks::GetNetwork(data_, fromAddress, sender.network);
    return sender;
}

void QueueActions::writeInboundEntry(const QueueItem& item, const Sender& sender, const QString& toAddress)
{
    // The cost is looked up by the sender's network and the creation time, whereas the entry
    // itself is dated with the time received.
    QString cost = modCosts::GetMessageCost(data_, sender.networkId, item.created, QStringLiteral("I"));
    data_.WriteTransLog(item.dtReceived, modUtils::CreateGUIDString(), item.content, item.fromAddress, sender.name, toAddress,
                        QString(), item.subject, item.body, QStringLiteral("I"), sender.network, cost,
                        QStringLiteral("3"), kRemovedStatus, sender.department, QString(), QStringLiteral("0"));
}

// Each recipient's entry, at no cost, since nothing was sent.
bool QueueActions::markOutboundEntries(const QString& messageId, const QString& toAddress)
{
    // "a;;b" gives two marks, the blank part being skipped; an empty list gives none and still
    // counts as success. The first failed mark ends the loop, so earlier marks are undone only if
    // the caller holds a batch open.
    const QStringList recipients = toAddress.split(QLatin1Char(';'));
    for (const QString& recipient : recipients) {
        if (recipient.trimmed().isEmpty())
            continue;
        QString cost = QStringLiteral("0");
        if (!data_.SetTLItemStatus(QString(), QStringLiteral("O"), kRemovedStatus, messageId, recipient, cost))
            return false;
    }
    return true;
}

// The queue row says which recipients were never sent: those the transport
// served meanwhile left it, and their entries keep what the sends wrote.
QueueActions::Removal QueueActions::removeOutbound(const QueueItem& item)
{
    // Opened before the removal so that the marks fall into the same batch. Both early returns
    // leave without Commit, which is what keeps the item in the queue when a mark fails.
    DataBatch batch(data_.ConnectionString());
    const std::optional<QString> left = store_.removeWaitingSmsItem(item.key);
    if (!left)
        return Removal::NotWaiting;
    // Takes the recipients the store handed back, not item.toAddress: if the snapshot says "a;b"
    // and a was served since, only b is marked as removed.
    if (!markOutboundEntries(item.messageId, *left))
        return Removal::MarkFailed;
    batch.Commit();
    return Removal::Removed;
}

// Covers types 1 to 3; type 4 goes through removeOutbound and would get false here.
bool QueueActions::deleteOne(int queueType, const QueueItem& item)
{
    switch (queueType) {
    case 1:
    case 2:
        return data_.RemoveGWItem(item.key);
    case 3: {
        // Looked up before the removal, so that a ComError from the network lookup leaves the item
        // in its queue.
        const Sender sender = lookUpSender(item.fromAddress);
        if (!data_.RemoveSMSItem(item.key))
            return false;
        // Clears the cache by queue item key, with "0" in the place of the cache id;
        // releaseSegment does it the other way round.
        if (item.segment == 1)
            data_.RemoveSMSSegments(QStringLiteral("0"), item.key, QString());
        // An item of status 7 has its inbound entry marked by message id; with another status a
        // new entry is written. The item has already left the queue, so the result is true on both
        // paths.
        if (item.statusCode == 7) {
            QString cost;
            data_.SetTLItemStatus(QString(), QStringLiteral("I"), kRemovedStatus, item.messageId, item.toAddress,
                                  cost);
        } else {
            writeInboundEntry(item, sender, showsToAddress(3, item.toAddress) ? item.toAddress : QString());
        }
        return true;
    }
    default:
        return false;
    }
}

// Items removed before an error or a cancel stay removed and counted. With three outbound items
// selected and the second in flight, removed ends at 2 and notRemoved holds the second key.
ActionOutcome QueueActions::deleteItems(int queueType, const QList<QueueItem>& selected,
                                        const std::function<bool()>& stillValid)
{
    ActionOutcome outcome;
    for (const QueueItem& item : selected) {
        try {
            bool removed = false;
            if (queueType == 4) {
                const Removal removal = removeOutbound(item);
                // When a mark fails, the item stays for another try.
                if (removal == Removal::MarkFailed) {
                    outcome.error =
                        QStringLiteral("The transaction log of queue item %1 could not be updated.").arg(item.key);
                    return outcome;
                }
                removed = removal == Removal::Removed;
                if (!removed)
                    outcome.notRemoved.append(item.key);
            } else {
                removed = deleteOne(queueType, item);
            }
            if (removed) {
                ++outcome.removed;
                notices_.record(removalNotice(item.key, queueType));
            }
        } catch (const ComError& e) {
            outcome.error = e.description();
            return outcome;
        }
        // Runs after the last item too, so a list that changed during the final delete is also
        // reported as cancelled.
        if (stillValid && !stillValid()) {
            outcome.cancelled = true;
            return outcome;
        }
    }
    return outcome;
}

ActionOutcome QueueActions::purgeDead(int queueType, const QList<QueueItem>& loaded)
{
    ActionOutcome outcome;
    try {
        // One call purges the whole direction: `loaded` is not consulted, removed stays 0 and no
        // notices are recorded.
        if (queueType == 1 || queueType == 2) {
            if (!data_.PurgeDeadGWItems(queueDirection(queueType)))
                outcome.error = QStringLiteral("The dead items could not be purged.");
            return outcome;
        }
        if (!isSmsQueue(queueType))
            return outcome;
        for (const QueueItem& item : loaded) {
            if (!item.isDead())
                continue;
            const Sender sender = queueType == 3 ? lookUpSender(item.fromAddress) : Sender{};
            // The snapshot may be out of date. An item the store declines to remove is passed over
            // without a count, a log entry or a notice.
            if (!store_.removeDeadSmsItem(item.key))
                continue;
            ++outcome.removed;
            if (queueType == 3)
                writeInboundEntry(item, sender, item.toAddress);
            else
                markOutboundEntries(item.messageId, item.toAddress);
            notices_.record(removalNotice(item.key, queueType));
        }
    } catch (const ComError& e) {
        // The count of items purged before the error is kept beside its text.
        outcome.error = e.description();
    }
    return outcome;
}

} // namespace tessel::monitor
