// The frame and the layer on real databases: SQLite and PostgreSQL.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "platform/data/adotypes.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class DatabaseFrame : public DatabaseTest {};

TEST_P(DatabaseFrame, GetDatabaseVersionGivesTheSeededVersion)
{
    DataHandler dh;
    EXPECT_EQ(dh.GetDatabaseVersion(), 100);
    EXPECT_EQ(dh.GetDatabaseVersion(connectionText()), 100);
    exec(QStringLiteral("UPDATE Version SET Release = 1, Version = 2, Revision = 5"));
    EXPECT_EQ(dh.GetDatabaseVersion(), 125);
    exec(QStringLiteral("DELETE FROM Version"));
    EXPECT_EQ(dh.GetDatabaseVersion(), 0);
}

TEST_P(DatabaseFrame, EvaluateSQLGivesRowsWithNullApartFromEmptyText)
{
    exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('C', 'empty', '')"));
    exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('C', 'null', NULL)"));
    DataHandler dh;
    const RecordSetPtr rs =
        dh.EvaluateSQL(QStringLiteral("SELECT ConfName, ConfValue FROM Configuration WHERE ConfCat = 'C' ORDER BY ConfName"));
    ASSERT_TRUE(rs && rs->IsOpen());
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Field(QStringLiteral("CONFNAME")).toString(), QStringLiteral("empty"));
    EXPECT_TRUE(rs->Field(QStringLiteral("confvalue")).isValid());
    EXPECT_EQ(rs->Field(QStringLiteral("ConfValue")).toString(), QString(""));
    rs->MoveNext();
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("null"));
    EXPECT_FALSE(rs->Field(1).isValid());
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
}

TEST_P(DatabaseFrame, TestConnectionReachesTheDatabase)
{
    DataHandler dh;
    EXPECT_NO_THROW(dh.TestConnection(QString()));
    EXPECT_NO_THROW(dh.TestConnection(connectionText()));
}

TESSEL_ON_BOTH_DATABASES(DatabaseFrame);

} // namespace
} // namespace tessel::test
