#include "linkwell/outbound/lookupcache.h"

namespace tessel::linkwell {

RecordSetPtr LookupCache::ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                             qint32& commandType, SPParameters& params)
{
    if (procedureName != QLatin1String("SMS_GetPrefixes") && procedureName != QLatin1String("SMS_GetCosts"))
        return inner_->ExecuteSPRecordset(procedureName, connectionString, commandType, params);
    QString key = procedureName + QLatin1Char('|') + connectionString;
    for (const SPParameter& p : params)
        key += QLatin1Char('|') + p.value.toString();
    auto found = rows_.constFind(key);
    if (found == rows_.constEnd()) {
        RecordSetPtr rows = inner_->ExecuteSPRecordset(procedureName, connectionString, commandType, params);
        if (!rows || !rows->IsOpen())
            return rows;
        if (rows_.isEmpty())
            read_.start();
        found = rows_.insert(key, rows);
    }
    auto copy = std::make_shared<RecordSet>(**found);
    if (copy->RecordCount() > 0)
        copy->MoveFirst();
    return copy;
}

} // namespace tessel::linkwell
