#pragma once

#include "manager/monitor/logfilter.h"
#include "platform/data/parameter.h"
#include "platform/data/recordset.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace tessel {
class DataAccess;
}

namespace tessel::monitor {

// One log query: a fixed procedure and its bound values. No value of the
// filter ever becomes part of a statement's text.
struct LogQuery {
    QString procedure;
    SPParameters params;
};

// Why a filter could not become a query: the message for the error box.
struct LogQueryError {
    QString message;
};

// The event log query of a filter; a count that is no whole number from 1
// to 32735 or a range text that is no date or time fails the build.
bool buildEventQuery(const EventFilter& filter, LogQuery& query, LogQueryError& error);
bool buildTransQuery(const TransFilter& filter, LogQuery& query, LogQueryError& error);

// The monitor's own procedures on the configured database: the log queries,
// the filters' pick lists and the purge's removal. Throws ComError when the
// database fails.
class MonitorStore {
public:
    MonitorStore();
    explicit MonitorStore(std::unique_ptr<DataAccess> access);
    ~MonitorStore();
    RecordSetPtr run(const LogQuery& query);
    // A pick list of a filter: (value, caption) pairs from a procedure
    // whose rows carry Value and Caption.
    QList<std::pair<QString, QString>> pickList(const QString& procedure);
    QStringList eventSources();
    // Oldest and newest entry of a log ("SMS_GetEventLogRange",
    // "SMS_GetTransLogRange"); empty texts for an empty log.
    std::pair<QString, QString> range(const QString& procedure);
    // False when the item was no longer dead (or no longer there).
    bool removeDeadSmsItem(const QString& key);
    // Removes an outbound item that no pass has in flight; the recipients it
    // still had, or none when nothing was removed (sent, removed, in flight).
    std::optional<QString> removeWaitingSmsItem(const QString& key);

private:
    std::unique_ptr<DataAccess> access_;
};

// One refresh of a log view: builds and runs the query of the filter; on
// any failure resets the filter to its defaults and gives the error text.
// No record set means no result.
RecordSetPtr runEventQuery(MonitorStore& store, EventFilter& filter, QString& error);
RecordSetPtr runTransQuery(MonitorStore& store, TransFilter& filter, QString& error);

} // namespace tessel::monitor
