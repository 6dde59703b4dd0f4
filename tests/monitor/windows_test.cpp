// The log views, the filters, the entry viewers, the queue monitor and the
// item viewer offscreen over seeded rows, with a snapshot of each.
#include "common/data/dbfixture.h"
#include "manager/fakeshell.h"
#include "manager/monitor/eventfilterdialog.h"
#include "manager/monitor/logentryviewer.h"
#include "manager/monitor/logsview.h"
#include "manager/monitor/queueitemviewer.h"
#include "manager/monitor/queuesview.h"
#include "manager/monitor/transfilterdialog.h"
#include "queuelock.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLocale>
#include <QProgressDialog>
#include <QStyle>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace tessel::test {
namespace {

// Fixture shared by the tests below. They write rows through the direct() connection, behind the
// back of the views, and then drive a view by its buttons and methods. The views get the fake
// shell, which records every box they raise in shell.recorded.shown and answers questions with
// shell.recorded.answerYes, so a test can check both the database and what the operator was told.
class MonitorWindowTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The filters sit in one object shared by the whole process. A filter applied in one test
        // would still narrow the lists of the next, so it goes back to its defaults before each
        // test.
        monitor::LogFilters::instance() = {};
    }
    // Binds the values to the question marks by position. Text such as O'Brien therefore needs no
    // quoting in the statement.
    void run(const QString& sql, const QVariantList& values)
    {
        QSqlQuery q(direct());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        // A failed ASSERT in a void helper returns from the helper, not from the test that called
        // it. The test is marked as failed but goes on without the row.
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    void addEvent(const QString& at, int type, const QString& source, const QString& text)
    {
        run("INSERT INTO EventLog (EventDT, EventType, Source, Event) VALUES (?, ?, ?, ?)", {at, type, source, text});
    }
    // Queues an SMS and returns its SMSQID as text, ready to be joined into a statement or
    // compared with a cell of the list.
    QString addItem(const QString& direction, int status, int retries, const QString& to)
    {
        // The bound values follow the order of the columns, ToAddress, Direction, Status and
        // Retries, which is not the order of the parameters.
        run("INSERT INTO SMSQueue (Created, DTReceived, MessageID, FromAddress, ToAddress, Body, Direction, Status, "
            "Retries) VALUES ('2026-03-01 10:00:00', '2026-03-01 09:00:00', 'M', '6421000', ?, 'part', ?, ?, ?)",
            {to, direction, status, retries});
        // The highest id is that of the row just inserted as long as ids grow and nothing else
        // adds to the queue in between.
        return scalar("SELECT MAX(SMSQID) FROM SMSQueue").toString();
    }
    // Gives "frmQueues" on SQLite and "frmQueues_pg" on the other database, so the two runs of one
    // test do not write to the same snapshot.
    QString snapshotName(const char* name) const
    {
        return QString::fromLatin1(name) + (isSQLite() ? QString() : QStringLiteral("_pg"));
    }
    // GoogleTest builds a new fixture for each test, so the record starts empty. Within a test the
    // boxes add up, which is why some tests clear the list before they count.
    FakeShell shell;
};

TEST_P(MonitorWindowTest, EventLogViewListsFiltersAndSteps)
{
    // Entries already in the table would upset the exact row counts below.
    exec("DELETE FROM EventLog");
    addEvent("2026-01-01 08:00:00", 3, "O'Brien", "disk full");
    addEvent("2026-01-02 08:00:00", 6, "Router", "started");
    addEvent("2026-01-03 08:00:00", 4, "Router", "slow");

    monitor::LogsView view(shell);
    view.resize(900, 400);
    view.setKind(1);
    view.refresh();
    ASSERT_EQ(view.list()->topLevelItemCount(), 3);
    // The list runs from newest to oldest: the entry of 3 January comes first and O'Brien's of 1
    // January last.
    EXPECT_EQ(view.list()->topLevelItem(0)->text(3), QStringLiteral("slow"));
    EXPECT_EQ(view.list()->topLevelItem(0)->text(0), QStringLiteral("Warning"));
    EXPECT_NE(view.list()->currentItem(), nullptr);
    EXPECT_TRUE(view.button(4)->isEnabled());
    EXPECT_TRUE(view.button(10)->isVisible());
    saveSnapshot(&view, snapshotName("frmLogs_events"));

    monitor::EventFilterDialog* filter = view.eventFilterDialog();
    filter->sourceBox()->setChecked(true);
    // Three entries but two sources, as Router is offered once.
    ASSERT_EQ(filter->sourceCombo()->count(), 2);
    // The apostrophe is deliberate: a name pasted unescaped into the filter's SQL would end the
    // string early and break the query.
    filter->sourceCombo()->setCurrentText(QStringLiteral("O'Brien"));
    saveSnapshot(filter, snapshotName("frmEventFilter"));
    filter->clickOk();
    ASSERT_EQ(view.list()->topLevelItemCount(), 1);
    EXPECT_EQ(view.list()->topLevelItem(0)->text(3), QStringLiteral("disk full"));

    // With all eight severities off no entry could match, so OK must raise a message instead of
    // applying an empty filter.
    for (int type = 0; type < 8; ++type)
        filter->severityBox(type)->setChecked(false);
    filter->clickOk();
    ASSERT_FALSE(shell.recorded.shown.isEmpty());
    EXPECT_EQ(shell.recorded.shown.last().text, QStringLiteral("Please select at least one Event Type"));

    // The defaults bring back the severities and also drop the source chosen earlier, hence three
    // rows again and not one.
    filter->setDefaults();
    filter->clickOk();
    ASSERT_EQ(view.list()->topLevelItemCount(), 3);
    // Starts the viewer on the last row, "disk full", so that one step down and one step up both
    // have to go round the ends of the list.
    view.list()->setCurrentItem(view.list()->topLevelItem(2));
    monitor::LogEntryViewer viewer(view.list(), true, &view);
    for (const char* name : {"cmdUp", "cmdDown"})
        EXPECT_FALSE(viewer.findChild<QPushButton*>(name)->toolTip().isEmpty()) << name << " says what it does";
    EXPECT_EQ(viewer.valueOf("txtDetails"), QStringLiteral("disk full"));
    viewer.stepDown(); // wraps to the first row
    EXPECT_EQ(viewer.valueOf("txtDetails"), QStringLiteral("slow"));
    viewer.stepUp();
    EXPECT_EQ(viewer.valueOf("lblSourceData"), QStringLiteral("O'Brien"));
    saveSnapshot(&viewer, snapshotName("frmViewEvent"));
}

TEST_P(MonitorWindowTest, ClearingTheEventLogLeavesOnlyItsOwnEntry)
{
    addEvent("2026-01-01 08:00:00", 3, "Router", "old");
    monitor::LogsView view(shell);
    view.setKind(1);
    view.refresh();
    // The No answer comes first: the old entry has to survive it, so that its disappearance after
    // Yes can be put down to the confirmed clear.
    shell.recorded.answerYes = false;
    view.buttonClicked(10);
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_EQ(shell.recorded.shown[0].buttons, ui::BoxButtons::YesNoDefaultNo) << "Enter must not clear the log";
    EXPECT_GT(rowCount("EventLog"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EventLog WHERE Event = 'old'").toInt(), 1);
    shell.recorded.answerYes = true;
    view.buttonClicked(10);
    // The clear writes an entry about itself that must outlive the deletion, so the table ends
    // with one row and not with none. The list shows that row without a refresh() from the test.
    EXPECT_EQ(rowCount("EventLog"), 1);
    ASSERT_EQ(view.list()->topLevelItemCount(), 1);
    EXPECT_EQ(view.list()->topLevelItem(0)->text(3), QStringLiteral("Event log cleared by user"));
    EXPECT_EQ(view.list()->topLevelItem(0)->text(2), QStringLiteral("Manager:"));
}

TEST_P(MonitorWindowTest, AFailedClearIsReportedAndNotRefreshed)
{
    monitor::LogsView view(shell);
    view.setKind(1);
    view.refresh();
    // Taking the table away after the first refresh leaves a working view whose next statement on
    // the log must fail.
    exec("DROP TABLE EventLog");
    shell.recorded.answerYes = true;
    EXPECT_FALSE(view.confirmClearEventLog());
    // The question and the error make two boxes. Had the view gone on to refresh after the
    // failure, reading the missing table could have added a third.
    ASSERT_EQ(shell.recorded.shown.size(), 2);
    EXPECT_EQ(shell.recorded.shown[1].title, QStringLiteral("An error has occurred"));
    EXPECT_TRUE(shell.recorded.shown[1].text.startsWith("The event log could not be cleared."));
}

TEST_P(MonitorWindowTest, ARefreshDuringADeleteCancelsTheRest)
{
    const QString first = addItem("O", 0, 0, "6421");
    const QString second = addItem("O", 0, 0, "6422");
    monitor::QueuesView view(shell);
    view.setKind(4);
    view.refresh();
    ASSERT_EQ(view.list()->topLevelItemCount(), 2);
    view.list()->selectAll();
    // The operator presses Refresh while the delete lets input through.
    QTimer::singleShot(0, &view, [&view] { view.refresh(); });
    // The zero timer fires when events are next processed, and nothing before this call does that,
    // so the refresh lands inside the delete. By then 6421 is gone, and 6422 must be left alone.
    view.deleteSelectedItems();
    ASSERT_FALSE(shell.recorded.shown.isEmpty());
    EXPECT_EQ(shell.recorded.shown.first().buttons, ui::BoxButtons::YesNoDefaultNo) << "Enter must not delete";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + second).toInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + first).toInt(), 0);
    ASSERT_FALSE(shell.recorded.shown.isEmpty());
    EXPECT_EQ(shell.recorded.shown.last().text, QStringLiteral("Delete operation has been cancelled"));
    // The list has to match the table after the cancel: two items less the one already deleted.
    EXPECT_EQ(view.list()->topLevelItemCount(), 1);
    EXPECT_NE(view.list()->currentItem(), nullptr);
}

// A refresh by hand during a delete stops it (above); one by itself waits
// for the delete to end, which removes every item selected.
TEST_P(MonitorWindowTest, ARefreshByItselfDoesNotStopADelete)
{
    // Twenty items together with a very short interval make it likely that a refresh falls due
    // while the delete is still under way.
    for (int i = 0; i < 20; ++i)
        addItem("O", 0, 0, QStringLiteral("64%1").arg(i));
    monitor::QueuesView view(shell);
    view.setAutoRefreshInterval(1);
    view.show();
    view.setKind(4);
    view.refresh();
    ASSERT_EQ(view.list()->topLevelItemCount(), 20);
    view.list()->selectAll();
    shell.recorded.answerYes = true;
    view.deleteSelectedItems();
    EXPECT_EQ(rowCount("SMSQueue"), 0);
    // Looks through all the boxes and not just the last, since a cancel message could be followed
    // by another box.
    for (const auto& box : shell.recorded.shown)
        EXPECT_NE(box.text, QStringLiteral("Delete operation has been cancelled"));
    EXPECT_EQ(view.list()->topLevelItemCount(), 0);
}

TEST_P(MonitorWindowTest, ADeleteSaysWhichItemsTheTransportHasInFlight)
{
    const QString waiting = addItem("O", 0, 0, "6421");
    const QString sending = addItem("O", 0, 0, "6422");
    monitor::QueuesView view(shell);
    view.setKind(4);
    view.refresh();
    view.list()->selectAll();
    // The status changes after the list was read, so the view still holds the item as waiting. The
    // delete has to go by the status in the database at that moment, not by the one on screen.
    exec("UPDATE SMSQueue SET Status = 1 WHERE SMSQID = " + sending);
    shell.recorded.answerYes = true;
    view.deleteSelectedItems();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + waiting).toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE SMSQID = " + sending).toInt(), 1);
    ASSERT_FALSE(shell.recorded.shown.isEmpty());
    // The message names the id of the item that stayed and not that of the one removed. A partial
    // delete is thus reported item by item.
    EXPECT_EQ(shell.recorded.shown.last().text,
              "Queue item(s) " + sending + " were not removed: they were sent meanwhile or are being sent.");
    EXPECT_EQ(view.list()->topLevelItemCount(), 1);
}

TEST_P(MonitorWindowTest, TransactionViewHidesClearAndNamesEmptyCriteria)
{
    exec("DELETE FROM TransLog");
    monitor::LogsView view(shell);
    view.resize(900, 400);
    view.setKind(2);
    view.refresh();
    EXPECT_EQ(view.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(view.button(10)->isVisible());
    EXPECT_FALSE(view.button(4)->isEnabled());
    monitor::TransFilterDialog* filter = view.transFilterDialog();
    // Without transactions there is no network to choose from. Ticking the box is undone at once,
    // and a message tells the operator why.
    filter->box("chkByNetwork")->setChecked(true);
    EXPECT_FALSE(filter->box("chkByNetwork")->isChecked());
    ASSERT_FALSE(shell.recorded.shown.isEmpty());
    EXPECT_EQ(shell.recorded.shown.last().text, QStringLiteral("There are currently no 'Netowrk' fields to filter"));

    // The row arrives after the dialog was obtained, yet its values are offered below. The choices
    // are therefore read when a box is ticked, not when the dialog is made.
    run("INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, Status, Type, Cost) "
        "VALUES ('2026-02-01 09:00:00', '', '6421', '6422', 'O', 'Net A', 1, 0, '0.15')",
        {});
    filter->box("chkFilterBy")->setChecked(true); // no names: falls back to the addresses
    EXPECT_TRUE(filter->senderOption(1)->isChecked());
    EXPECT_EQ(filter->combo("dtcFilterBy1")->currentText(), QStringLiteral("6421"));
    // The list of statuses offers words for the stored numbers: the row's status 1 appears as
    // "Delivered".
    filter->box("chkByStatus")->setChecked(true);
    EXPECT_EQ(filter->combo("dtcStatus")->currentText(), QStringLiteral("Delivered"));
    saveSnapshot(filter, snapshotName("frmTransFilter"));
    filter->clickOk();
    ASSERT_EQ(view.list()->topLevelItemCount(), 1);
    EXPECT_EQ(view.list()->topLevelItem(0)->text(4), QStringLiteral("Outbound"));
    saveSnapshot(&view, snapshotName("frmLogs_transactions"));
    monitor::LogEntryViewer viewer(view.list(), false, &view);
    EXPECT_EQ(viewer.valueOf("lblStatusData"), QStringLiteral("Delivered"));
    saveSnapshot(&viewer, snapshotName("frmViewTrans"));
}

TEST_P(MonitorWindowTest, QueueMonitorCountsPurgesAndLogsTheRemoval)
{
    exec("DELETE FROM EventLog");
    // Status 2 with five retries makes this the dead item: counter 3 counts it and button 12
    // removes it. The other item, with status 0, must survive the purge.
    const QString dead = addItem("I", 2, 5, "ECL_3");
    addItem("I", 0, 0, "6429");
    monitor::QueuesView view(shell);
    view.resize(900, 400);
    view.setKind(3);
    view.refresh();
    ASSERT_EQ(view.list()->topLevelItemCount(), 2);
    EXPECT_EQ(view.list()->topLevelItem(0)->text(3), QStringLiteral("ECL_3"));
    // Column 3 is the To Address. For these inbound items ECL_3 is shown, while the plain number
    // 6429 leaves the cell blank although the row holds it.
    EXPECT_EQ(view.list()->topLevelItem(1)->text(3), QString());
    EXPECT_EQ(view.counter(3)->text(), QStringLiteral("1"));
    EXPECT_TRUE(view.button(12)->isEnabled());
    EXPECT_TRUE(view.counter(1)->isVisibleTo(&view));
    EXPECT_NE(view.list()->currentItem(), nullptr);
    saveSnapshot(&view, snapshotName("frmQueues"));

    view.button(12)->trigger();
    EXPECT_EQ(rowCount("SMSQueue"), 1);
    EXPECT_EQ(view.list()->topLevelItemCount(), 1);
    // With the dead item gone there is nothing left to purge, so the button goes grey although the
    // queue still holds an item.
    EXPECT_FALSE(view.button(12)->isEnabled());
    EXPECT_EQ(scalar("SELECT Source FROM EventLog WHERE EventType = 5").toString(), QStringLiteral("Manager:"));
    EXPECT_EQ(scalar("SELECT Event FROM EventLog WHERE EventType = 5").toString(),
              "Queue Item ID:" + dead + " was manually removed from the inbound SMS queue");

    // While the shell is not connected, the removal is written to the EventLog table, as checked
    // above. Once it is connected, the notice goes out as a line through the shell.
    shell.connected = true;
    view.list()->topLevelItem(0)->setSelected(true);
    view.deleteSelectedItems();
    EXPECT_EQ(rowCount("SMSQueue"), 0);
    // One line in total also shows that the purge before the connection sent none.
    ASSERT_EQ(shell.lines.size(), 1);
    EXPECT_TRUE(shell.lines[0].startsWith("CONTROL:LOG:"));
    EXPECT_TRUE(shell.lines[0].contains("|5|Manager:|Queue Item ID:"));
}

TEST_P(MonitorWindowTest, ItemViewerShowsSegmentsAndReleasesAPart)
{
    // Status 8 together with a row in SMSSegmentCache makes an item a part held back until its
    // message is complete. Releasing it sets the status to 0.
    const QString part2 = addItem("I", 8, 0, "6429");
    const QString part3 = addItem("I", 8, 0, "6429");
    const QString plain = addItem("I", 0, 0, "6429");
    // The numbers run from 2, so the set holds parts 2 and 3 of 3 and lacks part 1. That gives the
    // viewer 3 expected and 2 received.
    int number = 2;
    for (const QString& key : {part2, part3})
        run("INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount, SegmentNumber, "
            "DTReceived, FromAddress, ToAddress, Body, Direction) VALUES (?, 'H1', 7, 3, ?, '2026-03-01 09:00:00', "
            "'6421000', '6429', ?, 'I')",
            {key.toInt(), number++, QStringLiteral("body of ") + key});
    // Leaves the release below as the source of the one entry of type 5 that is read at the end.
    exec("DELETE FROM EventLog");
    monitor::QueuesView view(shell);
    view.setKind(3);
    view.refresh();
    ASSERT_EQ(view.list()->topLevelItemCount(), 3);
    view.list()->setCurrentItem(view.list()->topLevelItem(0));
    monitor::QueueItemViewer viewer(view, shell);
    ASSERT_TRUE(viewer.loadQueueItem());
    for (const char* name : {"cmdUp", "cmdDown"})
        EXPECT_FALSE(viewer.findChild<QPushButton*>(name)->toolTip().isEmpty()) << name << " says what it does";
    EXPECT_TRUE(viewer.segmentSectionShown());
    EXPECT_EQ(viewer.details().expected, QStringLiteral("3"));
    EXPECT_EQ(viewer.details().received, QStringLiteral("2"));
    EXPECT_TRUE(viewer.details().stale);
    for (const char* name : {"cmdRelease", "cmdReleaseAll", "cmdReAssemble"})
        EXPECT_TRUE(viewer.actionButton(name)->isEnabled()) << name;
    // The label is blank although ToAddress holds 6429, in line with the queue list, which shows
    // no such number for an inbound item.
    EXPECT_EQ(viewer.findChild<QLabel*>("lblToAddressData")->text(), QString());
    saveSnapshot(&viewer, snapshotName("frmViewQItem"));

    viewer.stepUp(); // wraps to the last row, an ordinary item
    EXPECT_EQ(viewer.details().key, plain);
    EXPECT_FALSE(viewer.segmentSectionShown());
    // Stepping in the viewer moves the selection of the list with it. If the old row stayed
    // selected as well, a later delete would take both.
    EXPECT_EQ(view.list()->selectedItems().size(), 1);
    viewer.stepDown();
    EXPECT_EQ(viewer.details().key, part2);

    shell.recorded.answerYes = true;
    viewer.release();
    EXPECT_TRUE(viewer.queueChanged());
    EXPECT_EQ(scalar("SELECT Status FROM SMSQueue WHERE SMSQID = " + part2).toInt(), 0);
    EXPECT_EQ(scalar("SELECT ToAddress FROM SMSQueue WHERE SMSQID = " + part2).toString(), QStringLiteral("6429"));
    // addItem() queued the body "part", while the cache row holds "body of" and the id. Finding
    // the latter here shows that the release copies the text from the cache into the queue.
    EXPECT_EQ(scalar("SELECT Body FROM SMSQueue WHERE SMSQID = " + part2).toString(), "body of " + part2);
    // Of the two cached parts just the released one leaves the cache; part 3 goes on waiting.
    EXPECT_EQ(rowCount("SMSSegmentCache"), 1);
    EXPECT_EQ(scalar("SELECT Event FROM EventLog WHERE EventType = 5").toString(),
              "Queue item ID:" + part2 + " was manually released from the segment cache");
}

// A reload that fails leaves nothing of the item shown before: no values
// and no button that would act on it.
TEST_P(MonitorWindowTest, ItemViewerForgetsThePreviousItemWhenAReloadFails)
{
    const QString part = addItem("I", 8, 0, "6429");
    addItem("I", 0, 0, "6429");
    run("INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount, SegmentNumber, "
        "DTReceived, FromAddress, ToAddress, Body, Direction) VALUES (?, 'H1', 7, 3, 2, '2026-03-01 09:00:00', "
        "'6421000', '6429', 'b', 'I')",
        {part.toInt()});
    monitor::QueuesView view(shell);
    view.setKind(3);
    view.refresh();
    view.list()->setCurrentItem(view.list()->topLevelItem(0));
    monitor::QueueItemViewer viewer(view, shell);
    ASSERT_TRUE(viewer.loadQueueItem());
    ASSERT_TRUE(viewer.actionButton("cmdRelease")->isEnabled());

    // Renaming makes every read of the two tables fail but keeps the rows, so they can be brought
    // back at the end and checked.
    exec("ALTER TABLE SMSSegmentCache RENAME TO SMSSegmentCacheGone");
    exec("ALTER TABLE SMSQueue RENAME TO SMSQueueGone");
    // With two rows, a step down and a step up return to the part shown first. Both reloads fail
    // on the way, so whatever the viewer still showed of it would be left over from before.
    viewer.stepDown();
    viewer.stepUp();
    EXPECT_FALSE(viewer.details().found);
    EXPECT_TRUE(viewer.details().key.isEmpty());
    EXPECT_EQ(viewer.findChild<QLabel*>("lblQueueIDData")->text(), QString());
    EXPECT_EQ(viewer.findChild<QLabel*>("lblExpectedData")->text(), QStringLiteral("?"));
    for (const char* name : {"cmdRelease", "cmdReleaseAll", "cmdReAssemble"})
        EXPECT_FALSE(viewer.actionButton(name)->isEnabled()) << name;
    // The shell would say Yes if it were asked. An empty record after release() therefore means
    // that it gave up before its question, not that the question was declined.
    shell.recorded.answerYes = true;
    shell.recorded.shown.clear();
    viewer.release();
    EXPECT_TRUE(shell.recorded.shown.isEmpty());
    EXPECT_FALSE(viewer.queueChanged());
    exec("ALTER TABLE SMSQueueGone RENAME TO SMSQueue");
    exec("ALTER TABLE SMSSegmentCacheGone RENAME TO SMSSegmentCache");
    // Status 8 shows that the part is still held back and that the failed release did not touch
    // it.
    EXPECT_EQ(scalar("SELECT Status FROM SMSQueue WHERE SMSQID = " + part).toInt(), 8);
}

// Re-Assemble and Release All through the viewer's buttons' actions, each
// after its question.
TEST_P(MonitorWindowTest, ItemViewerReassemblesAndReleasesAll)
{
    // Three sets of one message each: H1 lacks part 1, H2 lacks part 3 and
    // H3 has parts 1 and 2, part 1 answering an earlier message.
    const struct {
        // The sets share reference 7, a count of 3 and the sender, so the hash is what keeps their
        // parts apart.
        const char* hash;
        int number;
        // Written to both the queue and the cache, so the tests of Release All can see whether an
        // address is kept, replaced or dropped.
        const char* to;
    } parts[] = {{"H1", 2, "6429"}, {"H1", 3, "6429"}, {"H2", 1, "6429"}, {"H2", 2, "6429"},
                 {"H3", 1, "REPLY77"}, {"H3", 2, "6429"}};
    QMap<QString, QString> keyOf; // "H1/2" -> SMSQID
    for (const auto& part : parts) {
        const QString key = addItem("I", 8, 0, QString::fromLatin1(part.to));
        // The name also goes into the cached body, as "[H1/2]", so a joined text shows which parts
        // went into it and in what order.
        const QString name = QStringLiteral("%1/%2").arg(QLatin1String(part.hash)).arg(part.number);
        keyOf[name] = key;
        run("INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount, SegmentNumber, "
            "DTReceived, FromAddress, ToAddress, Body, Direction) VALUES (?, ?, 7, 3, ?, '2026-03-01 09:00:00', "
            "'6421000', ?, ?, 'I')",
            {key.toInt(), QString::fromLatin1(part.hash), part.number, QString::fromLatin1(part.to),
             QStringLiteral("[%1]").arg(name)});
    }
    exec("DELETE FROM EventLog");
    monitor::QueuesView view(shell);
    view.setKind(3);
    view.refresh();
    // Makes the row with this id current, going by the id in column 0. If no row matches, the
    // current one stays.
    const auto select = [&view](const QString& key) {
        for (int row = 0; row < view.list()->topLevelItemCount(); ++row)
            if (view.list()->topLevelItem(row)->text(0) == key)
                view.list()->setCurrentItem(view.list()->topLevelItem(row));
    };
    // Packs a row into one string: "0|0|6429|text" is status, segment, To Address and body.
    // COALESCE is needed because joining a null with || makes the whole result null; a null
    // address and an empty one therefore look alike here.
    const auto item = [this](const QString& key) {
        return scalar("SELECT Status || '|' || Segment || '|' || COALESCE(ToAddress, '') || '|' || Body FROM "
                      "SMSQueue WHERE SMSQID = " + key)
            .toString();
    };
    const auto cached = [this](const char* hash) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM SMSSegmentCache WHERE SegmentHash = '%1'")
                          .arg(QLatin1String(hash)))
            .toInt();
    };

    // Re-Assemble of an incomplete message warns first; No changes nothing.
    select(keyOf["H2/1"]);
    // The viewer takes its item from the current row of the view when loadQueueItem() runs. That
    // is why each part of this test selects a row first and then loads.
    monitor::QueueItemViewer viewer(view, shell);
    ASSERT_TRUE(viewer.loadQueueItem());
    ASSERT_TRUE(viewer.actionButton("cmdReAssemble")->isEnabled());
    shell.recorded.shown.clear();
    shell.recorded.answerYes = false;
    viewer.reassemble();
    // One box and an untouched cache: the warning is itself the question, and No ends the matter
    // there.
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_EQ(shell.recorded.shown[0].icon, ui::BoxIcon::Critical);
    EXPECT_TRUE(shell.recorded.shown[0].text.startsWith("The Message sequence is not complete."));
    EXPECT_EQ(cached("H2"), 2);
    EXPECT_FALSE(viewer.queueChanged());

    shell.recorded.answerYes = true;
    viewer.reassemble();
    EXPECT_TRUE(viewer.queueChanged());
    EXPECT_EQ(cached("H2"), 0);
    // Status 0 lets the item go on its way. Its body is that of parts 1 and 2 in order, and the
    // missing part 3 leaves no trace in the text.
    EXPECT_EQ(item(keyOf["H2/1"]), "0|0|6429|[H2/1][H2/2]") << "the parts joined into the first";

    // Release All without part 1: every part on its own, no To Address.
    select(keyOf["H1/3"]);
    ASSERT_TRUE(viewer.loadQueueItem());
    shell.recorded.shown.clear();
    viewer.releaseAll();
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_EQ(shell.recorded.shown[0].text,
              "Are you sure you want to release all associated segments from the segment cache?");
    EXPECT_EQ(cached("H1"), 0);
    // Nothing stands between the second and third bars, as the address is gone although both
    // tables held 6429.
    EXPECT_EQ(item(keyOf["H1/2"]), "0|0||[H1/2]");
    EXPECT_EQ(item(keyOf["H1/3"]), "0|0||[H1/3]");

    // With part 1 cached, its To Address goes with every part.
    select(keyOf["H3/2"]);
    ASSERT_TRUE(viewer.loadQueueItem());
    viewer.releaseAll();
    EXPECT_EQ(cached("H3"), 0);
    EXPECT_EQ(item(keyOf["H3/1"]), "0|0|REPLY77|[H3/1]");
    // Part 2 was stored with 6429 and now has REPLY77, so the address of part 1 replaces the
    // others and does not merely fill in blanks.
    EXPECT_EQ(item(keyOf["H3/2"]), "0|0|REPLY77|[H3/2]");

    QStringList released;
    QSqlQuery q(direct());
    ASSERT_TRUE(q.exec("SELECT Event FROM EventLog WHERE EventType = 5 ORDER BY EventID"));
    while (q.next())
        released << q.value(0).toString();
    // Each part released has its own entry, in order of part number. H2 is absent, so joining a
    // message writes no entry of this type.
    EXPECT_EQ(released, (QStringList{"Queue item ID:" + keyOf["H1/2"] + " was manually released from the segment cache",
                                     "Queue item ID:" + keyOf["H1/3"] + " was manually released from the segment cache",
                                     "Queue item ID:" + keyOf["H3/1"] + " was manually released from the segment cache",
                                     "Queue item ID:" + keyOf["H3/2"] + " was manually released from the segment cache"}));
}

// A database that another connection keeps locked: the monitor says so
// instead of reporting an error, empties the list and keeps the counters.
TEST_P(MonitorWindowTest, ALockedDatabaseIsTooBusyNotAnError)
{
    if (isSQLite())
        GTEST_SKIP() << "readers of a SQLite database in WAL mode are not kept out by a writer";
    // A dead item, as in the purge test, gives the counter something to keep; if it read 0,
    // keeping it and resetting it would look the same.
    addItem("O", 2, 5, "6421");
    monitor::QueuesView view(shell);
    view.setKind(4);
    view.refresh();
    ASSERT_EQ(view.list()->topLevelItemCount(), 1);
    ASSERT_TRUE(view.button(10)->isEnabled());
    const QString dead = view.counter(3)->text();

    shell.recorded.shown.clear();
    {
        // The lock belongs to the direct() connection and keeps out the view's own. The block ends
        // it straight after the refresh, so the checks and the clean-up do not run into it.
        QueueLock lock(direct());
        view.refresh();
    }

    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_EQ(shell.recorded.shown[0].icon, ui::BoxIcon::Critical);
    EXPECT_EQ(shell.recorded.shown[0].title, QStringLiteral("Database Activity To High"));
    EXPECT_EQ(shell.recorded.shown[0].text,
              QStringLiteral("Unable to retrieve items due to high database activity. Please try again later."));
    EXPECT_EQ(view.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(view.button(10)->isEnabled());
    EXPECT_EQ(view.counter(3)->text(), dead) << "the counters keep what they showed";
}

TEST_P(MonitorWindowTest, LargeResultsShowTheBusyWindowAboveFiveHundredRows)
{
    exec("DELETE FROM EventLog");
    // The two counts lie on either side of the limit: 500 rows still fill without the window, 501
    // are the first to open it.
    for (int count : {500, 501}) {
        exec("DELETE FROM EventLog");
        // Copies of a QSqlDatabase share one connection, so this transaction also covers the
        // inserts made by addEvent(). One commit for 500 rows is far quicker than 500 commits.
        QSqlDatabase db = direct();
        db.transaction();
        for (int i = 0; i < count; ++i)
            addEvent(QStringLiteral("2026-01-01 08:00:00"), 6, "Router", QString::number(i));
        db.commit();
        monitor::LogsView view(shell);
        view.setKind(1);
        view.refresh();
        EXPECT_EQ(view.list()->topLevelItemCount(), count);
        // A maximum of 0 means the window was not opened. For 501 rows it is 511, ten more than
        // the number of rows.
        EXPECT_EQ(view.lastProgressMaximum(), count == 500 ? 0 : 511);
    }
}

// Columns whose cells or header do not show whole, by header text.
QStringList cutColumns(QTreeWidget* list, const QList<int>& columns)
{
    const QFontMetrics metrics(list->font());
    // Qt's item views leave the focus frame margin plus one pixel on both sides of the text. With
    // a frame margin of 2 that makes 2 * (2 + 1) = 6 pixels.
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int icon = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    QStringList cut;
    for (int column : columns) {
        const QString header = list->headerItem()->text(column);
        // The header is measured in its own font, which may differ from that of the cells, and
        // serves as the least width the column needs.
        int needed = QFontMetrics(list->header()->font()).horizontalAdvance(header) + margin;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            // The widest cell decides. A text of 120 pixels with a margin of 6 and an icon of 16
            // needs 142, so a column 130 wide counts as cut.
            needed = qMax(needed, metrics.horizontalAdvance(item->text(column)) + margin
                                      + (item->icon(column).isNull() ? 0 : icon));
        }
        if (needed > list->columnWidth(column))
            cut.append(header);
    }
    return cut;
}

// Fails when a strip is left blank at the right: a last column at 400 that is 75 wide ends at 475
// and does not fill a viewport of 480. It holds as well when the columns run past the edge. The
// list needs at least one column.
bool lastColumnReachesTheEdge(QTreeWidget* list)
{
    QHeaderView* header = list->header();
    const int last = header->count() - 1;
    return header->stretchLastSection()
        && header->sectionViewportPosition(last) + header->sectionSize(last) >= header->viewport()->width();
}

// Beside the navigator in a Manager 1280 pixels wide, every
// column of the logs and queues is in view with ordinary entries, and no
// toolbar button hides behind the overflow arrow, however narrow the pane.
TEST_P(MonitorWindowTest, EveryColumnAndButtonIsInViewBesideTheNavigator)
{
    exec("DELETE FROM EventLog");
    exec("DELETE FROM TransLog");
    addEvent("2026-12-28 23:59:58", 3, "Portway", "The upstream relay refused the connection");
    // A long and a short name, so that the width of the column has to suit the longer one.
    for (const char* name : {"Annabel Okonkwo-Smith", "Bo"})
        run("INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, Status, Type, "
            "Cost) VALUES ('2026-12-28 23:59:59', ?, 'annabel.smith@example.org', '+447700900123', 'O', "
            "'Vodafone UK', 1, 0, '0.12')",
            {QString::fromLatin1(name)});
    // One row in each direction in both queue tables, so that none of the four queue kinds comes
    // up empty at the check for rows below.
    for (const char* direction : {"I", "O"}) {
        addItem(direction, 2, 5, "+447700900123;+447700900124");
        run("INSERT INTO GWQueue (Created, FromAddress, ToAddress, Direction, Status, Retries, LastTry) VALUES "
            "('2026-03-01 10:00:00', 'annabel.smith@example.org', 'bo@example.org', ?, 0, 1, "
            "'2026-03-01 10:05:00')",
            {QString::fromLatin1(direction)});
    }
    constexpr int kPane = 1040; // 1280 less a navigator of 228 and the frames
    const struct {
        int kind;
        // Kinds 1 and 2 exist among the logs as well as among the queues, so the number alone does
        // not tell which view to build.
        bool queue;
    } views[] = {{1, false}, {2, false}, {1, true}, {2, true}, {3, true}, {4, true}};
    for (const auto& v : views) {
        SCOPED_TRACE((v.queue ? "queue " : "log ") + std::to_string(v.kind));
        std::unique_ptr<monitor::MonitorListView> view;
        if (v.queue)
            view = std::make_unique<monitor::QueuesView>(shell);
        else
            view = std::make_unique<monitor::LogsView>(shell);
        view->resize(kPane, 400);
        view->show();
        view->setKind(v.kind);
        view->refresh();
        // Layouts and resizes take effect through events. Measured before these are handled, the
        // columns would still have their old positions.
        QCoreApplication::processEvents();
        ASSERT_GT(view->list()->topLevelItemCount(), 0);
        if (v.queue) {
            // "Pending: 0", not "Pending:0".
            auto* caption = view->findChild<QLabel*>("lblPending");
            auto* count = view->findChild<QLabel*>("lblPendingCount");
            // Measures from the end of the caption's text and not from the edge of its label,
            // which may be wider. A caption at 10 with 50 pixels of text ends at 60; with a space
            // of 4 the count must start at 64 or later.
            const int captionEnd = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
            EXPECT_GE(count->x() - captionEnd, count->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
        }
        const QStringList out = columnsOutOfView(view->list());
        EXPECT_TRUE(out.isEmpty()) << "out of view: " << out.join(", ").toStdString();
        if (v.queue ? v.kind == 4 : v.kind == 2)
            saveSnapshot(view.get(), snapshotName(v.queue ? "frmQueues_1280" : "frmLogs_transactions_1280"));
        // Far narrower than the toolbar would like, to check that the buttons stay in view and
        // none is pushed into the overflow.
        view->resize(300, 400);
        QCoreApplication::processEvents();
        const QStringList cut = cutToolbarButtons(view.get());
        EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.join(", ").toStdString();
    }
}

// The busy window is shown only while a long list fills; this view opens it on demand.
class BusyLogsView : public monitor::LogsView {
public:
    using LogsView::LogsView;
    using MonitorListView::openBusyWindow;
};

TEST_P(MonitorWindowTest, ListsShowWholeDatesTheirHeadersAndCostsAsCurrency)
{
    exec("DELETE FROM EventLog");
    exec("DELETE FROM TransLog");
    addEvent("2026-12-28 23:59:58", 3, "Router", "disk full");
    // The cost has a thousands part and a single decimal, so the raw text and the currency form
    // are bound to differ.
    run("INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, Status, Type, Cost) "
        "VALUES ('2026-12-28 23:59:59', 'Ann', '6421', '6422', 'O', 'Net A', 1, 0, '1234.5')",
        {});
    addItem("I", 2, 5, "6429");
    const struct {
        int kind;
        bool queue;
        QStringList headers;
        // The columns holding dates, by index; for the queue these are Date/Time and Next Attempt.
        // They alone are checked for cut text, as a pane this narrow cannot promise it for the
        // rest.
        QList<int> dates;
    } views[] = {
        {1, false, {"Event Type", "Date/Time", "Source", "Details"}, {1}},
        {2, false, {"Date/Time", "From Name", "From Address", "To Address", "Direction", "SMS Type", "Network", "Cost", "Status"}, {0}},
        {3, true, {"Queue ID", "Date/Time", "From Address", "To Address", "Status", "Retries", "Next Attempt"}, {1, 6}},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.kind);
        std::unique_ptr<monitor::MonitorListView> view;
        if (v.queue)
            view = std::make_unique<monitor::QueuesView>(shell);
        else
            view = std::make_unique<monitor::LogsView>(shell);
        // Narrow, as beside the navigator in the opening window.
        view->resize(480, 300);
        view->show();
        view->setKind(v.kind);
        view->refresh();
        ASSERT_EQ(view->list()->topLevelItemCount(), 1);
        QStringList headers;
        for (int column = 0; column < view->list()->columnCount(); ++column)
            headers.append(view->list()->headerItem()->text(column));
        EXPECT_EQ(headers, v.headers);
        const QStringList cut = cutColumns(view->list(), v.dates);
        EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(lastColumnReachesTheEdge(view->list()));
        // Refresh, Filter, Revive and Purge look their own, and not like Back.
        QList<QImage> pictures{view->button(2)->icon().pixmap(16, 16).toImage()};
        // Every picture is compared with all those gathered so far, beginning with that of button
        // 2, and then joins them. In the end no two are alike. Button 12 is looked at for the
        // queue alone.
        for (int index : v.queue ? QList<int>{6, 8, 12} : QList<int>{6, 8}) {
            const QImage picture = view->button(index)->icon().pixmap(16, 16).toImage();
            EXPECT_FALSE(picture.isNull()) << index;
            EXPECT_FALSE(pictures.contains(picture)) << index;
            pictures.append(picture);
        }
        saveSnapshot(view.get(), snapshotName(v.queue ? "looks_queue" : v.kind == 1 ? "looks_events" : "looks_transactions"));
        if (v.kind == 2) {
            // The expected text comes from the same system locale that the view is to use, so the
            // test does not depend on the regional settings of the machine.
            EXPECT_EQ(view->list()->topLevelItem(0)->text(7), QLocale::system().toCurrencyString(1234.5));
            EXPECT_NE(view->list()->topLevelItem(0)->text(7), QStringLiteral("1234.5"));
        }
    }

    BusyLogsView busyView(shell);
    busyView.resize(600, 300);
    busyView.show();
    // The caller owns the window. Declared after busyView, it is destroyed first, so the view
    // cannot delete it as a child beforehand.
    std::unique_ptr<QProgressDialog> busy(busyView.openBusyWindow(1200));
    ASSERT_NE(busy, nullptr);
    busy->setValue(400);
    saveSnapshot(busy.get(), snapshotName("frmProgress"));
}

// A count typed outside what the filters take is refused on OK (Enter)
// naming the field, with the focus on it and the text kept; the applied
// filter and the rows stay as they were. Never clamped to another count.
TEST_P(MonitorWindowTest, ACountOutsideItsRangeIsRefusedNotClamped)
{
    exec("DELETE FROM EventLog");
    addEvent("2026-01-01 08:00:00", 6, "Router", "first");
    addEvent("2026-01-02 08:00:00", 6, "Router", "second");
    const struct {
        int kind;
        // Too large, too small, not a number and empty: each is a different way to fall outside 1
        // to 32735, spread over both dialogs.
        const char* typed;
    } cases[] = {{1, "40000"}, {1, "0"}, {1, "abc"}, {2, "40000"}, {2, "-5"}, {2, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " \"" + c.typed + "\"");
        monitor::LogFilters::instance() = {};
        shell.recorded.shown.clear();
        monitor::LogsView view(shell);
        view.setKind(c.kind);
        view.refresh();
        // The two dialog types do not convert to each other, so both branches are cast to their
        // common base to give the conditional a single type.
        monitor::FilterDialog* filter = c.kind == 1 ? static_cast<monitor::FilterDialog*>(view.eventFilterDialog())
                                                    : static_cast<monitor::FilterDialog*>(view.transFilterDialog());
        filter->show();
        filter->activateWindow();
        // Typed keys and the focus check depend on the dialog being the active window; without it
        // focusWidget() would not give the field.
        ASSERT_TRUE(QTest::qWaitForWindowActive(filter));
        typeByKeys(filter->countField(), QLatin1String(c.typed));
        pressKey(Qt::Key_Tab); // leaving the field changes nothing
        EXPECT_EQ(filter->countField()->text(), QLatin1String(c.typed));
        // Tab has moved the focus away. It is put back so that Return is pressed in the field, as
        // an operator would do after typing.
        filter->countField()->setFocus();
        pressKey(Qt::Key_Return);
        EXPECT_TRUE(filter->isVisible());
        ASSERT_EQ(shell.recorded.shown.size(), 1);
        EXPECT_EQ(shell.recorded.shown[0].text,
                  QStringLiteral("\"Show at most\" must be a whole number of items from 1 to 32735."));
        EXPECT_EQ(QApplication::focusWidget(), filter->countField());
        EXPECT_EQ(filter->countField()->text(), QLatin1String(c.typed));
        // A refresh meanwhile keeps the applied count.
        view.refresh();
        const monitor::LogFilters& applied = monitor::LogFilters::instance();
        // 5000 events and 2500 transactions are the defaults set at the top of the loop. Finding
        // them here shows that the refused text never reached the applied filter.
        EXPECT_EQ(c.kind == 1 ? applied.event.itemCount : applied.trans.itemCount,
                  c.kind == 1 ? QStringLiteral("5000") : QStringLiteral("2500"));
        // This test seeds and clears the event log but not the transactions, so the number of rows
        // is certain for kind 1 alone.
        if (c.kind == 1) {
            EXPECT_EQ(view.list()->topLevelItemCount(), 2);
        }
        // The cast to std::string makes this a comparison of text; between two char pointers it
        // would compare addresses.
        if (c.kind == 1 && c.typed == std::string("40000"))
            saveSnapshot(filter, snapshotName("frmEventFilter_count_refused"));
        filter->clickCancel();
    }
    // A count in the range is taken, written plainly, and applied.
    monitor::LogsView view(shell);
    view.setKind(1);
    view.refresh();
    monitor::EventFilterDialog* filter = view.eventFilterDialog();
    typeInto(filter->countField(), QStringLiteral("0001"));
    filter->clickOk();
    EXPECT_EQ(filter->countField()->text(), QStringLiteral("1"));
    EXPECT_EQ(monitor::LogFilters::instance().event.itemCount, QStringLiteral("1"));
    // Two entries are in the log, so a single row shows that the count reached the query and not
    // just the field.
    EXPECT_EQ(view.list()->topLevelItemCount(), 1);
}

// Lines that arrive while a log or a queue is shown come into view by
// themselves; the row the operator selected stays selected, and no new row
// is selected in its place.
TEST_P(MonitorWindowTest, NewLinesComeIntoViewByThemselves)
{
    exec("DELETE FROM EventLog");
    exec("DELETE FROM TransLog");
    addEvent("2026-01-01 08:00:00", 6, "Router", "first");
    addEvent("2026-01-02 08:00:00", 6, "Router", "second");
    const auto addTrans = [this](const char* to) {
        run("INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, Status, Type, "
            "Cost) VALUES ('2026-01-03 08:00:00', 'Ann', '6421', ?, 'O', 'Net A', 1, 0, '0.1')",
            {QString::fromLatin1(to)});
    };
    addTrans("6431");
    addTrans("6432");
    addItem("O", 0, 0, "6441");
    addItem("O", 0, 0, "6442");
    const struct Case {
        int kind;
        bool queue;
        int column; // the column that tells the rows apart
        // Adds a third row to the table without telling the view, as another program would.
        std::function<void()> arrive;
        // The text by which the new row is known once it shows up in the column above.
        const char* arrived;
    } cases[] = {
        {1, false, 3, [this] { addEvent("2026-01-03 08:00:00", 3, "Portway", "mail relayed"); }, "mail relayed"},
        {2, false, 3, [&] { addTrans("6433"); }, "6433"},
        {4, true, 3, [this] { addItem("O", 0, 0, "6443"); }, "6443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.queue ? "queue " : "log ") + std::to_string(c.kind));
        std::unique_ptr<monitor::MonitorListView> view;
        if (c.queue)
            view = std::make_unique<monitor::QueuesView>(shell);
        else
            view = std::make_unique<monitor::LogsView>(shell);
        // From here on the view has to find new rows by itself: after the first refresh() the test
        // does not call it again.
        view->setAutoRefreshInterval(100);
        view->resize(900, 300);
        view->show();
        view->setKind(c.kind);
        view->refresh();
        ASSERT_EQ(view->list()->topLevelItemCount(), 2);
        // The operator picks the second row with the pointer.
        QTreeWidgetItem* picked = view->list()->topLevelItem(1);
        // The text is kept because a refresh may replace the items of the list, after which the
        // pointer to the picked one must not be used.
        const QString pickedText = picked->text(c.column);
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                          view->list()->visualItemRect(picked).center());
        ASSERT_TRUE(picked->isSelected());
        c.arrive();
        const auto shows = [&] {
            for (int row = 0; row < view->list()->topLevelItemCount(); ++row)
                if (view->list()->topLevelItem(row)->text(c.column) == QLatin1String(c.arrived))
                    return true;
            return false;
        };
        ASSERT_TRUE(waitUntil(shows)) << "the new line never came into view";
        EXPECT_EQ(view->list()->topLevelItemCount(), 3);
        const QList<QTreeWidgetItem*> selected = view->list()->selectedItems();
        ASSERT_EQ(selected.size(), 1);
        // Going by text catches a view that merely restores the row number. In the event log
        // "first" is in row 1; the new line comes in on top and moves it to row 2, so selecting
        // row 1 again would pick "second".
        EXPECT_EQ(selected[0]->text(c.column), pickedText);
        EXPECT_EQ(view->list()->currentItem(), selected[0]);
        EXPECT_TRUE(shell.recorded.shown.isEmpty());
        if (c.kind == 1)
            saveSnapshot(view.get(), snapshotName("frmLogs_events_byitself"));
    }
}

// The list does not change beneath a filter being set or a dialog: the
// refresh waits until they are closed. A refresh that fails says so once
// and stops until the operator refreshes.
TEST_P(MonitorWindowTest, TheRefreshByItselfWaitsForTheOperatorAndStopsAfterAFailure)
{
    exec("DELETE FROM EventLog");
    addEvent("2026-01-01 08:00:00", 6, "Router", "first");
    monitor::LogsView view(shell);
    view.setAutoRefreshInterval(50);
    view.resize(900, 300);
    view.show();
    view.setKind(1);
    view.refresh();
    ASSERT_EQ(view.list()->topLevelItemCount(), 1);
    monitor::EventFilterDialog* filter = view.eventFilterDialog();
    // An open filter is enough to hold the refresh back, even though nothing in it has been
    // changed.
    filter->show();
    addEvent("2026-01-02 08:00:00", 6, "Router", "second");
    // Many intervals pass while the filter is open; a slow machine sees fewer.
    QTest::qWait(500);
    EXPECT_EQ(view.list()->topLevelItemCount(), 1) << "refreshed while the filter was being set";
    // The refresh is put off and not switched off; otherwise the new line would not turn up once
    // the filter is closed.
    EXPECT_TRUE(view.refreshesByItself());
    filter->clickCancel();
    ASSERT_TRUE(waitUntil([&] { return view.list()->topLevelItemCount() == 2; }));

    // Without the table the next refresh by itself has to fail, and the test need do no more than
    // wait for the message.
    exec("DROP TABLE EventLog");
    ASSERT_TRUE(waitUntil([&] { return !shell.recorded.shown.isEmpty(); }));
    EXPECT_EQ(shell.recorded.shown[0].title, QStringLiteral("An error has occurred"));
    EXPECT_FALSE(view.refreshesByItself()) << "a failing refresh would say so again every interval";
    QTest::qWait(300);
    // About six intervals of 50 have gone by since the failure. A view that kept trying would have
    // raised more boxes by now.
    EXPECT_EQ(shell.recorded.shown.size(), 1);
}

// TEST_P only defines a pattern. The tests run for the parameters supplied here, once for each of
// the two databases.
TESSEL_ON_BOTH_DATABASES(MonitorWindowTest);

} // namespace
} // namespace tessel::test
