#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessel {
class DataHandler;
}

namespace tessel::monitor {

// 1 gateway inbound, 2 gateway outbound, 3 SMS inbound, 4 SMS outbound.
bool isQueueType(int queueType);
bool isSmsQueue(int queueType);
QString queueDirection(int queueType);
QString queueDisplayName(int queueType);

// One item of a queue as the last refresh read it.
struct QueueItem {
    QString key;
    QString created;
    QString fromAddress;
    QString toAddress;
    QString status; // "Dead" for a dead item
    int statusCode = 0;
    QString retries;
    QString lastTry; // LastTry of gateway items, SendDT of SMS items
    QString messageId;
    int segment = 0;
    QString dtReceived;
    QString content;
    QString subject;
    QString body;

    bool isDead() const { return status == QLatin1String("Dead"); }
};

struct QueueCounts {
    qint64 pending = 0; // with Queued for the SMS outbound queue
    qint64 segments = 0;
    qint64 retry = 0;
    qint64 dead = 0;
};

// What one refresh read: no rows means the rows reader failed.
struct QueueSnapshot {
    std::optional<QList<QueueItem>> items;
    std::optional<QueueCounts> counts;
    QString error;
    // The database was busy or locked: worth another try soon, not an error.
    bool tooBusy = false;
};

// Reads the rows and the counts of a queue; never throws.
QueueSnapshot readQueue(DataHandler& data, int queueType);

// The seven column headers (five for an unknown queue) and one row's cells.
QStringList queueHeaders(int queueType);
QStringList queueCells(const QueueItem& item, int queueType);

// The inbound SMS queue shows a To Address only for the content rules'
// hand-off address.
bool showsToAddress(int queueType, const QString& toAddress);

// Toolbar states that a refresh sets; nothing set keeps its state.
struct QueueToolbar {
    std::optional<bool> properties, revive, del, purge;
};
QueueToolbar toolbarAfter(const QueueSnapshot& snapshot);

} // namespace tessel::monitor
