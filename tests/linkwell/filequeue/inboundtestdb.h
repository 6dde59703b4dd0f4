#pragma once

#include "common/data/dbfixture.h"
#include "platform/data/sqldataaccess.h"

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
};

} // namespace tessel::test
