/*
 * Carries a log filter to the database and brings back a record set. A builder checks the filter
 * and fills a LogQuery with a procedure name and typed parameters; MonitorStore runs it through
 * the DataAccess it owns, and runQuery joins the two steps for a view's refresh. A refused filter
 * and a ComError both end there as an error text, a null record set and a filter reset to its
 * defaults. The other store methods call their procedures directly and let a ComError pass to the
 * caller.
 */
#include "manager/monitor/logquery.h"

#include "platform/com/comerror.h"
#include "platform/data/adotypes.h"
#include "platform/data/dataaccess.h"
#include "platform/data/sqldataaccess.h"

namespace tessel::monitor {

namespace {

SPParameter flag(const QString& name, bool on)
{
    return {name, ado::SmallInt, 2, on ? 1 : 0};
}

SPParameter text(const QString& name, const QString& value)
{
    return {name, ado::VarChar, 255, value};
}

// The value travels as text in one fixed form, so the system's locale has no part in it: 5 March
// 2024, 2:30 pm goes as 2024-03-05 14:30:00.
SPParameter date(const QString& name, const std::optional<QDateTime>& value)
{
    // Unused ends go as Null.
    return {name, ado::Date, 8, value ? value->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString()};
}

// Checks the count again, since the filter is a plain struct that can be filled without
// takenItemCount. toInt is stricter: 5e2 fails here, although takenItemCount would turn it into
// 500.
bool readCount(const QString& itemCount, int& count, LogQueryError& error)
{
    bool ok = false;
    count = itemCount.trimmed().toInt(&ok);
    if (!ok || count < 1 || count > kMaxItemCount) {
        error.message = QStringLiteral("The number of items to show must be a whole number from 1 to %1.")
                            .arg(kMaxItemCount);
        return false;
    }
    return true;
}

// The match is exact, so a lower-case asc fails the build. ascending is set only on success.
bool readOrder(const QString& orderBy, bool& ascending, LogQueryError& error)
{
    if (orderBy == QLatin1String("ASC") || orderBy == QLatin1String("DESC")) {
        ascending = orderBy == QLatin1String("ASC");
        return true;
    }
    error.message = QStringLiteral("The order must be ASC or DESC.");
    return false;
}

// The range applies on every database; a bad text fails the build.
template <typename Filter>
bool readRange(const Filter& filter, SPParameters& params, LogQueryError& error)
{
    std::optional<QDateTime> start, end;
    // With the range off the date texts are not parsed, so a bad text left in them cannot fail the
    // build and both ends go as Null. With it on, both ends must parse.
    if (filter.between) {
        start = parseDateAndTime(filter.startDate, filter.startTime);
        end = parseDateAndTime(filter.endDate, filter.endTime);
        if (!start || !end) {
            error.message = QStringLiteral("The date range is not a valid date and time.");
            return false;
        }
    }
    params << flag(QStringLiteral("Between"), filter.between) << date(QStringLiteral("StartDT"), start)
           << date(QStringLiteral("EndDT"), end);
    return true;
}

} // namespace

// query is assigned in the last step, so a failed build leaves it as it was. A full list has 15
// parameters: eight type flags, two for the source, three for the range, then the order and the
// row limit.
bool buildEventQuery(const EventFilter& filter, LogQuery& query, LogQueryError& error)
{
    int count = 0;
    bool ascending = false;
    if (!readCount(filter.itemCount, count, error) || !readOrder(filter.orderBy, ascending, error))
        return false;
    SPParameters params;
    for (int type = 0; type <= 7; ++type)
        params << flag(QStringLiteral("Type%1").arg(type), filter.showsType(type));
    // The flag tells a switched-off filter from an empty source name. A source still stored in the
    // filter is not sent while the flag is off.
    params << flag(QStringLiteral("BySource"), filter.bySource)
           << text(QStringLiteral("Source"), filter.bySource ? filter.source : QString());
    if (!readRange(filter, params, error))
        return false;
    params << flag(QStringLiteral("Ascending"), ascending) << SPParameter{QStringLiteral("MaxRows"), ado::Integer, 4, count};
    query = {QStringLiteral("SMS_QueryEventLog"), params};
    return true;
}

bool buildTransQuery(const TransFilter& filter, LogQuery& query, LogQueryError& error)
{
    int count = 0;
    bool ascending = false;
    if (!readCount(filter.itemCount, count, error) || !readOrder(filter.orderBy, ascending, error))
        return false;
    int status = 0;
    // The status text is read only when its flag is on; otherwise 0 goes along with ByStatus 0.
    if (filter.byStatus) {
        bool ok = false;
        status = filter.status.trimmed().toInt(&ok);
        if (!ok) {
            error.message = QStringLiteral("The status to filter by is not a number.");
            return false;
        }
    }
    // An empty sender value filters nothing; the name wins over the address.
    const bool bySender = filter.filterBy && !filter.filterValue.isEmpty();
    // With filterBy on, the value ABC and both choices set, ByFromName goes as 1 with ABC, and
    // ByFromAddress as 0 with an empty text.
    const bool byName = bySender && filter.byFromName;
    const bool byAddress = bySender && !filter.byFromName && filter.byFromAddress;
    SPParameters params;
    params << flag(QStringLiteral("ByFromName"), byName)
           << text(QStringLiteral("FromName"), byName ? filter.filterValue : QString())
           << flag(QStringLiteral("ByFromAddress"), byAddress)
           << text(QStringLiteral("FromAddress"), byAddress ? filter.filterValue : QString())
           << flag(QStringLiteral("ByToAddress"), filter.byToAddress)
           << text(QStringLiteral("ToAddress"), filter.byToAddress ? filter.toAddress : QString())
           << flag(QStringLiteral("ByNetwork"), filter.byNetwork)
           << text(QStringLiteral("Network"), filter.byNetwork ? filter.network : QString())
           << flag(QStringLiteral("ByStatus"), filter.byStatus)
           << SPParameter{QStringLiteral("Status"), ado::SmallInt, 2, status};
    if (!readRange(filter, params, error))
        return false;
    params << flag(QStringLiteral("Ascending"), ascending) << SPParameter{QStringLiteral("MaxRows"), ado::Integer, 4, count};
    query = {QStringLiteral("SMS_QueryTransLog"), params};
    return true;
}

MonitorStore::MonitorStore() : MonitorStore(std::make_unique<SqlDataAccess>()) {}

MonitorStore::MonitorStore(std::unique_ptr<DataAccess> access) : access_(std::move(access)) {}

// Defined here because unique_ptr needs the complete DataAccess to delete it, and the header only
// declares that class.
MonitorStore::~MonitorStore() = default;

RecordSetPtr MonitorStore::run(const LogQuery& query)
{
    qint32 commandType = ado::CmdStoredProc;
    SPParameters params = query.params;
    return access_->ExecuteSPRecordset(query.procedure, QString(), commandType, params);
}

namespace {

QString textOf(const RecordSet& rs, const QString& name)
{
    const QVariant v = rs.Field(name);
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QList<std::pair<QString, QString>> MonitorStore::pickList(const QString& procedure)
{
    QList<std::pair<QString, QString>> values;
    const RecordSetPtr rs = run({procedure, {}});
    if (!rs || !rs->IsOpen() || rs->RecordCount() <= 0)
        return values;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        values.append({textOf(*rs, QStringLiteral("Value")), textOf(*rs, QStringLiteral("Caption"))});
    return values;
}

QStringList MonitorStore::eventSources()
{
    QStringList sources;
    const RecordSetPtr rs = run({QStringLiteral("SMS_GetEventSources"), {}});
    if (!rs || !rs->IsOpen() || rs->RecordCount() <= 0)
        return sources;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        sources << textOf(*rs, QStringLiteral("Source"));
    return sources;
}

std::pair<QString, QString> MonitorStore::range(const QString& procedure)
{
    const RecordSetPtr rs = run({procedure, {}});
    if (!rs || !rs->IsOpen() || rs->RecordCount() <= 0)
        return {};
    rs->MoveFirst();
    return {textOf(*rs, QStringLiteral("Oldest")), textOf(*rs, QStringLiteral("Newest"))};
}

bool MonitorStore::removeDeadSmsItem(const QString& key)
{
    qint32 commandType = ado::CmdStoredProc;
    SPParameters params{{QStringLiteral("ItemID"), ado::Integer, 4, key}};
    // Anything above 0 counts as removed; 0 or a negative answer gives false.
    return access_->ExecuteSP(QStringLiteral("SMS_RemoveDeadSMSItem"), QString(), commandType, params) > 0;
}

std::optional<QString> MonitorStore::removeWaitingSmsItem(const QString& key)
{
    qint32 commandType = ado::CmdStoredProc;
    SPParameters params{{QStringLiteral("ItemID"), ado::Integer, 4, key}};
    const RecordSetPtr rs =
        access_->ExecuteSPRecordset(QStringLiteral("SMS_RemoveWaitingSMSItem"), QString(), commandType, params);
    // No row means nothing was removed. A row with a Null address still returns a value, an empty
    // text, so callers must test the optional and not the string.
    if (!rs || !rs->IsOpen() || rs->RecordCount() <= 0)
        return std::nullopt;
    rs->MoveFirst();
    return textOf(*rs, QStringLiteral("ToAddress"));
}

namespace {

// Three failures meet here: the builder refuses the filter, the store returns null, or it throws
// ComError. Each leaves rows null, and that alone triggers the reset. A result without rows is a
// success and keeps the filter. error is not cleared on success, so callers must judge by the
// returned pointer.
template <typename Filter, typename Build>
RecordSetPtr runQuery(MonitorStore& store, Filter& filter, QString& error, Build build)
{
    LogQuery query;
    LogQueryError buildError;
    RecordSetPtr rows;
    if (!build(filter, query, buildError)) {
        error = buildError.message;
    } else {
        try {
            rows = store.run(query);
            if (!rows)
                error = QStringLiteral("The database returned no result.");
        } catch (const ComError& e) {
            error = e.description();
        }
    }
    if (!rows)
        filter = Filter{};
    return rows;
}

} // namespace

RecordSetPtr runEventQuery(MonitorStore& store, EventFilter& filter, QString& error)
{
    return runQuery(store, filter, error, buildEventQuery);
}

RecordSetPtr runTransQuery(MonitorStore& store, TransFilter& filter, QString& error)
{
    return runQuery(store, filter, error, buildTransQuery);
}

} // namespace tessel::monitor
