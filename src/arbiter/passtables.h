#pragma once

#include "arbiter/passwakes.h"
#include "platform/data/dataaccess.h"

#include <QHash>
#include <QString>

#include <memory>

namespace tessel {

// The lookup tables a pass's rules read for every number (the prefixes that
// name a number's network, the costs of a message), kept from their first
// read: every item of the pass sees them as they were when the pass first
// needed them, read inside its transaction. The host clears them at the
// start of a pass once the tables have changed since. A failed read is not
// kept.
class PassTables {
public:
    // Whether the procedure reads such a table.
    static bool IsLookup(const QString& procedureName);

    // A copy of the kept rows of the call, or null.
    RecordSetPtr Find(const QString& key) const;
    void Keep(const QString& key, const RecordSetPtr& rows);
    void Clear() { kept_.clear(); }

    static QString KeyOf(const QString& procedureName, const QString& connectionString, const SPParameters& params);

private:
    QHash<QString, RecordSetPtr> kept_;
};

// The rules' data access: the database's, with the lookup tables answered
// from the pass's PassTables. Every procedure it runs is noted in the pass's
// PassWakes (when given).
class PassDataAccess : public DataAccess {
public:
    PassDataAccess(std::unique_ptr<DataAccess> database, std::shared_ptr<PassTables> tables,
                   std::shared_ptr<PassWakes> wakes = nullptr);

    RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                    qint32& commandType, SPParameters& params) override;
    qint32 ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                     SPParameters& params) override;
    // Writes go to the database's layer whole, which may send them together.
    void ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls, bool stopAtFailure) override;
    size_t ExecuteSPGroups(const QString& connectionString, std::vector<std::vector<ProcedureCall>>& groups) override;

private:
    void Note(const QString& procedureName);

    std::unique_ptr<DataAccess> database_;
    std::shared_ptr<PassTables> tables_;
    std::shared_ptr<PassWakes> wakes_;
};

} // namespace tessel
