// Users, groups and memberships on SQLite and PostgreSQL: add and change,
// duplicate checks without regard to case, memberships, and the parameter
// lists and failures of the 21 methods.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "platform/data/dataerrors.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using Recorded = RecordedHandler<>;

const QString kUserA = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1");
const QString kUserB = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB2");
const QString kGroupA = QStringLiteral("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC3");
const QString kGroupB = QStringLiteral("DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD4");

TEST(DirectoryParams, EachMethodRunsItsProcedureWithItsParameters)
{
    Recorded r;
    DataHandler& dh = *r.handler;
    dh.WriteUser("", kUserA, "ann", QVariant(QStringLiteral("Ann")), "annie", "desc", "ann@x.org", "6421", "Ops",
                 "ann", "HASH", "1", "0", "0", "0", "0");
    dh.DeleteUser("7");
    dh.GetUser("7");
    dh.GetAllUsers("1");
    dh.GetUsers("0");
    dh.CheckDupUsers("ann", "annie", "ann@x.org", "6421", "ann", "0");
    dh.CheckDupUserAlias("ANN");
    dh.GetHTTPUserDetails("ann");
    dh.WriteGroup("", kGroupA, "Sales", "sales", "d", "1", "1");
    dh.DeleteGroup("3");
    dh.GetGroup("3");
    dh.GetAllGroups();
    dh.CheckDupGroups("Sales", "sales", "1");
    dh.CheckDupGroupAlias("sales", "1");
    dh.GetUserGroups(kUserA);
    dh.GetGroupUsers(kGroupA);
    dh.GetGroupUsersByAlias("sales");
    dh.WriteUsersGroups(kUserA, kGroupA);
    dh.DeleteUsersGroups(kUserA, kGroupA);
    dh.DeleteAllUserGroups("7");
    dh.DeleteAllGroupUsers("3");

    const ExpectedCall expected[] = {
        {"SMS_WriteUser",
         false,
         {quad("RecID", 200, 50, ""), quad("UserID", 129, 32, kUserA), quad("UserName", 200, 255, "ann"),
          quad("DisplayName", 200, 255, "Ann"), quad("Alias", 200, 255, "annie"),
          quad("Description", 200, 255, "desc"), quad("Email", 200, 255, "ann@x.org"),
          quad("Mobile", 200, 255, "6421"), quad("Department", 200, 255, "Ops"), quad("LogonName", 200, 255, "ann"),
          quad("UserPassword", 200, 50, "HASH"), quad("POP3User", 2, 2, "1"), quad("HTTPUser", 2, 2, "0"),
          quad("Administrator", 2, 2, "0"), quad("AcctDisabled", 2, 2, "0"), quad("UserType", 2, 2, "0")}},
        {"SMS_DeleteUser", false, {quad("RecID", 3, 4, "7")}},
        {"SMS_GetUser", true, {quad("RecID", 3, 4, "7")}},
        {"SMS_GetAllUsers", true, {quad("UserType", 2, 2, "1")}},
        {"SMS_GetUsers", true, {quad("UserType", 2, 2, "0")}},
        {"SMS_CheckDupUsers",
         true,
         {quad("UserName", 200, 255, "ann"), quad("Alias", 200, 255, "annie"), quad("Email", 200, 255, "ann@x.org"),
          quad("Mobile", 200, 255, "6421"), quad("LogonName", 200, 255, "ann"), quad("UserType", 2, 2, "0")}},
        {"SMS_CheckDupUserAlias", true, {quad("Alias", 200, 255, "ANN")}},
        {"SMS_GetHTTPUserDetails", true, {quad("LogonName", 200, 255, "ann")}},
        {"SMS_WriteGroup",
         false,
         {quad("RecID", 200, 50, ""), quad("GroupID", 129, 32, kGroupA), quad("GroupName", 200, 255, "Sales"),
          quad("Alias", 200, 255, "sales"), quad("Description", 200, 255, "d"), quad("AllowBroadcast", 2, 2, "1"),
          quad("GroupType", 2, 2, "1")}},
        {"SMS_DeleteGroup", false, {quad("RecID", 3, 4, "3")}},
        {"SMS_GetGroup", true, {quad("RecID", 3, 4, "3")}},
        {"SMS_GetAllGroups", true, {}},
        {"SMS_CheckDupGroups",
         true,
         {quad("GroupName", 200, 255, "Sales"), quad("Alias", 200, 255, "sales"), quad("GroupType", 2, 2, "1")}},
        {"SMS_CheckDupGroupAlias", true, {quad("Alias", 200, 255, "sales"), quad("UserType", 2, 2, "1")}},
        {"SMS_GetUserGroups", true, {quad("UserID", 129, 32, kUserA)}},
        {"SMS_GetGroupUsers", true, {quad("GroupID", 129, 32, kGroupA)}},
        {"SMS_GetGroupUsersByAlias", true, {quad("Alias", 200, 255, "sales")}},
        {"SMS_WriteUsersGroups", false, {quad("UserID", 129, 32, kUserA), quad("GroupID", 129, 32, kGroupA)}},
        {"SMS_DeleteUsersGroups", false, {quad("UserID", 129, 32, kUserA), quad("GroupID", 129, 32, kGroupA)}},
        {"SMS_DeleteAllUserGroups", false, {quad("RecID", 3, 4, "7")}},
        {"SMS_DeleteAllGroupUsers", false, {quad("RecID", 3, 4, "3")}},
    };
    expectCalls(r.access->calls, expected);
}

TEST(DirectoryParams, WritersReportTheirOwnMessageAndReadersRaise)
{
    Recorded r;
    r.access->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("busy"));
    EventRecorder log(*r.handler);
    DataHandler& dh = *r.handler;
    const WriterResult writers[] = {
        {dh.WriteUser("", kUserA, "a", QVariant(), "", "", "", "", "", "", "", "0", "0", "0", "0", "0"),
         "Unable to add User due to a database error"},
        {dh.DeleteUser("1"), "Unable to delete User due to a database error"},
        {dh.WriteGroup("", kGroupA, "g", "", "", "0", "1"), "Unable to add Group due to a database error"},
        {dh.DeleteGroup("1"), "Unable to delete Group due to a database error"},
        {dh.WriteUsersGroups(kUserA, kGroupA), "Unable to add User/Group due to a database error"},
        {dh.DeleteUsersGroups(kUserA, kGroupA), "Unable to delete User/Group due to a database error"},
        {dh.DeleteAllUserGroups("1"), "Unable to delete Users/Groups due to a database error"},
        {dh.DeleteAllGroupUsers("1"), "Unable to delete Groups/Users due to a database error"},
    };
    ASSERT_NO_FATAL_FAILURE(
        expectWriterReports(log.events, writers, QStringLiteral(": [SQLite: -2147467259. busy]")));
    EXPECT_THROW(dh.GetUser("1"), ComError);
    EXPECT_THROW(dh.CheckDupUsers("a", "", "", "", "", "0"), ComError);
    EXPECT_THROW(dh.GetGroupUsers(kGroupA), ComError);
    EXPECT_EQ(log.events.size(), qsizetype(std::size(writers))) << "readers report nothing";
}

class Directory : public DatabaseTest {
protected:
    struct UserFields {
        QString userID;
        QString userName;
        QString alias;
        QString email;
        QString mobile;
        QString logonName;
        QString password = QStringLiteral("");
        QString userType = QStringLiteral("0");
    };

    bool writeUser(DataHandler& dh, const QString& recID, const UserFields& u, const QString& disabled = "0")
    {
        return dh.WriteUser(recID, u.userID, u.userName, QVariant(u.userName + " (display)"), u.alias, "desc",
                            u.email, u.mobile, "Dept", u.logonName, u.password, "1", "0", "0", disabled, u.userType);
    }
    QString recIDOf(const QString& table, const QString& idColumn, const QString& id)
    {
        return scalar(QStringLiteral("SELECT RecID FROM %1 WHERE %2 = '%3'").arg(table, idColumn, id)).toString();
    }
};

TEST_P(Directory, WriteUserAddsThenChangesWithoutLosingNameOrPassword)
{
    DataHandler dh;
    UserFields ann{kUserA, "Ann", "annie", "ann@x.org", "", "ann", "DIGEST1"};
    ASSERT_TRUE(writeUser(dh, "", ann));
    ASSERT_EQ(rowCount("Users"), 1);
    const QString recID = recIDOf("Users", "UserID", kUserA);

    // The editor sends an empty name and password for a stored user whose
    // password was left alone.
    UserFields changed{kUserA, "", "annie2", "ann2@x.org", "", "ann2", ""};
    ASSERT_TRUE(writeUser(dh, recID, changed, "1"));
    EXPECT_EQ(rowCount("Users"), 1) << "a change adds no user";
    const RecordSetPtr rs = dh.GetUser(recID);
    ASSERT_TRUE(rs && rs->RecordCount() == 1);
    EXPECT_EQ(rs->Field("UserName").toString(), "Ann");
    EXPECT_EQ(rs->Field("Alias").toString(), "annie2");
    EXPECT_EQ(rs->Field("Email").toString(), "ann2@x.org");
    EXPECT_EQ(rs->Field("LogonName").toString(), "ann2");
    EXPECT_EQ(rs->Field("AcctDisabled").toInt(), 1);
    EXPECT_EQ(rs->Field("UserID").toString(), kUserA);
    for (const char* name : {"DisplayName", "Description", "Mobile", "Department", "POP3User", "HTTPUser",
                             "Administrator", "UserType", "RecID"})
        EXPECT_TRUE(rs->HasField(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(rs->HasField("UserPassword")) << "the digest is not handed to the editors";
    EXPECT_EQ(scalar("SELECT UserPassword FROM Users").toString(), "DIGEST1");

    // A new password replaces the digest; a new UserID is ignored.
    UserFields newPassword{kUserB, "", "annie2", "ann2@x.org", "", "ann2", "DIGEST2"};
    ASSERT_TRUE(writeUser(dh, recID, newPassword));
    EXPECT_EQ(scalar("SELECT UserPassword FROM Users").toString(), "DIGEST2");
    EXPECT_EQ(scalar("SELECT UserID FROM Users").toString(), kUserA);
}

TEST_P(Directory, WriteGroupAddsThenChangesWithoutLosingTheName)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WriteGroup("", kGroupA, "Sales", "sales", "Sellers", "1", "1"));
    const QString recID = recIDOf("Groups", "GroupID", kGroupA);
    ASSERT_TRUE(dh.WriteGroup(recID, kGroupA, "", "sellers", "All sellers", "0", "1"));
    EXPECT_EQ(rowCount("Groups"), 1);
    const RecordSetPtr rs = dh.GetGroup(recID);
    ASSERT_TRUE(rs && rs->RecordCount() == 1);
    EXPECT_EQ(rs->Field("GroupName").toString(), "Sales");
    EXPECT_EQ(rs->Field("Alias").toString(), "sellers");
    EXPECT_EQ(rs->Field("Description").toString(), "All sellers");
    EXPECT_EQ(rs->Field("AllowBroadcast").toInt(), 0);
    EXPECT_EQ(rs->Field("GroupType").toInt(), 1);
    EXPECT_EQ(rs->Field("GroupID").toString(), kGroupA);
}

TEST_P(Directory, DuplicateUsersAreFoundWithoutRegardToCase)
{
    DataHandler dh;
    ASSERT_TRUE(writeUser(dh, "", {kUserA, "Ann Smith", "Annie", "Ann@Example.org", "6421555", "ASmith"}));
    ASSERT_TRUE(writeUser(dh, "", {kUserB, "Bob", "", "bob@example.org", "", "", "", "1"}));

    const struct {
        const char* userName;
        const char* alias;
        const char* email;
        const char* mobile;
        const char* logonName;
        const char* userType;
        QStringList found;
    } cases[] = {
        {"ANN SMITH", "", "", "", "", "0", {"Ann Smith"}},
        {"", "annie", "", "", "", "0", {"Ann Smith"}},
        {"", "", "ann@example.ORG", "", "", "0", {"Ann Smith"}},
        {"", "", "", "6421555", "", "0", {"Ann Smith"}},
        {"", "", "", "", "asmith", "0", {"Ann Smith"}},
        {"", "", "", "+6421555", "", "0", {}},
        {"", "", "", "", "", "0", {}},
        {"Ann", "Ann", "ann@example", "642155", "ASmit", "0", {}},
        {"ann smith", "", "", "", "", "1", {}},
        {"", "", "BOB@example.org", "", "", "1", {"Bob"}},
    };
    for (const auto& c : cases) {
        const RecordSetPtr rs = dh.CheckDupUsers(c.userName, c.alias, c.email, c.mobile, c.logonName, c.userType);
        EXPECT_EQ(column(rs, "UserName"), c.found)
            << c.userName << "|" << c.alias << "|" << c.email << "|" << c.mobile << "|" << c.logonName;
    }
    const RecordSetPtr rs = dh.CheckDupUsers("", "", "ann@example.org", "", "", "0");
    ASSERT_EQ(rs->RecordCount(), 1);
    for (const char* name : {"UserName", "Alias", "Email", "Mobile", "LogonName", "UserID"})
        EXPECT_TRUE(rs->HasField(QString::fromLatin1(name))) << name;
}

TEST_P(Directory, DuplicateGroupsAndAliasesAreFoundWithoutRegardToCase)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WriteGroup("", kGroupA, "Sales", "sales", "", "1", "1"));
    ASSERT_TRUE(dh.WriteGroup("", kGroupB, "Support", "", "", "0", "1"));
    ASSERT_TRUE(writeUser(dh, "", {kUserA, "Helen", "", "Help@x.org", "1", "", "", "1"}));
    ASSERT_TRUE(writeUser(dh, "", {kUserB, "Gail", "", "help@y.org", "", "", "", "0"}));

    EXPECT_EQ(column(dh.CheckDupGroups("SALES", "", "1"), "GroupName"), QStringList{"Sales"});
    EXPECT_EQ(column(dh.CheckDupGroups("", "SaLeS", "1"), "GroupName"), QStringList{"Sales"});
    EXPECT_EQ(column(dh.CheckDupGroups("", "", "1"), "GroupName"), QStringList{})
        << "groups without an alias live side by side";
    EXPECT_EQ(column(dh.CheckDupGroups("support", "sales", "1"), "GroupName"), (QStringList{"Support", "Sales"}))
        << "a name clash comes first";

    EXPECT_EQ(column(dh.CheckDupUserAlias("SALES"), "GroupName"), QStringList{"Sales"});
    EXPECT_EQ(column(dh.CheckDupUserAlias(""), "GroupName"), QStringList{});
    EXPECT_EQ(column(dh.CheckDupUserAlias("SAL"), "GroupName"), QStringList{});

    EXPECT_EQ(column(dh.CheckDupGroupAlias("HELP", "1"), "UserName"), QStringList{"Helen"});
    EXPECT_EQ(column(dh.CheckDupGroupAlias("help", "0"), "UserName"), QStringList{"Gail"});
    EXPECT_EQ(column(dh.CheckDupGroupAlias("hel", "1"), "UserName"), QStringList{});
    EXPECT_EQ(column(dh.CheckDupGroupAlias("help@x", "1"), "UserName"), QStringList{});
    EXPECT_EQ(column(dh.CheckDupGroupAlias("", "1"), "UserName"), QStringList{});
}

TEST_P(Directory, MembershipsJoinUsersAndGroups)
{
    DataHandler dh;
    ASSERT_TRUE(writeUser(dh, "", {kUserA, "Ann", "", "ann@x.org", "6421", "", "", "1"}));
    ASSERT_TRUE(writeUser(dh, "", {kUserB, "Bob", "", "bob@x.org", "6422", "", "", "1"}));
    ASSERT_TRUE(dh.WriteGroup("", kGroupA, "Sales", "sales", "Sellers", "1", "1"));
    ASSERT_TRUE(dh.WriteGroup("", kGroupB, "Support", "help", "Helpers", "1", "1"));

    EXPECT_EQ(dh.GetUserGroups(kUserA)->RecordCount(), 0);
    ASSERT_TRUE(dh.WriteUsersGroups(kUserA, kGroupA));
    ASSERT_TRUE(dh.WriteUsersGroups(kUserA, kGroupA)) << "adding it again is no failure";
    ASSERT_TRUE(dh.WriteUsersGroups(kUserA, kGroupB));
    ASSERT_TRUE(dh.WriteUsersGroups(kUserB, kGroupA));
    EXPECT_EQ(rowCount("UsersGroups"), 3);

    const RecordSetPtr groups = dh.GetUserGroups(kUserA);
    EXPECT_EQ(column(groups, "GroupName"), (QStringList{"Sales", "Support"}));
    EXPECT_EQ(column(groups, "Description"), (QStringList{"Sellers", "Helpers"}));
    EXPECT_EQ(column(groups, "GroupID"), (QStringList{kGroupA, kGroupB}));
    const RecordSetPtr members = dh.GetGroupUsers(kGroupA);
    EXPECT_EQ(column(members, "UserName"), (QStringList{"Ann", "Bob"}));
    EXPECT_EQ(column(members, "UserID"), (QStringList{kUserA, kUserB}));
    EXPECT_EQ(column(members, "DisplayName"), (QStringList{"Ann (display)", "Bob (display)"}));
    EXPECT_EQ(column(dh.GetGroupUsersByAlias("SALES"), "Mobile"), (QStringList{"6421", "6422"}));

    ASSERT_TRUE(dh.DeleteUsersGroups(kUserB, kGroupA));
    EXPECT_EQ(column(dh.GetGroupUsers(kGroupA), "UserName"), QStringList{"Ann"});
    ASSERT_TRUE(dh.DeleteAllUserGroups(recIDOf("Users", "UserID", kUserA)));
    EXPECT_EQ(rowCount("UsersGroups"), 0);

    ASSERT_TRUE(dh.WriteUsersGroups(kUserB, kGroupB));
    ASSERT_TRUE(dh.WriteUsersGroups(kUserA, kGroupB));
    ASSERT_TRUE(dh.DeleteAllGroupUsers(recIDOf("Groups", "GroupID", kGroupB)));
    EXPECT_EQ(rowCount("UsersGroups"), 0);

    ASSERT_TRUE(dh.WriteUsersGroups(kUserB, kGroupB));
    ASSERT_TRUE(dh.DeleteUser(recIDOf("Users", "UserID", kUserB)));
    EXPECT_EQ(rowCount("UsersGroups"), 0) << "a deleted user leaves no membership behind";
    EXPECT_EQ(rowCount("Users"), 1);
    ASSERT_TRUE(dh.WriteUsersGroups(kUserA, kGroupB));
    ASSERT_TRUE(dh.DeleteGroup(recIDOf("Groups", "GroupID", kGroupB)));
    EXPECT_EQ(rowCount("UsersGroups"), 0);
    EXPECT_EQ(column(dh.GetAllGroups(), "GroupName"), QStringList{"Sales"});
}

TEST_P(Directory, UserListsByTypeAndState)
{
    DataHandler dh;
    ASSERT_TRUE(writeUser(dh, "", {kUserA, "Zed", "", "z@x.org", "1", "", "", "1"}));
    ASSERT_TRUE(writeUser(dh, "", {kUserB, "Amy", "", "a@x.org", "2", "", "", "1"}, "1"));
    ASSERT_TRUE(writeUser(dh, "", {"EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE5", "Gus", "", "g@x.org", "", "", "", "0"}));
    EXPECT_EQ(column(dh.GetAllUsers("1"), "UserName"), (QStringList{"Amy", "Zed"}));
    EXPECT_EQ(column(dh.GetUsers("1"), "UserName"), QStringList{"Zed"}) << "only enabled accounts";
    EXPECT_EQ(column(dh.GetAllUsers("0"), "UserName"), QStringList{"Gus"});
    for (const char* name : {"UserName", "UserID", "DisplayName", "Email", "Mobile", "RecID"})
        EXPECT_TRUE(dh.GetAllUsers("1")->HasField(QString::fromLatin1(name))) << name;
}

TEST_P(Directory, HTTPLogonNeedsTheRightAndAPassword)
{
    DataHandler dh;
    ASSERT_TRUE(writeUser(dh, "", {kUserA, "Ann", "", "a@x.org", "", "Ann", "DIGEST"}));
    EXPECT_EQ(dh.GetHTTPUserDetails("ann")->RecordCount(), 0) << "HTTPUser is not set";
    exec("UPDATE Users SET HTTPUser = 1");
    const RecordSetPtr rs = dh.GetHTTPUserDetails("ANN");
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field("UserPassword").toString(), "DIGEST");
    exec("UPDATE Users SET UserPassword = ''");
    EXPECT_EQ(dh.GetHTTPUserDetails("ann")->RecordCount(), 0);
    EXPECT_EQ(dh.GetHTTPUserDetails("")->RecordCount(), 0);
}

TEST_P(Directory, BadInputFailsAndWritesNothing)
{
    DataHandler dh;
    ASSERT_TRUE(writeUser(dh, "", {kUserA, "Ann", "", "a@x.org", "", "ann", "DIGEST"}));
    ASSERT_TRUE(dh.WriteGroup("", kGroupA, "Sales", "", "", "0", "1"));
    EventRecorder log(dh);
    const QString tooLong(256, u'n');

    const struct {
        bool result;
        const char* what;
    } refused[] = {
        {writeUser(dh, "abc", {kUserA, "X", "", "", "", ""}), "a RecID that is no number"},
        {writeUser(dh, "1 OR 1=1", {kUserA, "X", "", "", "", ""}), "a RecID with SQL in it"},
        {writeUser(dh, "", {kUserB, tooLong, "", "", "", ""}), "a name over 255 characters"},
        {writeUser(dh, "", {kUserB, "Bob", "", "", "", "", QString(51, u'F')}), "a digest over 50 characters"},
        {writeUser(dh, "", {QString(33, u'B'), "Bob", "", "", "", ""}), "a UserID over 32 characters"},
        {writeUser(dh, "", {kUserA, "Bob", "", "", "", ""}), "a UserID that is taken"},
        {dh.WriteUser("", kUserB, "Bob", QVariant(), "", "", "", "", "", "", "", "yes", "0", "0", "0", "0"),
         "a flag that is no number"},
        {dh.WriteGroup("x", kGroupB, "G", "", "", "0", "1"), "a group RecID that is no number"},
        {dh.WriteGroup("", kGroupB, tooLong, "", "", "0", "1"), "a group name over 255 characters"},
        {dh.WriteUsersGroups(kUserB, kGroupA), "a membership of an unknown user"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(c.result) << c.what;
    ASSERT_EQ(log.events.size(), qsizetype(std::size(refused)));
    EXPECT_TRUE(log.events[0].message.startsWith("Unable to add User due to a database error: ["));
    EXPECT_TRUE(log.events[7].message.startsWith("Unable to add Group due to a database error: ["));
    EXPECT_TRUE(log.events[9].message.startsWith("Unable to add User/Group due to a database error: ["));

    EXPECT_EQ(rowCount("Users"), 1);
    EXPECT_EQ(rowCount("Groups"), 1);
    EXPECT_EQ(rowCount("UsersGroups"), 0);
    EXPECT_EQ(scalar("SELECT UserName FROM Users").toString(), "Ann");

    try {
        dh.GetUser("abc");
        ADD_FAILURE() << "GetUser traps nothing";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), dataerror::ConversionFailed);
    }
    EXPECT_EQ(dh.GetUser("99999")->RecordCount(), 0) << "a missing row";
    EXPECT_EQ(dh.GetUserGroups("")->RecordCount(), 0);
}

TESSEL_ON_BOTH_DATABASES(Directory);

} // namespace
} // namespace tessel::test
