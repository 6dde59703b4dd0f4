// POP3 mail drops on SQLite and PostgreSQL: the logon row, the lock of a
// session, marking, removal and release as the POP3 session drives them,
// locks of dead sessions, and the parameter lists and failures.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqldataaccess.h"

#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace tessel::test {
namespace {

using Recorded = RecordedHandler<>;

// Both identifiers have the full 32 characters and differ in the last one alone, so a comparison
// that stops short would mix up the two sessions.
const QString kSession1 = QStringLiteral("0123456789ABCDEF0123456789ABCDE1");
const QString kSession2 = QStringLiteral("0123456789ABCDEF0123456789ABCDE2");

// The eight calls and the expected list stand in the same order. The flag in each expected entry
// is true for the methods that fetch a record set and false for those that write.
TEST(MailDropParams, EachMethodRunsItsProcedureWithItsParameters)
{
    Recorded r;
    DataHandler& dh = *r.handler;
    dh.GetP3UserDetails("ann");
    dh.LockP3MailDrop("ann@x.org", kSession1);
    dh.GetP3MailDrop("ann@x.org", kSession1);
    dh.GetP3MailItem("12");
    dh.GetP3ItemStats("12");
    // Numbers are handed over as text but sent under numeric parameter types, as the 2/2 of Status
    // and ClearItems below shows.
    dh.SetP3ItemsStatus(kSession1, "0", "-1");
    dh.UpdateP3ItemStatus("12", "5");
    dh.RemoveP3Items(kSession1);

    const ExpectedCall expected[] = {
        {"SMS_GetP3UserDetails", true, {quad("LogonName", 200, 255, "ann")}},
        {"SMS_LockP3MailDrop", false, {quad("EmailAddress", 200, 255, "ann@x.org"), quad("SessionID", 129, 32, kSession1)}},
        {"SMS_GetP3MailDrop", true, {quad("EmailAddress", 200, 255, "ann@x.org"), quad("SessionID", 129, 32, kSession1)}},
        {"SMS_GetP3MailItem", true, {quad("GWQID", 3, 4, "12")}},
        {"SMS_GetP3ItemStats", true, {quad("GWQID", 3, 4, "12")}},
        {"SMS_SetP3ItemsStatus",
         false,
         {quad("SessionID", 129, 32, kSession1), quad("Status", 2, 2, "0"), quad("ClearItems", 2, 2, "-1")}},
        {"SMS_UpdateP3ItemStatus", false, {quad("ItemID", 3, 4, "12"), quad("Status", 2, 2, "5")}},
        {"SMS_RemoveP3Items", false, {quad("SessionID", 129, 32, kSession1)}},
    };
    expectCalls(r.access->calls, expected);
}

TEST(MailDropParams, WritersReportTheirOwnMessage)
{
    Recorded r;
    // The code is given in hex and appears in the events as a signed decimal, -2147217900.
    r.access->failure = ComError(qint32(0x80040E14u), QStringLiteral("PostgreSQL"), QStringLiteral("bad"));
    EventRecorder log(*r.handler);
    DataHandler& dh = *r.handler;
    // Elements in braces are evaluated from left to right, so the events are raised in the order
    // of this list and can be compared with it one by one.
    const WriterResult writers[] = {
        {dh.LockP3MailDrop("a@x", kSession1), "Unable to lock POP3 mail drop to a database connectivity error"},
        {dh.SetP3ItemsStatus(kSession1, "4", "0"), "Unable to set POP3 item status due to a database error"},
        {dh.UpdateP3ItemStatus("1", "5"), "Unable to set POP3 item status due to a database error"},
        {dh.RemoveP3Items(kSession1), "Unable to remove POP3 mail item due to a database error"},
    };
    // A fatal failure inside the helper would end just the helper; the macro stops this test as
    // well.
    ASSERT_NO_FATAL_FAILURE(
        expectWriterReports(log.events, writers, QStringLiteral(": [PostgreSQL: -2147217900. bad]")));
    // Mail drop failures are reported with message type 4, whereas the transaction log uses 7 for
    // its own.
    for (const LoggedEvent& event : log.events)
        EXPECT_EQ(event.messageType, 4);
    // The readers throw instead: they return a record set and have no false to give.
    EXPECT_THROW(dh.GetP3UserDetails("a"), ComError);
    EXPECT_THROW(dh.GetP3MailDrop("a@x", kSession1), ComError);
    EXPECT_THROW(dh.GetP3MailItem("1"), ComError);
    EXPECT_THROW(dh.GetP3ItemStats("1"), ComError);
}

// Items are inserted straight into the queue and the holds are read from the table, so the mail
// drop methods are checked against what is stored and not against each other.
class MailDrop : public DatabaseTest {
protected:
    // An outbound gateway item for the address, as the conversion rule
    // writes it; returns its GWQID.
    QString addItem(const QString& to, const QString& body = QStringLiteral("Hello"), const QString& direction = "O",
                    int status = 0)
    {
        // Each arg call fills the lowest numbers still open: the counter goes into both places of
        // %1, giving "MSG1" and "Subject 1", then the three texts and at last the status. The
        // texts are placed between single quotes as they are, so they must not contain one.
        exec(QStringLiteral("INSERT INTO GWQueue (DTReceived, Source, MessageID, Content, FromAddress, FromName, "
                            "ToAddress, Subject, Body, Direction, Status) VALUES ('Mon, 1 Jan 2024 10:00:00 +1300', "
                            "'TesselServer', 'MSG%1', 'text/plain; charset=\"utf-8\"', '6421555@sms', 'Sender', "
                            "'%2', 'Subject %1', '%3', '%4', %5)")
                 .arg(++items_)
                 .arg(to, body, direction)
                 .arg(status));
        // The highest number is that of the row just inserted, as long as nothing else adds items
        // meanwhile.
        return scalar("SELECT MAX(GWQID) FROM GWQueue").toString();
    }
    QStringList ids(const RecordSetPtr& rs)
    {
        QStringList values;
        // A fatal assertion cannot be used in a function that returns a value, so a missing record
        // set is reported here and then handled by the early return.
        EXPECT_TRUE(rs && rs->IsOpen());
        if (!rs)
            return values;
        for (rs->MoveFirst(); rs->RecordCount() > 0 && !rs->Eof(); rs->MoveNext())
            values << rs->Field("GWQID").toString();
        return values;
    }
    // Sorted by item number, so the result can be compared with a list of items in the order they
    // were added. A released or unknown session gives an empty list.
    QStringList heldBy(const QString& session)
    {
        QStringList values;
        QSqlQuery q(direct());
        q.exec(QStringLiteral("SELECT GWQID FROM GWQueue WHERE SessionID = '%1' ORDER BY GWQID").arg(session));
        while (q.next())
            values << q.value(0).toString();
        return values;
    }
    int statusOf(const QString& id)
    {
        return scalar(QStringLiteral("SELECT Status FROM GWQueue WHERE GWQID = %1").arg(id)).toInt();
    }
    // Sets the age of each existing hold counted from now and does not add to an earlier call: 9
    // minutes followed by 20 makes 20, not 29. Items without a lock time stay as they are.
    void ageLocks(int minutes)
    {
        exec(isSQLite() ? QStringLiteral("UPDATE GWQueue SET LockDT = datetime('now', 'localtime', '-%1 minutes') "
                                         "WHERE LockDT IS NOT NULL")
                              .arg(minutes)
                        : QStringLiteral("UPDATE GWQueue SET LockDT = LOCALTIMESTAMP(0) - INTERVAL '%1 minutes' "
                                         "WHERE LockDT IS NOT NULL")
                              .arg(minutes));
    }

private:
    // Numbers the items of one test from 1, which is why the first one added carries the message
    // identifier MSG1.
    int items_ = 0;
};

TEST_P(MailDrop, LogonRowOnlyForPOP3UsersWithAPassword)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WriteUser("", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1", "Ann", QVariant("Ann"), "", "", "Ann@X.org", "",
                             "", "AnnL", "DIGEST", "1", "0", "0", "0", "0"));
    const RecordSetPtr rs = dh.GetP3UserDetails("annl");
    ASSERT_EQ(rs->RecordCount(), 1) << "logon names match without regard to case";
    EXPECT_EQ(rs->Field("UserID").toString(), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1");
    EXPECT_EQ(rs->Field("UserPassword").toString(), "DIGEST");
    EXPECT_EQ(rs->Field("Email").toString(), "Ann@X.org");
    EXPECT_EQ(rs->Field("AcctDisabled").toInt(), 0);

    // An unknown or empty logon name gives an empty set and no exception, so the caller has to
    // look at the record count.
    EXPECT_EQ(dh.GetP3UserDetails("bob")->RecordCount(), 0);
    EXPECT_EQ(dh.GetP3UserDetails("")->RecordCount(), 0);
    exec("UPDATE Users SET POP3User = 0");
    EXPECT_EQ(dh.GetP3UserDetails("AnnL")->RecordCount(), 0) << "no POP3 access";
    // POP3 access is switched on again, so that the empty password is the one reason left for
    // finding nothing.
    exec("UPDATE Users SET POP3User = 1, UserPassword = ''");
    EXPECT_EQ(dh.GetP3UserDetails("AnnL")->RecordCount(), 0) << "no password set";
}

TEST_P(MailDrop, LockGivesTheSessionTheOutboundItemsOfItsAddress)
{
    // Of the five items two qualify. The others differ in one point each: another address, inbound
    // direction, or a status other than 0. The third has its address in capitals and must still be
    // found.
    const QString a1 = addItem("ann@x.org", QString::fromUtf8("Grüße\r\nzwei"));
    const QString other = addItem("bob@x.org");
    const QString a2 = addItem("ANN@X.ORG");
    const QString inbound = addItem("ann@x.org", "in", "I");
    const QString retrying = addItem("ann@x.org", "retry", "O", 2);
    DataHandler dh;

    ASSERT_TRUE(dh.LockP3MailDrop("Ann@x.org", kSession1));
    EXPECT_EQ(ids(dh.GetP3MailDrop("ann@x.org", kSession1)), (QStringList{a1, a2}));
    EXPECT_EQ(heldBy(kSession1), (QStringList{a1, a2}));
    for (const QString& id : {other, inbound})
        EXPECT_EQ(statusOf(id), 0) << id.toStdString();
    // An item with status 2 is passed over and keeps that status, although address and direction
    // match.
    EXPECT_EQ(statusOf(retrying), 2);
    // Status 4 marks an item held by a session. It changes together with the session identifier
    // that heldBy looks for.
    EXPECT_EQ(statusOf(a1), 4);

    const RecordSetPtr item = dh.GetP3MailItem(a1);
    ASSERT_EQ(item->RecordCount(), 1);
    for (const char* name : {"GWQID", "DTReceived", "Subject", "Content", "MessageID", "FromName", "FromAddress",
                             "ToAddress", "Body"})
        EXPECT_TRUE(item->HasField(QString::fromLatin1(name))) << name;
    EXPECT_EQ(item->Field("Body").toString(), QString::fromUtf8("Grüße\r\nzwei"));
    EXPECT_EQ(item->Field("Content").toString(), "text/plain; charset=\"utf-8\"");

    const RecordSetPtr stats = dh.GetP3ItemStats(a1);
    ASSERT_EQ(stats->RecordCount(), 1);
    // Five letters, two for the line break and four letters make 11. In UTF-8 the same body has 13
    // bytes, so this value is no byte count.
    EXPECT_EQ(stats->Field("BodyLength").toInt(), 11) << "characters of the body";
    EXPECT_EQ(stats->Field("MessageID").toString(), "MSG1");
    for (const char* name : {"DTReceived", "Subject", "Content", "FromName", "FromAddress", "ToAddress"})
        EXPECT_TRUE(stats->HasField(QString::fromLatin1(name))) << name << " (for the message size)";
    // The statistics leave out the body itself, so asking for sizes does not load the text.
    EXPECT_FALSE(stats->HasField("Body"));

    // This item exists in the queue, yet it can be fetched just while a session holds it.
    EXPECT_EQ(dh.GetP3MailItem(other)->RecordCount(), 0) << "an item in no mail drop";
}

TEST_P(MailDrop, EmptyDropAndSecondSessionGetNothing)
{
    DataHandler dh;
    // Locking succeeds when there is nothing to lock. True means that the procedure ran, and the
    // items obtained have to be asked for separately.
    ASSERT_TRUE(dh.LockP3MailDrop("nobody@x.org", kSession1));
    EXPECT_EQ(dh.GetP3MailDrop("nobody@x.org", kSession1)->RecordCount(), 0);

    const QString a1 = addItem("ann@x.org");
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession1));
    // The second session is not refused either; it gets true and an empty drop. The first
    // session's hold stays as it was.
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession2));
    EXPECT_EQ(dh.GetP3MailDrop("ann@x.org", kSession2)->RecordCount(), 0) << "held by a live session";
    // An empty address or an empty session also succeeds without taking anything, which the check
    // of the first session's hold confirms.
    ASSERT_TRUE(dh.LockP3MailDrop("", kSession2));
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", ""));
    EXPECT_EQ(heldBy(kSession1), QStringList{a1});

    // Status 0 with ClearItems -1 gives the items back: the session is removed and the next lock
    // can take them.
    ASSERT_TRUE(dh.SetP3ItemsStatus(kSession1, "0", "-1"));
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession2));
    EXPECT_EQ(ids(dh.GetP3MailDrop("ann@x.org", kSession2)), QStringList{a1}) << "released items are free again";
}

TEST_P(MailDrop, DeleteThenQuitRemovesOnlyTheMarkedItem)
{
    // The braces fix the order of the three calls, so the list is in ascending item number like
    // the drops it is compared with.
    const QStringList all{addItem("ann@x.org"), addItem("ann@x.org"), addItem("ann@x.org")};
    DataHandler dh;
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession1));
    // Status 5 marks the item for deletion but leaves its row in place. It can no longer be read,
    // yet it still counts in the drop, so the client's message numbers do not shift.
    ASSERT_TRUE(dh.UpdateP3ItemStatus(all[1], "5"));
    EXPECT_EQ(dh.GetP3MailItem(all[1])->RecordCount(), 0) << "a marked item is gone for the client";
    EXPECT_EQ(dh.GetP3ItemStats(all[1])->RecordCount(), 0);
    EXPECT_EQ(ids(dh.GetP3MailDrop("ann@x.org", kSession1)), all) << "numbers stay as they were";

    // Removal has to come before the release. The release sets the status to 0 and clears the
    // session, and after that no marked item would be left to remove.
    ASSERT_TRUE(dh.RemoveP3Items(kSession1));
    ASSERT_TRUE(dh.SetP3ItemsStatus(kSession1, "0", "-1"));
    EXPECT_EQ(rowCount("GWQueue"), 2);
    // The survivors must be free in all three columns; one with a leftover session or lock time
    // would fail the count.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GWQueue WHERE Status = 0 AND SessionID IS NULL AND LockDT IS NULL").toInt(),
              2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE GWQID = %1").arg(all[1])).toInt(), 0);
}

TEST_P(MailDrop, ResetOrDroppedConnectionRemovesNothing)
{
    const QStringList all{addItem("ann@x.org"), addItem("ann@x.org")};
    DataHandler dh;
    // DELE, RSET, QUIT.
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession1));
    ASSERT_TRUE(dh.UpdateP3ItemStatus(all[0], "5"));
    // Status 4 with ClearItems 0 puts the marks back without giving up the hold, in contrast to
    // the 0 and -1 that end a session.
    ASSERT_TRUE(dh.SetP3ItemsStatus(kSession1, "4", "0"));
    EXPECT_EQ(heldBy(kSession1), all) << "RSET keeps the hold";
    EXPECT_EQ(dh.GetP3MailItem(all[0])->RecordCount(), 1) << "and unmarks";
    // The usual end of a session runs here too, but after the reset no item is marked, so both
    // rows survive.
    ASSERT_TRUE(dh.RemoveP3Items(kSession1));
    ASSERT_TRUE(dh.SetP3ItemsStatus(kSession1, "0", "-1"));
    EXPECT_EQ(rowCount("GWQueue"), 2);

    // RETR while deleting what is sent, then the connection drops.
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession2));
    // The mark here is 6 instead of 5. The connection ends without RemoveP3Items, so the release
    // alone must clear the mark and keep the item.
    ASSERT_TRUE(dh.UpdateP3ItemStatus(all[1], "6"));
    ASSERT_TRUE(dh.SetP3ItemsStatus(kSession2, "0", "-1"));
    EXPECT_EQ(rowCount("GWQueue"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GWQueue WHERE Status = 0 AND SessionID IS NULL").toInt(), 2);
}

TEST_P(MailDrop, HoldOfADeadSessionExpires)
{
    const QStringList all{addItem("ann@x.org"), addItem("ann@x.org")};
    DataHandler dh;
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession1));
    // The first session leaves a mark behind. It must not pass to the session that takes over, or
    // that one would delete an item its client never marked.
    ASSERT_TRUE(dh.UpdateP3ItemStatus(all[0], "5"));

    // The time limit lies between the two ages tried: a hold of 9 minutes is respected and one of
    // 20 minutes is taken over.
    ageLocks(9);
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession2));
    EXPECT_TRUE(heldBy(kSession2).isEmpty()) << "a session may still be running after nine minutes";

    ageLocks(20);
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession2));
    EXPECT_EQ(ids(dh.GetP3MailDrop("ann@x.org", kSession2)), all);
    EXPECT_EQ(statusOf(all[0]), 4) << "taken over unmarked";
    // The late calls of the first session name its own identifier, which no item carries any more.
    // They succeed without touching the items of the new owner.
    ASSERT_TRUE(dh.RemoveP3Items(kSession1));
    EXPECT_EQ(rowCount("GWQueue"), 2) << "the dead session deletes nothing";
    ASSERT_TRUE(dh.SetP3ItemsStatus(kSession1, "0", "-1"));
    EXPECT_EQ(heldBy(kSession2), all) << "nor releases what it no longer holds";
}

// Four threads lock the same drop at nearly the same moment. How the 60 items are shared out does
// not matter, just that each goes to one session and none is left over.
TEST_P(MailDrop, ConcurrentSessionsGetDisjointItems)
{
    constexpr int kSessions = 4;
    constexpr int kItems = 60;
    for (int i = 0; i < kItems; ++i)
        addItem("ann@x.org");
    // Read once in the test's own thread; the workers use this copy and do not call the fixture.
    const QString connection = connectionText();
    std::mutex guard;
    std::atomic<int> ready = 0;
    QList<QStringList> taken;
    int failures = 0;
    QList<QThread*> threads;
    for (int s = 0; s < kSessions; ++s) {
        // The loop variable is captured by value because it changes while the threads run. The
        // rest is captured by reference, and the waits below come before those variables go out of
        // scope.
        threads << QThread::create([&, s] {
            // A full 32 characters, for example thirty-one times "F" and then "0" for the first
            // thread, so each thread is a session of its own.
            const QString session = QStringLiteral("%1").arg(s, 32, 10, QLatin1Char('F'));
            QStringList mine;
            bool ok = false;
            {
                // Each worker has its own handler and data access. The block ends their life
                // before the cached connections are closed below.
                DataHandler dh([] { return std::make_unique<SqlDataAccess>(SqlDataAccessOptions{20000}); });
                dh.SetConnectionString(connection);
                // One query before the start brings the connection up, so that its cost does not
                // pull the lock calls apart.
                dh.GetP3UserDetails("warm-up");
                ++ready;
                // A simple barrier: no thread goes on until all four have counted themselves,
                // which makes the lock calls overlap.
                while (ready < kSessions)
                    QThread::yieldCurrentThread();
                ok = dh.LockP3MailDrop("ann@x.org", session);
                const RecordSetPtr rs = dh.GetP3MailDrop("ann@x.org", session);
                for (; !rs->Eof(); rs->MoveNext())
                    mine << rs->Field("GWQID").toString();
            }
            // Called in the worker itself, because a Qt database connection may be used only in
            // the thread that created it.
            SqlDataAccess::CloseCachedConnections();
            // The list and the failure count are shared by the workers and are not atomic, so both
            // are changed under the mutex.
            std::lock_guard lock(guard);
            taken << mine;
            failures += ok ? 0 : 1;
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // A QThread must not be deleted while it runs. The limit of two minutes turns a deadlock
        // between the sessions into a failed test.
        ASSERT_TRUE(thread->wait(120000));
        delete thread;
    }
    EXPECT_EQ(failures, 0);
    // The total counts every item received and the set counts different ones. Both must be 60: a
    // total above the set would mean an item handed out twice, and a smaller set an item missed.
    QSet<QString> seen;
    int total = 0;
    for (const QStringList& list : taken) {
        total += int(list.size());
        seen.unite(QSet<QString>(list.begin(), list.end()));
    }
    EXPECT_EQ(total, kItems) << "no item was given to two sessions";
    EXPECT_EQ(seen.size(), kItems);
}

TEST_P(MailDrop, BadInputFailsAndChangesNothing)
{
    const QString queued = addItem("bob@x.org");
    const QString held = addItem("ann@x.org");
    DataHandler dh;
    ASSERT_TRUE(dh.LockP3MailDrop("ann@x.org", kSession1));
    EventRecorder log(dh);

    // One character too many, 33 in place of 32. The call fails and does not shorten the
    // identifier, which would have made it equal to the first session's.
    EXPECT_FALSE(dh.LockP3MailDrop("bob@x.org", kSession1 + "X")) << "a session identifier over 32 characters";
    EXPECT_FALSE(dh.UpdateP3ItemStatus("abc", "5"));
    EXPECT_FALSE(dh.UpdateP3ItemStatus(held, "x"));
    EXPECT_FALSE(dh.SetP3ItemsStatus(kSession1, "", "-1")) << "a status is needed";
    // One event for each of the four failures. The recorder is attached after the valid lock, so
    // nothing earlier is counted.
    ASSERT_EQ(log.events.size(), 4);
    EXPECT_TRUE(log.events[0].message.startsWith(
        "Unable to lock POP3 mail drop to a database connectivity error: ["));
    EXPECT_TRUE(log.events[1].message.startsWith("Unable to set POP3 item status due to a database error: ["));

    // A valid number for an item that nobody holds is no failure: the call returns true, and the
    // status stays at 0.
    ASSERT_TRUE(dh.UpdateP3ItemStatus(queued, "5"));
    EXPECT_EQ(statusOf(queued), 0) << "an item outside every mail drop is left alone";
    EXPECT_EQ(heldBy(kSession1), QStringList{held});
    EXPECT_EQ(statusOf(held), 4);
    // Text that is no number throws, while a well-formed number without an item gives an empty
    // set.
    EXPECT_THROW(dh.GetP3MailItem("abc"), ComError);
    EXPECT_EQ(dh.GetP3MailItem("999999")->RecordCount(), 0);
}

// Runs each MailDrop case on both databases; the MailDropParams tests need no database and are not
// part of it.
TESSEL_ON_BOTH_DATABASES(MailDrop);

} // namespace
} // namespace tessel::test
