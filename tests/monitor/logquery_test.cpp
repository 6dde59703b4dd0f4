// The log queries: every value bound, the filters narrowing on both
// databases, and the reset to defaults after a failure.
#include "common/data/dbfixture.h"
#include "manager/monitor/logquery.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using monitor::EventFilter;
using monitor::MonitorStore;
using monitor::TransFilter;

// Rows are written through the direct connection and read back through a MonitorStore, so the
// tests cover the path that the monitor's queries take. The set-up leaves seven events, one a day
// from 1 to 7 January, and the expected lists rest on those dates and types.
class LogQueryTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Clears whatever the base set-up or the database creation logged, so that the lists and
        // the final row count hold these rows alone.
        exec("DELETE FROM EventLog");
        const char* sources[] = {"Router", "O'Brien", "back\\slash", "100%", "Router"};
        // Event i falls on day i + 1 with type i: event 3 is on 4 January, has type 3 and the
        // source "100%".
        for (int i = 0; i < 5; ++i)
            addEvent(QStringLiteral("2026-01-0%1 10:00:00").arg(i + 1), i % 8, QString::fromUtf8(sources[i]),
                     QStringLiteral("event %1").arg(i));
        // Two decoys for the source filter. "100x" would be found if the percent sign in "100%"
        // worked as a wildcard, and the double backslash would be found if the filter doubled the
        // single one.
        addEvent("2026-01-06 10:00:00", 3, "100x", "a look-alike of 100%");
        addEvent("2026-01-07 10:00:00", 3, "back\\\\slash", "two backslashes");
    }
    // The ASSERT leaves this helper and not the calling test, so a failed insert is reported and
    // the test runs on.
    void addEvent(const QString& at, int type, const QString& source, const QString& text)
    {
        QSqlQuery q(direct());
        q.prepare("INSERT INTO EventLog (EventDT, EventType, Source, Event) VALUES (?, ?, ?, ?)");
        q.addBindValue(at);
        q.addBindValue(type);
        q.addBindValue(source);
        q.addBindValue(text);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Name, network and status are variants so that a test can pass an empty QVariant and store
    // NULL, which is a different case from an empty string.
    void addTrans(const QString& at, const QVariant& fromName, const QVariant& network, const QVariant& status)
    {
        QSqlQuery q(direct());
        q.prepare("INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, Status, "
                  "Type, Cost) VALUES (?, ?, '6421', '6422', 'I', ?, ?, 3, '0')");
        q.addBindValue(at);
        q.addBindValue(fromName);
        q.addBindValue(network);
        q.addBindValue(status);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // The filter is taken by value because the query may change it, and the caller's copy must
    // stay as it was set. A failed query gives "<failed>", so it cannot pass for an empty result.
    QStringList details(EventFilter filter)
    {
        MonitorStore store;
        QString error;
        const RecordSetPtr rs = monitor::runEventQuery(store, filter, error);
        EXPECT_TRUE(rs) << error.toStdString();
        return rs ? column(rs, "Details") : QStringList{QStringLiteral("<failed>")};
    }
};

TEST_P(LogQueryTest, DefaultsListNewestFirstWithTheTypeNames)
{
    MonitorStore store;
    EventFilter filter;
    QString error;
    const RecordSetPtr rs = monitor::runEventQuery(store, filter, error);
    ASSERT_TRUE(rs) << error.toStdString();
    EXPECT_EQ(column(rs, "Details").first(), QStringLiteral("two backslashes"));
    EXPECT_EQ(column(rs, "Details").last(), QStringLiteral("event 0"));
    // Reading a whole column can leave the cursor away from the first record, so it is put back
    // before single fields are read. That record is the 7 January one with type 3.
    rs->MoveFirst();
    EXPECT_EQ(text(rs, "Severity"), QStringLiteral("Error"));
    EXPECT_EQ(text(rs, "EventType"), QStringLiteral("3"));

    // With the order turned round, the count of 2 keeps the two oldest rows, which shows that the
    // sorting is done before the cut.
    filter.orderBy = QStringLiteral("ASC");
    filter.itemCount = QStringLiteral("2");
    EXPECT_EQ(details(filter), (QStringList{"event 0", "event 1"}));
}

TEST_P(LogQueryTest, SourceFilterMatchesExactlyWhateverTheCharacters)
{
    struct Case {
        const char* source;
        QStringList want;
    };
    // The last two sources exist in no row and must find nothing: a quote that closed the string
    // would return every row, and so would a percent sign read as a pattern. "Router" has two
    // rows, newest first.
    const Case cases[] = {
        {"O'Brien", {"event 1"}},
        {"back\\slash", {"event 2"}},
        {"100%", {"event 3"}},
        {"Router", {"event 4", "event 0"}},
        {"x' OR '1'='1", {}},
        {"%", {}},
    };
    for (const Case& c : cases) {
        EventFilter filter;
        filter.bySource = true;
        filter.source = QString::fromUtf8(c.source);
        EXPECT_EQ(details(filter), c.want) << c.source;
    }
}

TEST_P(LogQueryTest, SeveritiesAndRangeNarrowTheRows)
{
    EventFilter filter;
    // Starts from no type at all and adds type 3, so the three rows of that type remain, whatever
    // their source.
    filter.severities = 0;
    filter.setShowsType(3, true);
    EXPECT_EQ(details(filter), (QStringList{"two backslashes", "a look-alike of 100%", "event 3"}));

    // A fresh filter brings the other types back, so the range is tested by itself.
    filter = EventFilter{};
    filter.between = true;
    filter.startDate = "2026-01-02";
    filter.startTime = "10:00:00";
    filter.endDate = "2026-01-03";
    // Both ends of the range count: event 1 lies exactly on the start and event 2 exactly on the
    // end.
    filter.endTime = "10:00:00";
    EXPECT_EQ(details(filter), (QStringList{"event 2", "event 1"}));
}

TEST_P(LogQueryTest, FailureResetsTheFilterAndGivesNoRows)
{
    struct Case {
        const char* count;
        const char* order;
        const char* endDate;
    };
    // Each case has one bad field and is otherwise usable: a count that is no number, an order
    // with a statement added, and a date that does not exist. One bad field is enough to refuse
    // the whole query.
    const Case cases[] = {{"abc", "DESC", "2026-01-03"},
                          {"5000", "DESC; DROP TABLE EventLog", "2026-01-03"},
                          {"10", "ASC", "31/02/2026"}};
    for (const Case& c : cases) {
        MonitorStore store;
        EventFilter filter;
        filter.itemCount = c.count;
        filter.orderBy = c.order;
        filter.bySource = true;
        filter.source = "Router";
        filter.between = true;
        filter.startDate = filter.endDate = c.endDate;
        filter.startDate = "2026-01-01";
        filter.startTime = filter.endTime = "00:00:00";
        QString error;
        EXPECT_FALSE(monitor::runEventQuery(store, filter, error)) << c.count << c.order;
        EXPECT_FALSE(error.isEmpty());
        // The whole filter goes back to its defaults, not just the field at fault. In the third
        // case the valid "10" and "ASC" are also replaced by "5000" and "DESC".
        EXPECT_FALSE(filter.bySource);
        EXPECT_EQ(filter.itemCount, QStringLiteral("5000"));
        EXPECT_EQ(filter.orderBy, QStringLiteral("DESC"));
    }
    // All seven events are still there, so the text after DESC was not run as a statement.
    EXPECT_EQ(rowCount("EventLog"), 7);
}

TEST_P(LogQueryTest, TransactionFiltersBindNameNetworkAndStatus)
{
    addTrans("2026-02-01 09:00:00", "O'Hara", "Net A", 3);
    addTrans("2026-02-02 09:00:00", "100%", QVariant(), 4);
    addTrans("2026-02-03 09:00:00", "100%", "", QVariant());
    addTrans("2026-02-04 09:00:00", "Ann", "Net A", 3);
    // Returns the creation dates, which differ in every row and so identify the entries. The
    // filter is copied for each call, so a test can go on using its own.
    auto names = [this](TransFilter filter) {
        MonitorStore store;
        QString error;
        const RecordSetPtr rs = monitor::runTransQuery(store, filter, error);
        EXPECT_TRUE(rs) << error.toStdString();
        return rs ? column(rs, "DTCreated") : QStringList{};
    };
    // Cuts the day out of the date: "2026-02-01 09:00:00" has "01" at position 8.
    auto day = [](const QStringList& dates) {
        QStringList days;
        for (const QString& d : dates)
            days << d.mid(8, 2);
        return days;
    };

    TransFilter all;
    EXPECT_EQ(day(names(all)), (QStringList{"04", "03", "02", "01"}));

    // the entry without a status offers no choice
    MonitorStore store;
    const auto statuses = store.pickList("SMS_GetTransStatuses");
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[0].first, QStringLiteral("3"));
    EXPECT_EQ(statuses[1].first, QStringLiteral("4"));

    TransFilter byName;
    // filterBy turns the value filter on and byFromName picks the field it is compared with, so
    // both are needed.
    byName.filterBy = byName.byFromName = true;
    byName.filterValue = "O'Hara";
    EXPECT_EQ(day(names(byName)), QStringList{"01"});
    byName.filterValue = "x' OR '1'='1";
    EXPECT_TRUE(names(byName).isEmpty());

    // With the network filter on and no network chosen, the rows without one are found, whether
    // stored as NULL (day 2) or as an empty string (day 3).
    TransFilter noNetwork;
    noNetwork.byNetwork = true;
    EXPECT_EQ(day(names(noNetwork)), (QStringList{"03", "02"}));

    // Filters that are on together must all match: days 1 and 4 have both status 3 and "Net A".
    TransFilter status;
    status.byStatus = true;
    status.status = "3";
    status.byNetwork = true;
    status.network = "Net A";
    status.orderBy = "ASC";
    EXPECT_EQ(day(names(status)), (QStringList{"01", "04"}));

    TransFilter range;
    range.between = true;
    range.startDate = "2026-02-02";
    range.startTime = "00:00:00";
    range.endDate = "2026-02-03";
    // The end time is the last second of the day, so the 09:00 entry of day 3 is inside the range.
    range.endTime = "23:59:59";
    EXPECT_EQ(day(names(range)), (QStringList{"03", "02"}));
}

// A TEST_P body runs only for the parameters it is instantiated with; this line supplies the
// databases for the tests above.
TESSEL_ON_BOTH_DATABASES(LogQueryTest);

// Works on the built query alone, without a database. The procedure name is compared as a whole,
// so a value added to it would fail, and the loop then checks that the typed text travels
// unchanged as the Source parameter.
TEST(LogQueryBuild, NoFilterValueEverReachesTheStatementText)
{
    EventFilter filter;
    filter.bySource = true;
    filter.source = "x' OR '1'='1";
    monitor::LogQuery query;
    monitor::LogQueryError error;
    ASSERT_TRUE(monitor::buildEventQuery(filter, query, error));
    EXPECT_EQ(query.procedure, QStringLiteral("SMS_QueryEventLog"));
    bool bound = false;
    for (const SPParameter& p : query.params)
        bound = bound || (p.name == QLatin1String("Source") && p.value.toString() == filter.source);
    EXPECT_TRUE(bound);
}

TEST(LogFilterCount, TakesOnlyACountInItsRange)
{
    struct Case {
        const char* typed;
        const char* taken; // "" when refused
    };
    // The accepted range is 1 to 32735. Halves go to the even neighbour, so 12.5 becomes 12 while
    // 13.5 becomes 14, and leading zeros are dropped. A refused count comes back without a value
    // and compares equal to "".
    const Case cases[] = {{"40000", ""}, {"32736", ""},  {"0", ""},       {"-5", ""},     {"abc", ""},
                          {"", ""},      {"99999999999", ""}, {"12.5", "12"}, {"13.5", "14"}, {"0050", "50"},
                          {"1", "1"},    {"32735", "32735"}};
    for (const Case& c : cases)
        EXPECT_EQ(monitor::takenItemCount(QString::fromUtf8(c.typed)).value_or(QString()), QString::fromUtf8(c.taken))
            << c.typed;
}

} // namespace
} // namespace tessel::test
