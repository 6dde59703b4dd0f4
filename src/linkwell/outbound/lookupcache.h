#pragma once

#include "platform/data/dataaccess.h"

#include <QHash>
#include <memory>
#include <optional>

namespace tessel::linkwell {

// Keeps the rows of the network and cost tables across scans while the
// tables are unchanged, so that pricing every recipient, and the passes that
// follow each other at a steady rate, do not read both tables again. The
// first lookup of a scan reads the count of the tables' changes that their
// triggers keep; a changed count, or none, drops the rows. Each caller gets
// its own copy of the rows; every other call goes through.
class LookupCache : public DataAccess {
public:
    explicit LookupCache(std::unique_ptr<DataAccess> inner) : inner_(std::move(inner)) {}

    void clear() { rows_.clear(); }
    // A new scan: its first lookup checks the count again.
    void NewScan() { checkDue_ = true; }
    // The scan's first lookup has checked the count.
    bool Checked() const { return !checkDue_; }
    // Checks the count now unless this scan has: what a caller keeps from
    // the rows may be used while Generation then stays as it was.
    void CheckNow(const QString& connectionString);
    // Rises whenever the rows are dropped or a table could not be read: what
    // a caller worked out from the rows holds while it stays the same.
    quint64 Generation() const { return generation_; }

    RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                    qint32& commandType, SPParameters& params) override;
    qint32 ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                     SPParameters& params) override
    {
        return inner_->ExecuteSP(procedureName, connectionString, commandType, params);
    }

private:
    void DropIfChanged(const QString& connectionString, qint32 commandType);

    std::unique_ptr<DataAccess> inner_;
    QHash<QString, RecordSetPtr> rows_;
    bool checkDue_ = true;
    quint64 generation_ = 0;
    std::optional<QString> changes_; // the count the rows were read under
};

} // namespace tessel::linkwell
