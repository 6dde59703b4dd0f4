#pragma once

#include "platform/data/dataaccess.h"

#include <QElapsedTimer>
#include <QHash>
#include <memory>

namespace tessel::linkwell {

// Keeps the rows of the network and cost tables a short while, so that
// pricing every recipient, and the passes that follow each other at a steady
// rate, do not read both tables again. Each caller gets its own copy of the
// rows; every other call goes through.
class LookupCache : public DataAccess {
public:
    explicit LookupCache(std::unique_ptr<DataAccess> inner) : inner_(std::move(inner)) {}

    void clear() { rows_.clear(); }
    // Drops the rows once the first of them was read MS ago or more: a change
    // to the networks or the costs is used from then on.
    void DropOlderThan(qint64 ms)
    {
        if (!rows_.isEmpty() && read_.elapsed() >= ms)
            rows_.clear();
    }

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
    QElapsedTimer read_; // since the first of rows_ was read
};

} // namespace tessel::linkwell
