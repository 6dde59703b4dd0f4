// The hourly housekeeping on seeded queues, on SQLite and PostgreSQL.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "platform/data/gatewaylock.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "router/housekeeping.h"
#include "loopclient.h"

#include <QDateTime>
#include <QDir>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Root() writes its values directly under this key, and SetUp adds the Services\Portway subkey
// below it. The doubled backslashes are C++ escapes for single separators.
const QString kHousekeepingRoot = QStringLiteral("Software\\Quillon\\TesselServer");

// Each test seeds dead or stale rows with plain SQL, runs the housekeeping against the same
// database, and then reads the queues back. Notices are themselves rows of GWQueue, so seeded
// items and results share that table and are told apart by Source and Direction.
class HousekeepingTest : public DatabaseTest {
protected:
    // Collects the message text of what the housekeeping logs. It keeps growing over several runs
    // in one test, so a test that checks for the absence of a line clears it before the run.
    QStringList log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so without this
        // check the settings below would be written for a fixture that was never set up.
        if (HasFatalFailure())
            return;
        Root(QStringLiteral("SysAdmin"), QStringLiteral("admin@tessel.domain"));
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, kHousekeepingRoot + QStringLiteral("\\Services\\Portway"),
                                         QStringLiteral("DomainName"), RegValueType::String,
                                         QStringLiteral("tessel.domain")),
                  0);
    }

    // An ASSERT needs a function that returns void, and a failure here ends this helper, not the
    // calling test.
    static void Root(const QString& name, const QString& value)
    {
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, kHousekeepingRoot, name, RegValueType::String, value), 0);
    }

    void Run()
    {
        // A new object for each run: what a second run in the same test finds comes from the
        // database and the settings, not from members left by the first.
        router::Housekeeping housekeeping([this](qint32, const QString&, const QString& m) { log << m; });
        housekeeping.ProcessDeadItems();
    }

    // Status 2 with 5 retries is what makes the row a dead item. Source is left unset, so
    // Notices() never picks up a seeded row. The values are pasted between single quotes, so a
    // text with an apostrophe would break the statement.
    void DeadGW(const QString& direction, const QString& from, const QString& to, const QString& subject,
                const QString& body)
    {
        exec(QStringLiteral("INSERT INTO GWQueue (Direction, FromAddress, ToAddress, Subject, Body, Status, Retries) "
                            "VALUES ('%1', '%2', '%3', '%4', '%5', 2, 5)")
                 .arg(direction, from, to, subject, body));
    }

    // Like DeadGW, but with a Source, which decides whom the bounce goes to, and a MessageID,
    // which ties the row to its TransLog entry. The values must hold no apostrophe here either.
    void DeadSMS(const QString& direction, const QString& source, const QString& from, const QString& to,
                 const QString& subject, const QString& body, const QString& messageId)
    {
        exec(QStringLiteral("INSERT INTO SMSQueue (Direction, Source, FromAddress, ToAddress, Subject, Body, MessageID, "
                            "Status, Retries) VALUES ('%1', '%2', '%3', '%4', '%5', '%6', '%7', 2, 5)")
                 .arg(direction, source, from, to, subject, body, messageId));
    }

    // Returns the first column of each row, in the order the query gives. A query that fails is
    // recorded as a test failure and yields an empty list.
    QStringList rows(const QString& sql)
    {
        QStringList out;
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // The notices written, as "To|Subject|Body".
    QStringList Notices()
    {
        QStringList out;
        // Direction O and the TesselServer source leave out the seeded items, and ordering by
        // GWQID gives the notices as they were written, so tests can address them by index.
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT ToAddress, Subject, Body, FromAddress FROM GWQueue "
                                          "WHERE Source = 'TesselServer' AND Direction = 'O' ORDER BY GWQID")));
        while (q.next()) {
            // Checked here, so that a test which reads its notices also verifies their sender.
            EXPECT_EQ(q.value(3).toString(), QStringLiteral("unattended@tessel.domain"));
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|') + q.value(2).toString();
        }
        return out;
    }
};

// The trailing space is part of the text and matters, since the bounce is compared as a whole.
const QString kFooter = QStringLiteral("\r\n\r\n---\r\nNote: Please do not reply to this message since it has been sent "
                                       "from an unattended mailbox. ");

TEST_P(HousekeepingTest, CountsGoToTheAdministratorAndTheItemsStay)
{
    // Two dead mails in one queue give a single notice with the count 2, and the one inbound SMS
    // gives a second notice. Nothing is sent to a@x.
    DeadGW(QStringLiteral("O"), QStringLiteral("a@x"), QStringLiteral("b@x"), QStringLiteral("s"), QStringLiteral("b"));
    DeadGW(QStringLiteral("O"), QStringLiteral("a@x"), QStringLiteral("c@x"), QStringLiteral("s"), QStringLiteral("b"));
    DeadSMS(QStringLiteral("I"), QStringLiteral("Modem"), QStringLiteral("+6421"), QStringLiteral("ann"),
            QString(), QStringLiteral("hi"), QStringLiteral("M1"));
    Run();
    const QStringList notices = Notices();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.at(0), QStringLiteral("admin@tessel.domain|Undeliverable messages|There are currently 2 dead "
                                            "item(s) in the Outbound Gateway queue.\r\n\r\n---\r\nNote: Please do not "
                                            "reply to this message since it has been sent from an unattended mailbox. "));
    EXPECT_TRUE(notices.at(1).contains(QStringLiteral("1 dead item(s) in the Inbound SMS queue.")));
    EXPECT_TRUE(log.contains(QStringLiteral("There are currently 2 dead item(s) in the Outbound Gateway queue.")));
    // An inbound dead SMS is only counted. Outbound ones are bounced and removed, as
    // DeadSMSAreBouncedRemovedAndLoggedFailed shows.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")).toInt(), 1);
}

TEST_P(HousekeepingTest, WithoutAnAdministratorOnlySendersAreTold)
{
    // Two ways to have nobody to tell: the empty value clears SysAdmin while DeadMsgNotify stays
    // 1, and "0" names an administrator but sets DeadMsgNotify to 0.
    for (const char* value : {"", "0"}) {
        Root(QStringLiteral("SysAdmin"), QString::fromLatin1(value).isEmpty() ? QString() : QStringLiteral("admin@x"));
        Root(QStringLiteral("DeadMsgNotify"), QString::fromLatin1(value).isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
        // The first pass leaves its notice and the outbound item behind. Without this the second
        // pass would find two notices instead of one.
        exec(QStringLiteral("DELETE FROM GWQueue"));
        DeadGW(QStringLiteral("O"), QStringLiteral("a@x"), QStringLiteral("b@x"), QStringLiteral("s"), QStringLiteral("b"));
        DeadGW(QStringLiteral("I"), QStringLiteral("sam@x"), QStringLiteral("021"), QString(), QStringLiteral("text"));
        log.clear();
        Run();
        const QStringList notices = Notices();
        ASSERT_EQ(notices.size(), 1) << value;
        EXPECT_TRUE(notices.at(0).startsWith(QStringLiteral("sam@x|Undeliverable SMS message|"))) << value;
        // The count is not even logged when no administrator is to be told, although the outbound
        // item is still dead.
        EXPECT_TRUE(log.filter(QStringLiteral("dead item(s)")).isEmpty()) << value;
    }
}

TEST_P(HousekeepingTest, DeadUserMailIsBouncedToItsSenderAndRemoved)
{
    DeadGW(QStringLiteral("I"), QStringLiteral("sam@x"), QStringLiteral("0215551234"), QStringLiteral("Hello"),
           QStringLiteral("Body text"));
    Run();
    // SetUp names an administrator, so the list is narrowed to what the sender received.
    const QStringList notices = Notices().filter(QStringLiteral("sam@x|"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0), QStringLiteral("sam@x|Undeliverable SMS message|Tessel:Server was unable to send the "
                                            "following message:\r\n\r\n---QUOTE---\r\nHello\r\nBody text\r\n--UNQUOTE--"
                                            "\r\n\r\nIntended recipient(s): 0215551234\r\n")
                                 + kFooter);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")).toInt(), 0);
}

TEST_P(HousekeepingTest, DeadSMSAreBouncedRemovedAndLoggedFailed)
{
    // Four items cover the cases. M1 has a body of which the notice quotes nothing, just the
    // subject; M2 has a marker that is cut out, so abc/smf:def is quoted as abcdef; M3 comes from
    // the system, so its notice goes to the unattended address and not to sys@x; M4 comes from
    // that address and gets no notice, or bounces could go round in a loop.
    DeadSMS(QStringLiteral("O"), QStringLiteral("Portway"), QStringLiteral("sam@x"), QStringLiteral("021"),
            QStringLiteral("Subj"), QStringLiteral("x/enc:raw/y"), QStringLiteral("M1"));
    DeadSMS(QStringLiteral("O"), QStringLiteral("Portway"), QStringLiteral("tom@x"), QStringLiteral("022"),
            QString(), QStringLiteral("abc/smf:def"), QStringLiteral("M2"));
    DeadSMS(QStringLiteral("O"), QStringLiteral("TesselServer"), QStringLiteral("sys@x"), QStringLiteral("023"),
            QString(), QStringLiteral("system"), QStringLiteral("M3"));
    DeadSMS(QStringLiteral("O"), QStringLiteral("Portway"), QStringLiteral("unattended@tessel.domain"),
            QStringLiteral("024"), QString(), QStringLiteral("loop"), QStringLiteral("M4"));
    // Starts at status 0, so that the change to 20 can be seen.
    exec(QStringLiteral("INSERT INTO TransLog (MessageID, ToAddress, Direction, Status) VALUES ('M1', '021', 'O', 0)"));
    Run();
    const QStringList notices = Notices();
    // Four dead items, three notices: M4 has none, and the administrator gets no count for
    // outbound SMS.
    ASSERT_EQ(notices.size(), 3);
    EXPECT_TRUE(notices.at(0).startsWith(QStringLiteral("sam@x|")));
    EXPECT_TRUE(notices.at(0).contains(QStringLiteral("---QUOTE---\r\nSubject: Subj\r\n--UNQUOTE--")));
    EXPECT_TRUE(notices.at(0).contains(QStringLiteral("Please note: This failed message was a part of a multiple")));
    EXPECT_TRUE(notices.at(1).contains(QStringLiteral("---QUOTE---\r\nabcdef\r\n--UNQUOTE--")));
    EXPECT_FALSE(notices.at(1).contains(QStringLiteral("Please note")));
    EXPECT_TRUE(notices.at(2).startsWith(QStringLiteral("unattended@tessel.domain|"))); // sent by the system itself
    // Every dead SMS goes, the one from the unattended address too; M1 is logged failed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Status FROM TransLog WHERE MessageID = 'M1'")).toInt(), 20);
}

// The joined messages wait for the rules and the notice for the mail
// gateway: both are woken rather than left to their polls.
TEST_P(HousekeepingTest, EveryStaleSegmentSetIsForced)
{
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    // Both must be listening before the run, or the wakes would have no one to reach.
    wake::Listener rulesHost(wake::Program::RulesHost);
    wake::Listener gateway(wake::Program::MailGateway);
    QString error;
    ASSERT_TRUE(rulesHost.listen(error) && gateway.listen(error)) << error.toStdString();
    QStringList woken;
    QObject::connect(&rulesHost, &wake::Listener::woken, [&] { woken << QStringLiteral("rules host"); });
    QObject::connect(&gateway, &wake::Listener::woken, [&] { woken << QStringLiteral("gateway"); });
    // Three separate sets, HASH0 to HASH2, each with only part 1 of 3. Received in 2020, they are
    // far beyond the age at which a set is forced.
    for (int set = 0; set < 3; ++set) {
        exec(QStringLiteral("INSERT INTO SMSQueue (Direction, Body, Status) VALUES ('I', 'part', 8)"));
        // Nothing else writes to the queue here, so the highest ID is the row just inserted. It
        // links the cached segment to its queue row.
        const int id = scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toInt();
        exec(QStringLiteral("INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentCount, SegmentNumber, DTReceived, "
                            "Direction, Body) VALUES (%1, 'HASH%2', 3, 1, '2020-01-01 10:00:00', 'I', 'part')")
                 .arg(id)
                 .arg(set));
    }
    Run();
    // Each set's part 1 now holds the message, and the cache is empty.
    EXPECT_EQ(rowCount(QStringLiteral("SMSSegmentCache")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Status = 0 AND Segment = 0")).toInt(), 3);
    const QStringList notices = Notices().filter(QStringLiteral("Stale SMS segments found"));
    ASSERT_EQ(notices.size(), 1);
    // One notice covers the three sets. The time it names is the reception at 10:00 plus twelve
    // hours, hence 22:00.
    EXPECT_TRUE(notices.at(0).contains(QStringLiteral("There are currently 3 stale SMS segment item(s) in the SMS Queue."
                                                      "\r\n\r\nTessel:Server will force segment re-assembly if the "
                                                      "required missing segments are not received by 2020-01-01 22:00:00.")));
    // The wakes arrive through the event loop, which has to turn for them. A timeout needs no
    // check of its own, since the comparison below then fails.
    SpinUntil([&] { return woken.size() == 2; }, 20000);
    // The two wakes may come in either order.
    woken.sort();
    EXPECT_EQ(woken, (QStringList{QStringLiteral("gateway"), QStringLiteral("rules host")}));
}

// A dead item whose notice could not be written stays for the next run: its
// sender would otherwise never hear of it. An item with nobody to tell goes.
TEST_P(HousekeepingTest, ADeadItemWhoseNoticeCannotBeWrittenStays)
{
    // With no administrator, the three notices counted at the end can only be those for senders.
    Root(QStringLiteral("SysAdmin"), QString());
    DeadGW(QStringLiteral("I"), QStringLiteral("sam@x"), QStringLiteral("021"), QString(), QStringLiteral("mail"));
    DeadSMS(QStringLiteral("O"), QStringLiteral("Portway"), QStringLiteral("tom@x"), QStringLiteral("022"), QString(),
            QStringLiteral("from tom"), QStringLiteral("M1"));
    DeadSMS(QStringLiteral("O"), QStringLiteral("TesselServer"), QStringLiteral("sys@x"), QStringLiteral("023"),
            QString(), QStringLiteral("system"), QStringLiteral("M2"));
    DeadSMS(QStringLiteral("O"), QStringLiteral("Portway"), QStringLiteral("unattended@tessel.domain"),
            QStringLiteral("024"), QString(), QStringLiteral("loop"), QStringLiteral("M3"));
    exec(QStringLiteral("INSERT INTO TransLog (MessageID, ToAddress, Direction, Status) VALUES ('M1', '022', 'O', 0)"));
    // Every new gateway item, and so every notice, is refused.
    if (isSQLite()) {
        // The trigger comes after the seeding, because it refuses any insert into GWQueue,
        // DeadGW's included.
        exec(QStringLiteral("CREATE TRIGGER refuse_notices BEFORE INSERT ON GWQueue BEGIN "
                            "SELECT RAISE(ABORT, 'no room'); END"));
    } else {
        // PostgreSQL triggers call a function, so that has to exist first.
        exec(QStringLiteral("CREATE FUNCTION refuse_notices() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                            "'no room'; END $$ LANGUAGE plpgsql"));
        exec(QStringLiteral("CREATE TRIGGER refuse_notices BEFORE INSERT ON GWQueue FOR EACH ROW "
                            "EXECUTE FUNCTION refuse_notices()"));
    }
    Run();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")).toInt(), 1);
    // M3 was sent from the unattended address, so no notice is due and nothing holds it back. M1
    // and M2 wait for theirs.
    EXPECT_EQ(rows(QStringLiteral("SELECT MessageID FROM SMSQueue ORDER BY SMSQID")),
              (QStringList{QStringLiteral("M1"), QStringLiteral("M2")}))
        << "only the item with nobody to tell goes";
    // The failure is not logged while the item stays, so the log and the queue agree until the
    // next run.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Status FROM TransLog WHERE MessageID = 'M1'")).toInt(), 0);

    exec(isSQLite() ? QStringLiteral("DROP TRIGGER refuse_notices")
                    : QStringLiteral("DROP TRIGGER refuse_notices ON GWQueue"));
    Run();
    // One each for the mail from sam@x, for M1 to tom@x and for the system's own M2.
    EXPECT_EQ(Notices().size(), 3) << "told at the next run";
    EXPECT_EQ(rowCount(QStringLiteral("SMSQueue")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")).toInt(), 0);
}

// Sets are announced after six hours and forced after twelve.
TEST_P(HousekeepingTest, AStaleSegmentSetIsForcedAfterTwelveHoursOnly)
{
    // Taken once, so the three ages are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* hash;
        // All three are older than six hours and so announced, but only 13 is beyond twelve. 11
        // lies just below the limit.
        int hours;
    } sets[] = {{"HASH7", 7}, {"HASH11", 11}, {"HASH13", 13}};
    for (const auto& set : sets) {
        exec(QStringLiteral("INSERT INTO SMSQueue (Direction, Body, Status) VALUES ('I', 'part', 8)"));
        const int id = scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toInt();
        exec(QStringLiteral("INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentCount, SegmentNumber, DTReceived, "
                            "Direction, Body) VALUES (%1, '%2', 3, 1, '%3', 'I', 'part')")
                 .arg(id)
                 .arg(QLatin1String(set.hash))
                 .arg(now.addSecs(-set.hours * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }
    Run();
    // The hashes sort as text, so HASH11 comes before HASH7.
    EXPECT_EQ(rows(QStringLiteral("SELECT SegmentHash FROM SMSSegmentCache ORDER BY SegmentHash")),
              (QStringList{QStringLiteral("HASH11"), QStringLiteral("HASH7")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Status = 0 AND Segment = 0")).toInt(), 1);
    const QStringList notices = Notices().filter(QStringLiteral("Stale SMS segments found"));
    ASSERT_EQ(notices.size(), 1);
    // The count is 3 although one set is forced in this same run: it covers the stale sets found,
    // not those left over.
    EXPECT_TRUE(notices.at(0).contains(QStringLiteral("There are currently 3 stale SMS segment item(s)")))
        << notices.at(0).toStdString();
}

TEST_P(HousekeepingTest, PurgeRemovesOldEventLogRowsOnlyWhenSwitchedOn)
{
    // Keeps one day of entries, which the row from 2020 has long passed.
    exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('Router', 'Purge_EventLog_Days', '1')"));
    exec(QStringLiteral("INSERT INTO EventLog (EventDT, EventType, Source, Event) VALUES ('2020-01-01 00:00:00', 3, 's', 'old')"));
    // One object serves both calls, so the test also shows that PurgeELI is read at each purge and
    // not kept from construction.
    router::Housekeeping housekeeping([this](qint32, const QString&, const QString& m) { log << m; });
    Root(QStringLiteral("PurgeELI"), QStringLiteral("0"));
    housekeeping.PurgeEventLog();
    EXPECT_EQ(rowCount(QStringLiteral("EventLog")), 1);
    Root(QStringLiteral("PurgeELI"), QStringLiteral("1"));
    housekeeping.PurgeEventLog();
    EXPECT_EQ(rowCount(QStringLiteral("EventLog")), 0);
}

// Installations that share the database: the one that holds the
// housekeeping's lock sends the notices and bounces the dead items; the
// others leave them, so that nothing is said twice.
TEST_P(HousekeepingTest, OnlyTheInstallationHoldingItsLockRuns)
{
    DeadGW(QStringLiteral("O"), QStringLiteral("a@x"), QStringLiteral("b@x"), QStringLiteral("s"), QStringLiteral("b"));
    DeadGW(QStringLiteral("I"), QStringLiteral("sam@x"), QStringLiteral("021"), QString(), QStringLiteral("text"));
    // Stands in for a second installation on the same database, under a name that can be
    // recognised in the log.
    GatewayLock other(GatewayLock::Service::Housekeeping, QString(), QStringLiteral("otherhost:/srv/tessel"));
    ASSERT_EQ(other.Hold(), GatewayLock::State::Held) << other.Why().toStdString();
    Run();
    EXPECT_TRUE(Notices().isEmpty());
    // Exactly the two seeded rows: neither was removed and no notice was added.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue")).toInt(), 2);
    // The log names the holder, so an administrator can see which installation does the work.
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("otherhost:/srv/tessel"))) << log.join(QLatin1Char('\n')).toStdString();

    // The lock has to be free before the next run, which then sends the count to the administrator
    // and the bounce to sam@x.
    other.Release();
    Run();
    EXPECT_EQ(Notices().size(), 2);
}

// TEST_P only defines the tests; this creates the instances that run them on each database.
TESSEL_ON_BOTH_DATABASES(HousekeepingTest);

} // namespace
} // namespace tessel::test
