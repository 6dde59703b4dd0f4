#pragma once

#include "common/data/dbfixture.h"
#include "platform/data/connectionpool.h"
#include "platform/data/sqldataaccess.h"

#include <sqlite3.h>

#include <QSqlDriver>

namespace tessel::test {

// Counts commits from the database's side, so that a test of grouped writes
// never trusts the counter of the code under test.
class CommitCountingTest : public DatabaseTest {
protected:
    // Transactions committed so far that added rows to the table. On SQLite
    // the commit hook of this thread's pooled connection counts every write
    // transaction it commits (call this once before the work, so that the
    // hook is in place). On PostgreSQL each new row records its top-level
    // transaction (the same inside savepoints), and rolled-back records
    // vanish with their rows.
    qint64 transactionsCommittedTo(const QString& table)
    {
        if (isSQLite()) {
            bool reused = false;
            PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
            sqlite3* handle = *static_cast<sqlite3**>(conn.db.driver()->handle().data());
            if (hooked_ != handle) {
                sqlite3_commit_hook(handle, &CommitCountingTest::countCommit, &sqliteCommits_);
                hooked_ = handle;
            }
            return sqliteCommits_;
        }
        if (!watching_.contains(table)) {
            if (watching_.isEmpty()) {
                exec(QStringLiteral("CREATE TABLE ItemTransactions (Txid BIGINT)"));
                exec(QStringLiteral("CREATE FUNCTION note_transaction() RETURNS trigger AS $$ BEGIN "
                                    "INSERT INTO ItemTransactions VALUES (txid_current()); RETURN NULL; END $$ "
                                    "LANGUAGE plpgsql"));
            }
            exec(QStringLiteral("CREATE TRIGGER note_transaction AFTER INSERT ON %1 FOR EACH ROW "
                                "EXECUTE FUNCTION note_transaction()")
                     .arg(table));
            watching_.append(table);
        }
        return scalar(QStringLiteral("SELECT COUNT(DISTINCT Txid) FROM ItemTransactions")).toLongLong();
    }

private:
    static int countCommit(void* counter)
    {
        ++*static_cast<qint64*>(counter);
        return 0; // the commit goes ahead
    }

    QStringList watching_;
    sqlite3* hooked_ = nullptr;
    qint64 sqliteCommits_ = 0;
};

} // namespace tessel::test
