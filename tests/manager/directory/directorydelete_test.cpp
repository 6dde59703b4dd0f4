// Deleting a user or a group from the Manager's lists: the memberships and
// the record go together or not at all.
#include "common/data/dbfixture.h"
#include "manager/directorystore.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Checks on both databases that deleting a user or a group is a single unit of work. Every test
// starts with one user, one group and the membership joining them, so a row count of 1 or 0 tells
// whether a row survived. refuseDeletes() plants a trigger that makes the database itself reject
// the delete.
class DirectoryDeleteTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        exec(QStringLiteral("INSERT INTO Users (UserID, UserName, Email, Mobile, UserType) "
                            "VALUES ('U1', 'ann', 'ann@example.org', '447700900001', 1)"));
        exec(QStringLiteral("INSERT INTO Groups (GroupID, GroupName, Alias, GroupType) VALUES ('G1', 'Ops', 'ops', 1)"));
        exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) VALUES ('U1', 'G1')"));
    }

    // The deletes take the RecID, which the inserts leave to the database, so it is looked up
    // here. The key is a complete condition pasted into the statement, such as "UserID = 'U1'".
    QString recId(const char* table, const char* key)
    {
        return scalar(QStringLiteral("SELECT RecID FROM %1 WHERE %2").arg(QString::fromLatin1(table),
                                                                         QString::fromLatin1(key)))
            .toString();
    }

    // Makes every delete from the table fail inside the database.
    void refuseDeletes(const QString& table)
    {
        // SQLite keeps the trigger's action in its body; PostgreSQL needs a function, created
        // before the trigger that names it.
        if (isSQLite()) {
            exec(QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(table));
            return;
        }
        exec(QStringLiteral("CREATE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; "
                            "END $$ LANGUAGE plpgsql"));
        exec(QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON %1 FOR EACH ROW EXECUTE FUNCTION "
                            "refuse_delete()")
                 .arg(table));
    }
};

// The trigger guards only the record's own table. A membership deleted before the refused record
// can therefore survive only if the whole work is rolled back.
TEST_P(DirectoryDeleteTest, AFailedDeleteKeepsTheMembershipsAndTheRecord)
{
    struct Case {
        const char* table;
        bool group;
    };
    for (const Case& c : {Case{"Users", false}, Case{"Groups", true}}) {
        SCOPED_TRACE(c.table);
        refuseDeletes(QString::fromLatin1(c.table));
        manager::DataHandlerDirectory directory;
        if (c.group)
            directory.deleteGroup(recId("Groups", "GroupID = 'G1'"));
        else
            directory.deleteUser(recId("Users", "UserID = 'U1'"));
        EXPECT_EQ(rowCount(QString::fromLatin1(c.table)), 1);
        EXPECT_EQ(rowCount(QStringLiteral("UsersGroups")), 1);
        // The names are fixed, so they must go before the next round creates them again.
        // PostgreSQL wants the table too, as in "DROP TRIGGER refuse_delete ON Users", and drops
        // the function only once no trigger depends on it.
        exec(QStringLiteral("DROP TRIGGER refuse_delete%1").arg(isSQLite() ? QString() : QStringLiteral(" ON ") + QString::fromLatin1(c.table)));
        if (!isSQLite())
            exec(QStringLiteral("DROP FUNCTION refuse_delete()"));
    }
}

TEST_P(DirectoryDeleteTest, DeletesTakeTheMembershipsWithThem)
{
    // A second member keeps the group populated after ann is deleted, so deleteGroup() still has a
    // membership to take along.
    exec(QStringLiteral("INSERT INTO Users (UserID, UserName, Email, UserType) VALUES ('U2', 'bob', 'bob@example.org', 1)"));
    exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) VALUES ('U2', 'G1')"));
    manager::DataHandlerDirectory directory;
    directory.deleteUser(recId("Users", "UserID = 'U1'"));
    EXPECT_EQ(rowCount(QStringLiteral("Users")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM UsersGroups WHERE UserID = 'U1'")).toInt(), 0);
    directory.deleteGroup(recId("Groups", "GroupID = 'G1'"));
    EXPECT_EQ(rowCount(QStringLiteral("Groups")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("UsersGroups")), 0);
}

TESSEL_ON_BOTH_DATABASES(DirectoryDeleteTest);

} // namespace
} // namespace tessel::test
