#pragma once

#include "common/data/dbfixture.h"
#include "platform/data/connectionpool.h"
#include "platform/data/sqldataaccess.h"

#include <sqlite3.h>

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUrl>

namespace tessel::test {

// The database fixture of the inbound tests: rows as text, and a database
// that goes away and comes back.
class InboundDatabaseTest : public DatabaseTest {
protected:
    // Each row of the query as its fields joined by "|".
    QStringList rows(const QString& sql)
    {
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        QStringList result;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            result << fields.join('|');
        }
        return result;
    }

    // Transactions committed with new queue items so far by this thread's
    // connection to the configured database. On SQLite the connection's
    // commit hook counts every write transaction it commits (call this
    // before the work, so that the hook is in place); on PostgreSQL each new
    // item records its top-level transaction (the same inside savepoints),
    // and rolled-back records vanish with their items.
    qint64 committedTransactions()
    {
        if (isSQLite()) {
            bool reused = false;
            PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
            sqlite3* handle = *static_cast<sqlite3**>(conn.db.driver()->handle().data());
            if (hooked_ != handle) {
                sqlite3_commit_hook(handle, &InboundDatabaseTest::countCommit, &sqliteCommits_);
                hooked_ = handle;
            }
            return sqliteCommits_;
        }
        if (!watchingCommits_) {
            exec(QStringLiteral("CREATE TABLE ItemTransactions (Txid BIGINT)"));
            exec(QStringLiteral("CREATE FUNCTION note_transaction() RETURNS trigger AS $$ BEGIN "
                                "INSERT INTO ItemTransactions VALUES (txid_current()); RETURN NULL; END $$ "
                                "LANGUAGE plpgsql"));
            exec(QStringLiteral("CREATE TRIGGER note_transaction AFTER INSERT ON SMSQueue FOR EACH ROW "
                                "EXECUTE FUNCTION note_transaction()"));
            watchingCommits_ = true;
        }
        return scalar(QStringLiteral("SELECT COUNT(DISTINCT Txid) FROM ItemTransactions")).toLongLong();
    }

    // From now on every transaction that adds a queue item fails at its
    // commit, and only there.
    void refuseCommits()
    {
        if (isSQLite()) {
            // A deferred foreign key that each new item breaks.
            exec(QStringLiteral("CREATE TABLE CommitGuard (Item INTEGER REFERENCES SMSQueue (SMSQID) DEFERRABLE "
                                "INITIALLY DEFERRED)"));
            exec(QStringLiteral("CREATE TRIGGER refuse_at_commit AFTER INSERT ON SMSQueue BEGIN "
                                "INSERT INTO CommitGuard VALUES (-1); END"));
        } else {
            exec(QStringLiteral("CREATE FUNCTION refuse_items() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                "'no room'; END $$ LANGUAGE plpgsql"));
            exec(QStringLiteral("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON SMSQueue DEFERRABLE "
                                "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_items()"));
        }
    }
    void acceptCommits()
    {
        exec(isSQLite() ? QStringLiteral("DROP TRIGGER refuse_at_commit")
                        : QStringLiteral("DROP TRIGGER refuse_at_commit ON SMSQueue"));
    }

    // The configured database becomes a server that refuses every
    // connection, on either back-end.
    void breakDatabase()
    {
        SqlDataAccess::CloseCachedConnections();
        writeDatabaseSetting("ConMethod", "1");
        writeDatabaseSetting("ODBSQLServer", "127.0.0.1:1");
    }
    void restoreDatabase()
    {
        SqlDataAccess::CloseCachedConnections();
        if (isSQLite()) {
            writeDatabaseSetting("ConMethod", "0");
        } else {
            const QUrl admin(postgresUri());
            writeDatabaseSetting("ODBSQLServer", QStringLiteral("%1:%2").arg(admin.host()).arg(admin.port(5432)));
        }
    }

private:
    static int countCommit(void* counter)
    {
        ++*static_cast<qint64*>(counter);
        return 0; // the commit goes ahead
    }

    bool watchingCommits_ = false;
    sqlite3* hooked_ = nullptr;
    qint64 sqliteCommits_ = 0;
};

} // namespace tessel::test
