/*
 * Stands between the rules and the database: two lookup procedures are answered from rows kept in
 * memory, and other calls go straight through. PassDataAccess notes the procedure's name, then for
 * a lookup builds a key, asks PassTables and on a miss runs the procedure and keeps its rows. The
 * PassTables and PassWakes objects are held by shared pointers, so what is kept or noted can
 * outlive one PassDataAccess.
 */
#include "arbiter/passtables.h"

namespace tessel {

bool PassTables::IsLookup(const QString& procedureName)
{
    return procedureName == QLatin1String("SMS_GetPrefixes") || procedureName == QLatin1String("SMS_GetCosts");
}

QString PassTables::KeyOf(const QString& procedureName, const QString& connectionString, const SPParameters& params)
{
    // The connection and each parameter's name and value go into the key, in order, so that a call
    // with other arguments does not get these rows.
    QString key = procedureName + QLatin1Char('\n') + connectionString;
    for (const SPParameter& p : params)
        key += QLatin1Char('\n') + p.name + QLatin1Char('=') + p.value.toString();
    return key;
}

RecordSetPtr PassTables::Find(const QString& key) const
{
    const RecordSetPtr rows = kept_.value(key);
    // Each caller moves its own cursor over the same rows.
    return rows ? std::make_shared<RecordSet>(*rows) : nullptr;
}

void PassTables::Keep(const QString& key, const RecordSetPtr& rows)
{
    // Kept as a copy, since the caller of the first read goes on moving the cursor of the
    // original. A null result leaves no entry, so the next call asks the database again.
    if (rows)
        kept_.insert(key, std::make_shared<RecordSet>(*rows));
}

PassDataAccess::PassDataAccess(std::unique_ptr<DataAccess> database, std::shared_ptr<PassTables> tables,
                               std::shared_ptr<PassWakes> wakes)
    : database_(std::move(database)), tables_(std::move(tables)), wakes_(std::move(wakes))
{
}

void PassDataAccess::Note(const QString& procedureName)
{
    if (wakes_)
        wakes_->Note(procedureName);
}

RecordSetPtr PassDataAccess::ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                                qint32& commandType, SPParameters& params)
{
    Note(procedureName);
    if (!PassTables::IsLookup(procedureName))
        return database_->ExecuteSPRecordset(procedureName, connectionString, commandType, params);
    // Built before the call, which takes params by reference and may change them.
    const QString key = PassTables::KeyOf(procedureName, connectionString, params);
    if (RecordSetPtr kept = tables_->Find(key))
        return kept;
    RecordSetPtr rows = database_->ExecuteSPRecordset(procedureName, connectionString, commandType, params);
    tables_->Keep(key, rows);
    return rows;
}

qint32 PassDataAccess::ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                                 SPParameters& params)
{
    Note(procedureName);
    return database_->ExecuteSP(procedureName, connectionString, commandType, params);
}

void PassDataAccess::ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls, bool stopAtFailure)
{
    // Noted before the batch runs, so its calls count even if a failure ends it early.
    for (const ProcedureCall& call : calls)
        Note(call.procedureName);
    database_->ExecuteSPs(connectionString, calls, stopAtFailure);
}

size_t PassDataAccess::ExecuteSPGroups(const QString& connectionString, std::vector<std::vector<ProcedureCall>>& groups)
{
    for (const std::vector<ProcedureCall>& group : groups)
        for (const ProcedureCall& call : group)
            Note(call.procedureName);
    return database_->ExecuteSPGroups(connectionString, groups);
}

} // namespace tessel
