#pragma once

#include "platform/data/dataaccess.h"

#include <QList>
#include <optional>

namespace tessel::test {

// A data-access double that records every call and answers as told: with
// `failure` set, every call throws it; otherwise ExecuteSPRecordset returns
// `rows` (an empty open set unless a test gives another).
class RecordingDataAccess : public DataAccess {
public:
    struct Call {
        QString procedure;
        QString connection;
        qint32 commandType = 0;
        SPParameters params;
        bool recordset = false;
    };

    QList<Call> calls;
    std::optional<ComError> failure;
    RecordSetPtr rows = std::make_shared<RecordSet>(QStringList{}, QList<QVariantList>{});

    RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                    qint32& commandType, SPParameters& params) override
    {
        calls.append({procedureName, connectionString, commandType, params, true});
        if (failure)
            throw *failure;
        return rows;
    }

    qint32 ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                     SPParameters& params) override
    {
        calls.append({procedureName, connectionString, commandType, params, false});
        if (failure)
            throw *failure;
        return 1;
    }
};

} // namespace tessel::test
