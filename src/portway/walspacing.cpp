#include "portway/walspacing.h"

#include "platform/com/comerror.h"
#include "platform/data/connectionpool.h"
#include "platform/data/sqldataaccess.h"

#include <sqlite3.h>

namespace tessel {

void SpaceWalCheckpoints()
{
    try {
        const ConnectionTarget target = resolveConnection(QString());
        if (target.kind != ConnectionTarget::Kind::SQLite)
            return;
        // The connection the thread's data handler uses, opened now if need be.
        bool reused = false;
        PooledConnection& conn = connectionpool::acquire(target, SqlDataAccessOptions{}.busyTimeoutMs, reused);
        if (conn.sqlite)
            sqlite3_wal_autocheckpoint(conn.sqlite, kWalCheckpointPages);
    } catch (const ComError&) {
        // Reported by the writes (see the header).
    }
}

} // namespace tessel
