#pragma once

#include "platform/data/dataaccess.h"

namespace tessel {

struct SqlDataAccessOptions {
    // How long a call waits for a lock held by another connection before it
    // fails with the generic failure.
    int busyTimeoutMs = 5000;
};

// The data-access layer over Qt SQL (SQLite and PostgreSQL). Procedures come
// from the compiled-in catalogue; each runs in one transaction, every value
// is bound, and the rows of the last statement become the record set.
// Connections are kept open per thread for reuse.
class SqlDataAccess : public DataAccess {
public:
    explicit SqlDataAccess(SqlDataAccessOptions options = {});

    RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                    qint32& commandType, SPParameters& params) override;
    qint32 ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                     SPParameters& params) override;

    // Closes the connections that the calling thread keeps open.
    static void CloseCachedConnections();

    // Fails with the creation failure (CannotCreateObject) when Qt SQL has no
    // SQLite driver, without which no installation can work.
    static void CheckDriversAvailable();

private:
    SqlDataAccessOptions options_;
};

} // namespace tessel
