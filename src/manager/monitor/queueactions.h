#pragma once

#include "manager/monitor/queuemodel.h"

#include <functional>
#include <memory>

namespace tessel {
class Contacto;
class DataHandler;
} // namespace tessel

namespace tessel::monitor {

class MonitorStore;

// Where the removal notices go (event type 5): the Router's log over the
// control link, or the event log directly.
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void record(const QString& notice) = 0;
};

// "Queue Item ID:42 was manually removed from the outbound SMS queue"
QString removalNotice(const QString& key, int queueType);

struct ActionOutcome {
    int removed = 0;
    bool cancelled = false; // the list changed under a delete
    QString error;          // a failure that stopped the operation
    // Outbound items the delete left: sent meanwhile, or being sent.
    QStringList notRemoved;
};

// Revive, delete and purge over a snapshot of rows the monitor loaded.
class QueueActions {
public:
    using ContactoMaker = std::function<std::unique_ptr<Contacto>()>;

    QueueActions(DataHandler& data, MonitorStore& store, NoticeSink& notices, ContactoMaker contacts = {});

    bool revive(int queueType);
    // Removes the selected items in order. `stillValid` runs after each item
    // (the window lets input through there) and false cancels the rest.
    ActionOutcome deleteItems(int queueType, const QList<QueueItem>& selected,
                              const std::function<bool()>& stillValid = {});
    // Removes the loaded items shown as dead that are still dead now.
    ActionOutcome purgeDead(int queueType, const QList<QueueItem>& loaded);

private:
    struct Sender {
        QString name, department, network;
        qint16 networkId = 1;
    };
    Sender lookUpSender(const QString& fromAddress);
    void writeInboundEntry(const QueueItem& item, const Sender& sender, const QString& toAddress);
    // Marks the entry of each recipient in `toAddress` as removed, at no cost.
    bool markOutboundEntries(const QString& messageId, const QString& toAddress);
    enum class Removal { Removed, NotWaiting, MarkFailed };
    // Removes an outbound item no pass has in flight and marks the entries
    // of the recipients it still had, together or not at all.
    Removal removeOutbound(const QueueItem& item);
    bool deleteOne(int queueType, const QueueItem& item);

    DataHandler& data_;
    MonitorStore& store_;
    NoticeSink& notices_;
    ContactoMaker contacts_;
};

} // namespace tessel::monitor
