#pragma once

#include "platform/data/connectiontarget.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <unordered_map>

namespace tessel {

// Open connections kept for reuse by the thread that opened them (Qt SQL
// connections belong to one thread). Each keeps its prepared statements.
struct PooledConnection {
    ConnectionTarget target;
    QString name;
    QSqlDatabase db;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> prepared;
    // The SQLite file as it was opened (device and inode), so a file that
    // was removed or replaced since is noticed.
    quint64 fileDevice = 0;
    quint64 fileInode = 0;
};

namespace connectionpool {

// The thread's open connection to the target, opened now when there is
// none; `reused` tells which. Opening never creates an SQLite file.
// Failures throw ComError (GenericFailure).
PooledConnection& acquire(const ConnectionTarget& target, int busyTimeoutMs, bool& reused);

// Closes and forgets the thread's connection to the target, if any.
void discard(const ConnectionTarget& target);

// Closes every connection of the calling thread.
void closeAll();

} // namespace connectionpool
} // namespace tessel
