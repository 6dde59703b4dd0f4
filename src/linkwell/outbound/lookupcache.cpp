#include "linkwell/outbound/lookupcache.h"

#include "common/data/datahandler.h"
#include "platform/com/comerror.h"

namespace tessel::linkwell {

namespace {

// The count of the changes to the networks, prefixes and costs; none when
// the database keeps no such count (one not yet updated) or cannot say.
std::optional<QString> LookupChanges(DataAccess& data, const QString& connectionString, qint32 commandType)
{
    SPParameters none;
    const RecordSetPtr counts = data.ExecuteSPRecordset(QStringLiteral("SMS_GetChangeCounts"), connectionString,
                                                        commandType, none);
    if (!counts || !counts->IsOpen())
        return std::nullopt;
    return DataHandler::ChangeCountOf(counts, QStringLiteral("Lookups"));
}

} // namespace

void LookupCache::DropIfChanged(const QString& connectionString, qint32 commandType)
{
    checkDue_ = false;
    std::optional<QString> changes;
    try {
        changes = LookupChanges(*inner_, connectionString, commandType);
    } catch (const ComError&) {
        // Without the count the tables are read afresh at every scan; the
        // lookups' own reads report what is wrong with the database.
    }
    if (!changes || changes != changes_) {
        rows_.clear();
        ++generation_;
    }
    changes_ = changes;
}

void LookupCache::CheckNow(const QString& connectionString)
{
    if (checkDue_)
        DropIfChanged(connectionString, ado::CmdStoredProc);
}

RecordSetPtr LookupCache::ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                             qint32& commandType, SPParameters& params)
{
    if (procedureName != QLatin1String("SMS_GetPrefixes") && procedureName != QLatin1String("SMS_GetCosts"))
        return inner_->ExecuteSPRecordset(procedureName, connectionString, commandType, params);
    if (checkDue_)
        DropIfChanged(connectionString, commandType);
    QString key = procedureName + QLatin1Char('|') + connectionString;
    for (const SPParameter& p : params)
        key += QLatin1Char('|') + p.value.toString();
    auto found = rows_.constFind(key);
    if (found == rows_.constEnd()) {
        RecordSetPtr rows;
        try {
            rows = inner_->ExecuteSPRecordset(procedureName, connectionString, commandType, params);
        } catch (...) {
            ++generation_;
            throw;
        }
        if (!rows || !rows->IsOpen()) {
            ++generation_;
            return rows;
        }
        found = rows_.insert(key, rows);
    }
    auto copy = std::make_shared<RecordSet>(**found);
    if (copy->RecordCount() > 0)
        copy->MoveFirst();
    return copy;
}

} // namespace tessel::linkwell
