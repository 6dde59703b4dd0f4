// Revive, delete and purge on both databases: what changes in the queue,
// the transaction log entries and the removal notices.
#include "common/data/dbfixture.h"
#include "manager/monitor/logquery.h"
#include "manager/monitor/queueactions.h"
#include "queuelock.h"

#include <QSqlQuery>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using monitor::QueueItem;

// Keeps the notices in the order they arrive, so a test can check their text, their number and
// that none was sent.
class RecordedNotices : public monitor::NoticeSink {
public:
    void record(const QString& notice) override { notices << notice; }
    QStringList notices;
};

// Rows go in through the direct connection, and the actions work through the fixture's own
// DataHandler. Queue type 3 is the inbound SMS queue and 4 the outbound one; in the table they are
// told apart by Direction "I" and "O". An outbound item is tied to its log entries by the message
// ID, with one entry for each recipient.
class QueueActionsTest : public DatabaseTest {
protected:
    // status 2 with five retries is dead
    QString addItem(const QString& direction, int status, int retries, const QString& to,
                    const QString& messageId = QStringLiteral("M1"), int segment = 0)
    {
        QSqlQuery q(direct());
        q.prepare("INSERT INTO SMSQueue (Created, DTReceived, MessageID, Content, FromAddress, ToAddress, Subject, "
                  "Body, Direction, Status, Retries, Segment) VALUES ('2026-03-01 10:00:00', '2026-03-01 09:59:00', "
                  "?, 'Windows-1252', '6421000', ?, 'Subj', 'Body', ?, ?, ?, ?)");
        q.addBindValue(messageId);
        q.addBindValue(to);
        q.addBindValue(direction);
        q.addBindValue(status);
        q.addBindValue(retries);
        q.addBindValue(segment);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        // The row just added has the highest ID, as nothing else adds items during a test. It is
        // returned as text because the tests build it into statements and compare it with
        // QueueItem::key.
        return scalar("SELECT MAX(SMSQID) FROM SMSQueue").toString();
    }
    // Writes the entry that an outbound message has while it is queued, with status 0. A test
    // calls this once for each recipient; an item without such entries has nothing to be marked at
    // removal.
    void addOutboundEntry(const QString& messageId, const QString& to)
    {
        QSqlQuery q(direct());
        q.prepare("INSERT INTO TransLog (MessageID, FromAddress, ToAddress, Direction, Status, Type, Cost) "
                  "VALUES (?, '6421000', ?, 'O', 0, 0, '0')");
        q.addBindValue(messageId);
        q.addBindValue(to);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // A failed read is reported here and gives an empty list, so the test goes on without reading
    // a missing value.
    QList<QueueItem> loaded(int queueType)
    {
        const monitor::QueueSnapshot s = monitor::readQueue(*data, queueType);
        EXPECT_TRUE(s.items.has_value()) << s.error.toStdString();
        return s.items.value_or(QList<QueueItem>{});
    }
    // Reads the queue anew on each call and returns a copy of the item as it is at that moment.
    // Later changes to the row do not reach the copy, which the tests of stale selections depend
    // on.
    QueueItem itemOf(int queueType, const QString& key)
    {
        for (const QueueItem& item : loaded(queueType))
            if (item.key == key)
                return item;
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // an empty item is returned.
        ADD_FAILURE() << "no item " << key.toStdString();
        return {};
    }
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The handler is made after the base set-up, because it needs the test's database to be in
        // place.
        data = makeHandler();
    }

    std::unique_ptr<DataHandler> data;
    monitor::MonitorStore store;
    RecordedNotices notices;
};

// Dead and retrying items both have status 2 and differ in their retries, 5 against 1; revive puts
// both back to status 0. The outbound item is just as dead, but it belongs to queue 4 and keeps
// its status.
TEST_P(QueueActionsTest, ReviveRestartsDeadAndRetryingItemsOfTheQueueOnly)
{
    const QString dead = addItem("I", 2, 5, "x");
    const QString retrying = addItem("I", 2, 1, "x");
    const QString outbound = addItem("O", 2, 5, "x");
    monitor::QueueActions actions(*data, store, notices);
    EXPECT_TRUE(actions.revive(3));
    EXPECT_EQ(scalar("SELECT Status FROM SMSQueue WHERE SMSQID = " + dead).toInt(), 0);
    EXPECT_EQ(scalar("SELECT Status FROM SMSQueue WHERE SMSQID = " + retrying).toInt(), 0);
    EXPECT_EQ(scalar("SELECT Status FROM SMSQueue WHERE SMSQID = " + outbound).toInt(), 2);
    // Revive takes nothing out of the queue, so there is nothing to announce.
    EXPECT_TRUE(notices.notices.isEmpty());
}

// An inbound item has no log entry beforehand in this test; the delete writes one for each item,
// with status 11.
TEST_P(QueueActionsTest, DeletingInboundItemsLogsEachAsRemoved)
{
    const QString plain = addItem("I", 0, 0, "6429999", "A1");
    const QString handedOff = addItem("I", 0, 0, "ECL_17", "A2");
    monitor::QueueActions actions(*data, store, notices);
    const monitor::ActionOutcome outcome = actions.deleteItems(3, {itemOf(3, plain), itemOf(3, handedOff)});
    EXPECT_EQ(outcome.removed, 2);
    EXPECT_TRUE(outcome.error.isEmpty());
    EXPECT_EQ(rowCount("SMSQueue"), 0);
    EXPECT_EQ(notices.notices,
              (QStringList{"Queue Item ID:" + plain + " was manually removed from the inbound SMS queue",
                           "Queue Item ID:" + handedOff + " was manually removed from the inbound SMS queue"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TransLog WHERE Status = 11 AND Direction = 'I' AND Type = 3").toInt(), 2);
    // A hand-off address is kept as the recipient in the new entry, while the plain number 6429999
    // is left out of it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TransLog WHERE ToAddress = 'ECL_17'").toInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TransLog WHERE ToAddress = '6429999'").toInt(), 0);
}

TEST_P(QueueActionsTest, DeletingAnOutboundItemMarksEveryRecipient)
{
    // Sending to 6421 would cost something; a removed SMS was never sent.
    exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (21, 'Twenty-one', 'NZ')");
    exec("INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('6421', 21)");
    exec("INSERT INTO Costs (CostName, StartTime, EndTime, CostValue, NetworkID, Direction) "
         "VALUES ('Any time', '00:00:00', '23:59:59', '0.25', 21, 'O')");
    const QString key = addItem("O", 0, 0, "6421;6422;", "B1");
    addOutboundEntry("B1", "6421");
    addOutboundEntry("B1", "6422");
    // The same recipient under another message ID. Its entry must stay at status 0, which shows
    // that the marking goes by message and not by address alone.
    addOutboundEntry("B9", "6421");
    // Gives the entries a cost other than 0 first, so that a 0 found later must have been written
    // by the delete.
    exec("UPDATE TransLog SET Cost = '0.10'");
    monitor::QueueActions actions(*data, store, notices);
    EXPECT_EQ(actions.deleteItems(4, {itemOf(4, key)}).removed, 1);
    EXPECT_EQ(rowCount("SMSQueue"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TransLog WHERE MessageID = 'B1' AND Status = 11").toInt(), 2);
    // The cast compares the cost as a number, so the way the zero is written does not matter.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TransLog WHERE MessageID = 'B1' AND CAST(Cost AS REAL) = 0").toInt(), 2)
        << "every recipient's entry records cost 0";
    EXPECT_EQ(scalar("SELECT Status FROM TransLog WHERE MessageID = 'B9'").toInt(), 0);
    // The notice is for the queue item, so two recipients still make one.
    EXPECT_EQ(notices.notices.size(), 1);
}

// What the transport did between the refresh and the delete: an item it
// sent is gone and one it is sending stays, their entries as the sends left
// them and no notice; of an item partly sent only the recipients it still
// had are marked removed.
TEST_P(QueueActionsTest, DeletingAnOutboundItemTheTransportServedMeanwhileMarksOnlyWhatWasRemoved)
{
    // Each case names a statement that plays the transport's part, whether the delete should still
    // remove the item, and the recipient whose entry should then be marked.
    const struct {
        const char* name;
        const char* meanwhile;
        bool removed;
        const char* markedRemoved;
    } cases[] = {
        {"sent meanwhile", "DELETE FROM SMSQueue WHERE SMSQID = %1", false, ""},
        {"being sent", "UPDATE SMSQueue SET Status = 1 WHERE SMSQID = %1", false, ""},
        {"partly sent meanwhile", "UPDATE SMSQueue SET ToAddress = '6422', Status = 2, Retries = 1 WHERE SMSQID = %1",
         true, "6422"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so the rows and notices of the case before are cleared
        // first.
        exec("DELETE FROM SMSQueue");
        exec("DELETE FROM TransLog");
        notices.notices.clear();
        const QString key = addItem("O", 0, 0, "6421;6422", "S1");
        addOutboundEntry("S1", "6421");
        addOutboundEntry("S1", "6422");
        // Read before the transport's changes below, so the delete gets an item that is out of
        // date, as a user's list would be.
        const QueueItem shown = itemOf(4, key);
        // The transport's send of 6421 marked its entry.
        exec("UPDATE TransLog SET Status = 1, Cost = '0.25' WHERE ToAddress = '6421'");
        exec(QString::fromLatin1(c.meanwhile).arg(key));
        // Tells the two cases without a removal apart: a sent item has already left the table,
        // while one being sent is still there and must stay.
        const bool wasQueued = rowCount("SMSQueue") == 1;

        monitor::QueueActions actions(*data, store, notices);
        const monitor::ActionOutcome outcome = actions.deleteItems(4, {shown});
        EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        EXPECT_EQ(outcome.removed, c.removed ? 1 : 0);
        // An item that could not be removed is reported by its key and is not an error, whether it
        // was gone or being sent.
        EXPECT_EQ(outcome.notRemoved, c.removed ? QStringList{} : QStringList{key});
        // Sent meanwhile gives 0 rows because none was left, being sent gives 1, and partly sent
        // gives 0 because the delete removed it.
        EXPECT_EQ(rowCount("SMSQueue"), wasQueued && !c.removed ? 1 : 0);
        // In the partly sent case the old copy still lists 6421 as a recipient. Marking from that
        // copy would overwrite a sent entry and its cost of 0.25.
        EXPECT_EQ(scalar("SELECT Status FROM TransLog WHERE ToAddress = '6421'").toInt(), 1) << "sent stays sent";
        EXPECT_EQ(scalar("SELECT CAST(Cost AS REAL) FROM TransLog WHERE ToAddress = '6421'").toDouble(), 0.25);
        // 6422 gets status 11 in the partly sent case alone. In the other two it keeps the 0 it
        // was added with, as the test's own update touches just 6421.
        EXPECT_EQ(scalar("SELECT Status FROM TransLog WHERE ToAddress = '6422'").toInt(),
                  QString(c.markedRemoved) == "6422" ? 11 : 0);
        EXPECT_EQ(notices.notices.size(), c.removed ? 1 : 0);
    }
}

// Marking the log and removing the item must succeed together. If the item went although its mark
// was refused, the log would still show the message as waiting.
TEST_P(QueueActionsTest, AnOutboundItemWhoseEntryCannotBeMarkedStaysQueued)
{
    const QString first = addItem("O", 0, 0, "6421", "C1");
    const QString refused = addItem("O", 0, 0, "6422;6423", "C2");
    const QString after = addItem("O", 0, 0, "6424", "C3");
    for (const auto& [id, to] : {std::pair{"C1", "6421"}, {"C2", "6422"}, {"C2", "6423"}, {"C3", "6424"}})
        addOutboundEntry(QString::fromLatin1(id), QString::fromLatin1(to));
    // The trigger refuses the update of 6423, the second recipient of the middle item. SQLite can
    // raise the error inside the trigger, while PostgreSQL needs a function for it.
    if (isSQLite()) {
        exec("CREATE TRIGGER refuse_mark BEFORE UPDATE ON TransLog WHEN NEW.ToAddress = '6423' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        exec("CREATE FUNCTION refuse_mark() RETURNS trigger AS $$ BEGIN IF NEW.ToAddress = '6423' THEN "
             "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
        exec("CREATE TRIGGER refuse_mark BEFORE UPDATE ON TransLog FOR EACH ROW EXECUTE FUNCTION refuse_mark()");
    }
    monitor::QueueActions actions(*data, store, notices);
    // The items are taken in the order given: the first is removed, the second fails and ends the
    // run, and the third is not reached.
    const monitor::ActionOutcome outcome =
        actions.deleteItems(4, {itemOf(4, first), itemOf(4, refused), itemOf(4, after)});
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + first).toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + refused).toInt(), 1)
        << "the item whose entry could not be marked is kept";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + after).toInt(), 1)
        << "the items after it are left alone";
    EXPECT_EQ(scalar("SELECT Status FROM TransLog WHERE MessageID = 'C3'").toInt(), 0);
    // The first removal stands and has its notice; the failure after it does not undo it.
    EXPECT_EQ(notices.notices, QStringList{"Queue Item ID:" + first + " was manually removed from the outbound SMS queue"});
}

TEST_P(QueueActionsTest, ALockedDatabaseReadsAsTooBusy)
{
    if (isSQLite())
        GTEST_SKIP() << "readers of a SQLite database in WAL mode are not kept out by a writer";
    addItem("O", 0, 0, "6421");
    // Held in an optional so that it can be released in the middle of the test, before the second
    // read.
    std::optional<QueueLock> lock(std::in_place, direct());
    const monitor::QueueSnapshot busy = monitor::readQueue(*makeHandler(200), 4);
    lock.reset();
    // Busy is a result of its own: there is no list, which differs from an empty one, and no error
    // text either.
    EXPECT_TRUE(busy.tooBusy);
    EXPECT_FALSE(busy.items.has_value());
    EXPECT_TRUE(busy.error.isEmpty()) << busy.error.toStdString();

    // With the lock gone the same queue reads normally, so the busy result came from the lock and
    // not from the data.
    const monitor::QueueSnapshot after = monitor::readQueue(*data, 4);
    EXPECT_FALSE(after.tooBusy);
    ASSERT_TRUE(after.items.has_value());
    EXPECT_EQ(after.items->size(), 1);
}

TEST_P(QueueActionsTest, DeleteStopsWhenTheListChangedUnderIt)
{
    const QString first = addItem("O", 0, 0, "6421", "C1");
    const QString second = addItem("O", 0, 0, "6421", "C2");
    monitor::QueueActions actions(*data, store, notices);
    const QList<QueueItem> selected{itemOf(4, first), itemOf(4, second)};
    // The callback is asked whether to go on, and here it says no. One item is removed all the
    // same, so the question comes after the first item and before the second.
    const monitor::ActionOutcome outcome = actions.deleteItems(4, selected, [] { return false; });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + second).toInt(), 1);
}

// The purge gets the whole list as shown and checks each item's present state. The pending item
// was not dead to begin with, and the revived one is dead in the list alone, so both stay.
TEST_P(QueueActionsTest, PurgeRemovesOnlyItemsStillDeadNow)
{
    const QString dead = addItem("I", 2, 5, "6429999", "D1");
    const QString revived = addItem("I", 2, 5, "6429999", "D2");
    const QString pending = addItem("I", 0, 0, "6429999", "D3");
    // Taken while the second item is still dead; the update that follows makes this list out of
    // date.
    const QList<QueueItem> shown = loaded(3);
    exec("UPDATE SMSQueue SET Status = 0, Retries = 0 WHERE SMSQID = " + revived);

    monitor::QueueActions actions(*data, store, notices);
    const monitor::ActionOutcome outcome = actions.purgeDead(3, shown);
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + dead).toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID IN (" + revived + ", " + pending + ")").toInt(), 2);
    EXPECT_EQ(notices.notices, QStringList{"Queue Item ID:" + dead + " was manually removed from the inbound SMS queue"});
    // the purge keeps the item's recipient in the new entry
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TransLog WHERE Status = 11 AND ToAddress = '6429999'").toInt(), 1);
}

// Pending counts the waiting item and the one being sent, status 0 and 1, which gives 2. The item
// with status 2 and five retries is the one dead item.
TEST_P(QueueActionsTest, CountersAndToolbarFollowTheQueue)
{
    addItem("O", 0, 0, "1");
    addItem("O", 1, 0, "1");
    addItem("O", 2, 5, "1");
    const monitor::QueueSnapshot s = monitor::readQueue(*data, 4);
    ASSERT_TRUE(s.counts.has_value());
    EXPECT_EQ(s.counts->pending, 2);
    EXPECT_EQ(s.counts->dead, 1);
    const monitor::QueueToolbar bar = monitor::toolbarAfter(s);
    EXPECT_EQ(bar.purge, true);
    EXPECT_EQ(bar.revive, true);
    EXPECT_EQ(bar.del, true);

    // This queue type has no rows here, so every button is off.
    const monitor::QueueSnapshot empty = monitor::readQueue(*data, 1);
    const monitor::QueueToolbar none = monitor::toolbarAfter(empty);
    EXPECT_EQ(none.del, false);
    EXPECT_EQ(none.purge, false);
    EXPECT_EQ(none.revive, false);
}

TESSEL_ON_BOTH_DATABASES(QueueActionsTest);

// The fourth cell, index 3, holds the recipient. In queue 3 it is filled for an address that
// begins with "ECL_" in capitals, so "ecl_5" leaves it empty; queue 4 shows the same address as it
// is.
TEST(QueueCells, InboundSmsShowsOnlyTheHandOffAddress)
{
    QueueItem item;
    item.toAddress = "ECL_5";
    EXPECT_EQ(monitor::queueCells(item, 3)[3], QStringLiteral("ECL_5"));
    item.toAddress = "ecl_5";
    EXPECT_EQ(monitor::queueCells(item, 3)[3], QString());
    EXPECT_EQ(monitor::queueCells(item, 4)[3], QStringLiteral("ecl_5"));
    EXPECT_EQ(monitor::queueHeaders(2).last(), QStringLiteral("Last Attempt"));
    EXPECT_EQ(monitor::queueHeaders(9).size(), 5);
}

} // namespace
} // namespace tessel::test
