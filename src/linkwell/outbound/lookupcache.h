#pragma once

#include "platform/data/dataaccess.h"

#include <QHash>
#include <memory>

namespace tessel::linkwell {

// Keeps the rows of the network and cost tables for the length of one scan,
// so that pricing every recipient does not read both tables again. Each
// caller gets its own copy of the rows; every other call goes through.
class LookupCache : public DataAccess {
public:
    explicit LookupCache(std::unique_ptr<DataAccess> inner) : inner_(std::move(inner)) {}

    void clear() { rows_.clear(); }

    RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                    qint32& commandType, SPParameters& params) override;
    qint32 ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                     SPParameters& params) override
    {
        return inner_->ExecuteSP(procedureName, connectionString, commandType, params);
    }

private:
    std::unique_ptr<DataAccess> inner_;
    QHash<QString, RecordSetPtr> rows_;
};

} // namespace tessel::linkwell
