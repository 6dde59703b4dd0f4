// The rules host over real queues: both roads in one pass, the program's
// --once, and the cases where it must leave users' mail alone.
#include "arbiter/arbiterservice.h"
#include "arbiter/arbitersettings.h"
#include "arbiter/instancelock.h"
#include "arbiter/rulehost.h"
#include "common/data/synccount.h"
#include "common/segments/reassembly.h"
#include "common/text/utils.h"
#include "manager/monitor/queueitem.h"
#include "pallor/contract/rulelibrary.h"
#include "platform/data/gatewaylock.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/service/instancelock.h"
#include "platform/service/serviceclient.h"
#include "platform/wake/wakeup.h"
#include "loopclient.h"
#include "rulefixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <thread>
#include <libpq-fe.h>
#include <atomic>
#include <QScopeGuard>

namespace tessel::test {
namespace {

class HostTest : public RuleTest {
protected:
    // Holds "source: message" for each line that a host made with the collecting callback logs. It
    // gathers over all passes of a test, so a check for one line also proves that later passes did
    // not repeat it.
    QStringList logLines;

    // The rules of plug-in 0 and the test's rule 8 (outbound, enabled), from
    // a plug-in folder of their own.
    void UseTestRule8(const QTemporaryDir& plugins)
    {
        // A failed ASSERT returns from this helper only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(plugins.isValid());
        // The libraries are linked, not copied, and by absolute path: a relative link would be
        // looked up from the temporary folder, not from the program's.
        for (const QString& library : {binDir() + QStringLiteral("/../lib/libpallor_0.so"),
                                       binDir() + QStringLiteral("/../tests/plugins/libpallor_8.so")})
            ASSERT_TRUE(QFile::link(QFileInfo(library).absoluteFilePath(),
                                    plugins.filePath(QFileInfo(library).fileName())))
                << library.toStdString();
        // The plug-in folder is set for the whole process, while this one is deleted with the
        // caller's QTemporaryDir. Callers therefore set the usual folder back when they are done.
        RuleLibrary::SetPluginDir(plugins.path());
        SetValue(QStringLiteral("\\Pallor\\BusObject_8\\Outbound"), QStringLiteral("Enabled"), QStringLiteral("1"));
    }

    void SetUp() override
    {
        synccount::install(); // before the connections open
        RuleTest::SetUp();
        // A fatal failure in the base SetUp returns only from there. Without this check the lines
        // below would go on with a fixture that is half made.
        if (HasFatalFailure())
            return;
        // Set anew for each test, so that a folder chosen by an earlier test in the same process
        // does not carry over.
        RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
        SetValue(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("2"));
        // With MOMessages at 0 a received SMS is refused, as SavedSettingsApplyAtTheNextPass
        // shows; the other tests need it at 1.
        SetInbound(QStringLiteral("MOMessages"), QStringLiteral("1"));
        AddSMSUser(QStringLiteral("Sam Mobile"), QStringLiteral("447700900001"), QStringLiteral("sam@corp.example"),
                   QStringLiteral("sam"));
        AddMailUser(QStringLiteral("Bob Desk"), QStringLiteral("bob@corp.example"));
        AddMailUser(QStringLiteral("Alice Desk"), QStringLiteral("alice@corp.example"));
    }

    // Makes a new host for each call, so nothing a host remembers passes from one call to the
    // next. Tests about what a host keeps between passes make their own RuleHost and call RunPass
    // on it repeatedly.
    RuleHost::PassResult Pass()
    {
        RuleHost host([this](qint32, const QString& source, const QString& message) {
            logLines.append(source + QStringLiteral(": ") + message);
        });
        return host.RunPass();
    }

    void ReceivedSms(const QString& from, const QString& body)
    {
        ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                       modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"), from, QString(),
                                       QString(), QString(), body, QStringLiteral("I"), QString(), QStringLiteral("0"),
                                       QStringLiteral("00")));
    }

    // Queues a mail at the gateway. Direction 'I' is a user's mail that waits for the rules; 'O'
    // is one already on its way out, which a pass must leave alone. The sender's display name is
    // Alice's whatever FROM says.
    void UsersMail(const QString& from, const QString& to, const QString& direction = QStringLiteral("I"))
    {
        QString id = modUtils::CreateGUIDString();
        QString content = QStringLiteral("Windows-1252");
        QString subject = QStringLiteral("Hi");
        QString body = QStringLiteral("Call me");
        ASSERT_TRUE(data->WriteGWItem(QStringLiteral("Mon, 14 Dec 2026 10:00:00 +0000"), QStringLiteral("127.0.0.1"),
                                      id, content, from, QStringLiteral("Alice Desk"), to, subject, body, direction));
    }

    // WHERE goes into the statement as it is, so callers quote their own values and pass "1 = 1"
    // to count a whole table. Both texts are put in by one arg() call, which does not search WHERE
    // for place markers; a pattern such as 'first%' comes through unchanged.
    qint64 Count(const QString& table, const QString& where)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
    }
};

// The SMS becomes a mail to Bob and Alice's mail becomes an SMS to Sam. The third item is queued
// as outgoing from the start and is there to be ignored.
TEST_P(HostTest, OnePassCarriesBothRoads)
{
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example Hello"));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    UsersMail(QStringLiteral("unattended@gw.example"), QStringLiteral("bob@corp.example"), QStringLiteral("O"));

    const RuleHost::PassResult result = Pass();
    EXPECT_EQ(result.inboundSeen, 1);
    EXPECT_EQ(result.inboundRemoved, 1);
    EXPECT_EQ(result.outboundSeen, 1) << "the system's own outgoing mail is not a user's mail";
    EXPECT_EQ(result.outboundRemoved, 1);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '447700900001'")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0);
    // Two mails to Bob: the one made from the SMS, and the outgoing one queued above, which must
    // still be there.
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND ToAddress = 'bob@corp.example'")), 2);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Status = 1 AND Direction = 'I'")), 1);
}

// A pass wakes the programs its kept writes give work, and only those: the
// transport for SMS, the mail gateway for mail.
TEST_P(HostTest, APassWakesOnlyTheProgramsItGaveWork)
{
    const struct {
        const char* name;
        bool sms;         // an SMS to a user's address: mail for the user
        bool mail;        // a user's mail to a mobile: an SMS
        bool mailRefused; // the gateway queue refuses new rows: nothing is kept
        bool transport;
        bool gateway;
    } cases[] = {
        {"an SMS for a user", true, false, false, false, true},
        {"a mail for a mobile", false, true, false, true, false},
        {"both", true, true, false, true, true},
        {"nothing kept", true, false, true, false, false},
    };
    // The cases share one database, so each has to end with both queues empty and with no refusal
    // left in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sms)
            ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example Hello"));
        if (c.mail)
            UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
        // Put in place only after the items are queued, since the SQLite trigger refuses every new
        // row of GWQueue, incoming ones too. On PostgreSQL, NOT VALID leaves the rows already
        // there unchecked while new rows must satisfy the constraint.
        if (c.mailRefused)
            exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoMail BEFORE INSERT ON GWQueue "
                                             "BEGIN SELECT RAISE(ABORT, 'full'); END")
                            : QStringLiteral("ALTER TABLE GWQueue ADD CONSTRAINT NoMail CHECK (Direction <> 'O') "
                                             "NOT VALID"));
        const RuleHost::PassResult result = Pass();
        if (c.mailRefused) {
            EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 1) << "the SMS stays";
            exec(isSQLite() ? QStringLiteral("DROP TRIGGER NoMail")
                            : QStringLiteral("ALTER TABLE GWQueue DROP CONSTRAINT NoMail"));
        }
        // In the last case the rules did write a mail, but it was undone with its item. Both flags
        // must then be false: a wake-up follows what was kept, not what was tried.
        EXPECT_EQ(result.wakeTransport, c.transport);
        EXPECT_EQ(result.wakeMailGateway, c.gateway);
        // Clears the results and, after the refused case, the SMS that stayed, so that the next
        // case's pass sees its own items only.
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        exec(QStringLiteral("DELETE FROM GWQueue"));
    }
}

// A rule that writes through a data access of its own may have given either
// program work: a pass it ran in wakes both.
TEST_P(HostTest, ARuleWhoseWritesTheHostCannotSeeWakesBoth)
{
    // Declared before the pass and alive to the end of the test, because the host loads the rule
    // libraries from this folder.
    QTemporaryDir plugins;
    ASSERT_NO_FATAL_FAILURE(UseTestRule8(plugins));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    const RuleHost::PassResult result = Pass();
    // Set back before the checks, so that the process no longer points at a folder that goes away
    // with this test.
    RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
    EXPECT_EQ(result.outboundRemoved, 1) << logLines.join(u'\n').toStdString();
    // The mail to Sam gives only the transport work, as the table of the test before shows. The
    // gateway flag is true here solely because rule 8 took part.
    EXPECT_TRUE(result.wakeTransport);
    EXPECT_TRUE(result.wakeMailGateway);
}

// A pass lost to a power cut leaves its items queued, to be passed again:
// it waits for no flush of its own, whether its writes went ahead or, after
// an item failed, each was answered in a run of the pass again.
TEST_P(HostTest, APassWaitsForNoFlush)
{
    if (!isSQLite())
        GTEST_SKIP() << "the flushes are counted below SQLite";
    // Each case queues its own items through a function, because the second also needs settings
    // and a trigger that must not be there during the first.
    const struct {
        const char* name;
        std::function<void()> queue;
        int removed;
    } cases[] = {
        {"every write holds",
         [&] { UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example")); }, 1},
        {"an item fails and the pass runs again",
         [&] {
             // With these settings an SMS that cannot be routed also causes a mail to the
             // administrator. The trigger refuses just that mail, so the SMS fails while Alice's
             // mail can still be carried.
             SetValue(QString(), QStringLiteral("SysAdmin"), QStringLiteral("admin@corp.example"));
             SetInbound(QStringLiteral("NonRouteToSA"), QStringLiteral("1"));
             SetInbound(QStringLiteral("NotifyNonRoute"), QStringLiteral("1"));
             exec(QStringLiteral("CREATE TRIGGER NoAdminMail BEFORE INSERT ON GWQueue WHEN NEW.ToAddress = "
                                 "'admin@corp.example' BEGIN SELECT RAISE(ABORT, 'full'); END"));
             ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("no address here"));
             UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.queue();
        // The queues are not cleared between the cases, so the count is taken relative to this:
        // the first case goes from 0 to 1 outgoing SMS, the second from 1 to 2.
        const qint64 queued = Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'"));
        // Read after the items are queued, so that flushes caused by the test's own writes are not
        // charged to the pass.
        const int before = synccount::logSyncs(home::databasePath());
        const RuleHost::PassResult result = Pass();
        // One removal in both cases: in the second, two items are queued but the SMS stays because
        // its notice fails.
        EXPECT_EQ(result.inboundRemoved + result.outboundRemoved, c.removed) << logLines.join(u'\n').toStdString();
        EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), queued + 1);
        EXPECT_EQ(synccount::logSyncs(home::databasePath()), before) << "the pass waited for the disk";
    }
}

// An empty SMS address book halts the SMS road and refuses users' mail with
// a notice; one that cannot be read deletes nothing.
TEST_P(HostTest, EmptyAddressBookRefusesMailAndAnUnreadableOneDeletesNothing)
{
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example Hello"));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    // UserType 1 is the kind of user that AddSMSUser makes. Disabling Sam leaves the address book
    // readable but without entries, which is one half of this test.
    exec(QStringLiteral("UPDATE Users SET AcctDisabled = 1 WHERE UserType = 1"));
    // The two roads react differently to an empty book: the SMS road stops and keeps its message,
    // while the mail road goes on, refusing Alice's mail and sending her an "Undeliverable:"
    // notice.
    RuleHost::PassResult result = Pass();
    EXPECT_TRUE(result.inboundStopped);
    EXPECT_FALSE(result.outboundStopped);
    EXPECT_EQ(result.outboundRemoved, 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND ToAddress = 'alice@corp.example' "
                                                              "AND Subject LIKE 'Undeliverable:%'")),
              1);
    EXPECT_TRUE(logLines.join(QLatin1Char('\n')).contains(QStringLiteral("The SMS address book is empty")));
    // The first mail was removed with its refusal, so a second is queued, and the notice is
    // deleted. The zero counts after the next pass then speak for that pass alone.
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    exec(QStringLiteral("DELETE FROM GWQueue WHERE Direction = 'O'"));

    // The users are enabled again before the table goes away, so that the second half fails for
    // one reason only: the book cannot be read.
    exec(QStringLiteral("UPDATE Users SET AcctDisabled = 0"));
    // Renaming makes the query itself fail instead of returning no rows. A host that took the
    // error for an empty book would refuse the mail and delete it.
    exec(QStringLiteral("ALTER TABLE Users RENAME TO UsersAway"));
    result = Pass();
    EXPECT_EQ(result.inboundRemoved + result.outboundRemoved, 0);
    // Each queue still holds its one item: the SMS from the start of the test and the second mail.
    for (const char* table : {"SMSQueue", "GWQueue"})
        EXPECT_EQ(Count(QString::fromLatin1(table), QStringLiteral("Direction = 'I'")), 1) << table;
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), 0);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("TransLog")), 0);
}

// A refusal consists of several writes: a log entry, a mail to the administrator, an SMS to the
// sender and the removal of the message. The test makes one of them fail and checks that the
// others do not survive without it.
TEST_P(HostTest, FailedNoticeUndoesTheRefusalSoItGoesOutOnce)
{
    SetValue(QString(), QStringLiteral("SysAdmin"), QStringLiteral("admin@corp.example"));
    SetInbound(QStringLiteral("NonRouteToSA"), QStringLiteral("1"));
    SetInbound(QStringLiteral("NotifyNonRoute"), QStringLiteral("1"));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("no address here"));
    // The gateway queue refuses new rows for a while: the administrator's
    // notice fails.
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoMail BEFORE INSERT ON GWQueue BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE GWQueue ADD CONSTRAINT NoMail CHECK (Direction <> 'O') NOT VALID"));
    // Two passes, so that anything the first left behind would show up doubled: the log must stay
    // empty and no SMS may be waiting for the sender, however often the refusal is tried.
    Pass();
    Pass();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("TransLog")), 0) << "the refusal's log entry was undone with it";
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), 0);

    exec(isSQLite() ? QStringLiteral("DROP TRIGGER NoMail") : QStringLiteral("ALTER TABLE GWQueue DROP CONSTRAINT NoMail"));
    // The first of these passes completes the refusal; the second must find nothing to do. Each
    // count of 1 below would be 2 if the message were refused again, and the earlier failed tries
    // would add to it if they had left traces.
    Pass();
    Pass();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'I' AND Status = 22")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("ToAddress = 'admin@corp.example'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), 1);
}

// The failing message stands between two good ones, so the test shows both that work done before
// the failure is kept and that the pass goes on after it.
TEST_P(HostTest, AFailingItemInThePassIsUndoneAloneAndTheOthersAreKept)
{
    SetValue(QString(), QStringLiteral("SysAdmin"), QStringLiteral("admin@corp.example"));
    SetInbound(QStringLiteral("NonRouteToSA"), QStringLiteral("1"));
    SetInbound(QStringLiteral("NotifyNonRoute"), QStringLiteral("1"));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
    // Refused: its log entry is written, then its notice to the
    // administrator fails.
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("no address here"));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("alice@corp.example third"));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    // Refuses only mail to the administrator. The mails for Bob and Alice go into the same table
    // and must still be accepted.
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoAdminMail BEFORE INSERT ON GWQueue "
                                     "WHEN NEW.ToAddress = 'admin@corp.example' BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE GWQueue ADD CONSTRAINT NoAdminMail "
                                     "CHECK (ToAddress <> 'admin@corp.example') NOT VALID"));

    const RuleHost::PassResult result = Pass();
    EXPECT_EQ(result.inboundSeen, 3);
    // Three messages are seen and two removed; the one that stays is checked by its text below, so
    // that a wrong one left behind would not pass.
    EXPECT_EQ(result.inboundRemoved, 2);
    EXPECT_EQ(result.outboundRemoved, 1) << "the other queue runs in the same pass";
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I' AND Body = 'no address here'")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Body LIKE 'first%'")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Body LIKE 'third%'")), 1);
    // One entry each for the first and the third message. The second wrote an entry with status 22
    // before its notice failed, and that one must be gone.
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'I' AND Status = 1")), 2);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Status = 22")), 0) << "the refusal was undone";
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '447700900001'")), 1)
        << "only the e-mail's SMS; the refusal's SMS to the sender was undone";
    // On PostgreSQL the pass's writes first went ahead, the notice's failure
    // came to light at the commit, and the pass ran again: what the first
    // run logged was dropped with it.
    EXPECT_EQ(logLines.filter(QStringLiteral("Unable to route incoming SMS message")).size(), 1)
        << logLines.join(u'\n').toStdString();
    EXPECT_EQ(logLines.filter(QStringLiteral("Unable to add Gateway item")).size(), 1);
}

// The e-mail's only recipient cannot be queued at first: the host undoes the
// item, the too-long notice to its sender with it. That notice is owed still
// when a later pass serves the recipient.
TEST_P(HostTest, ATooLongNoticeUndoneWithItsItemGoesOutWhenTheItemIsServed)
{
    // The body has 56 characters against a limit of 40, so the mail is cut short for the mobile
    // and its sender is owed a notice.
    SetOutbound(QStringLiteral("NotifyMsgTooLong"), QStringLiteral("1"));
    SetOutbound(QStringLiteral("MaxCharLimit"), QStringLiteral("40"));
    QString id = modUtils::CreateGUIDString();
    QString content = QStringLiteral("Windows-1252");
    QString subject = QStringLiteral("Hi");
    QString body = QStringLiteral("A text far longer than the forty characters allowed here");
    ASSERT_TRUE(data->WriteGWItem(QStringLiteral("Mon, 14 Dec 2026 10:00:00 +0000"), QStringLiteral("127.0.0.1"), id,
                                  content, QStringLiteral("alice@corp.example"), QStringLiteral("Alice Desk"),
                                  QStringLiteral("sam@gw.example"), subject, body, QStringLiteral("I")));
    // Refuses only the SMS to Sam. The notice to Alice is a row of GWQueue and could be written,
    // so if it is missing after the first pass, it was undone and not refused.
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoSam BEFORE INSERT ON SMSQueue "
                                     "WHEN NEW.ToAddress = '447700900001' BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE SMSQueue ADD CONSTRAINT NoSam CHECK (ToAddress <> '447700900001') "
                                     "NOT VALID"));
    const QString notices = QStringLiteral("Direction = 'O' AND Subject = 'Message too long'");
    // One host runs both passes on purpose. If it remembered the undone notice as already sent,
    // the second pass would leave it out and the last count would be 0.
    RuleHost host([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    host.RunPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), notices), 0) << "undone with the item";

    exec(isSQLite() ? QStringLiteral("DROP TRIGGER NoSam") : QStringLiteral("ALTER TABLE SMSQueue DROP CONSTRAINT NoSam"));
    // The recipient can be queued now: the mail leaves the queue, the SMS is made and the notice
    // goes out, all for the first time as far as the tables show.
    host.RunPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '447700900001'")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), notices), 1) << logLines.join(u'\n').toStdString();
}

// A long message whose part 1 is stored last: the join must leave the whole
// message ahead of its processed-part markers, which follow its log entry, so
// that no marker is worked first and refused.
TEST_P(HostTest, ALongMessageWhosePartOneArrivesLastIsNeverRefused)
{
    const QStringList texts{QStringLiteral("bob@corp.example Hello Bob, "), QStringLiteral("lunch at "),
                            QStringLiteral("noon?")};
    // Both orders end with part 1 and differ in which of the others is stored first, since the
    // rows' places in the queue follow the order of storing.
    const QList<QList<int>> orders{{3, 2, 1}, {2, 3, 1}};
    for (qsizetype round = 0; round < orders.size(); ++round) {
        // A reference of its own for each round, 40 and then 41, gives a different hash. With the
        // same one, parts of the second message could be taken for parts of the first.
        const QString ref = QString::number(40 + round);
        const QString hash = segments::SegmentHashFor(QStringLiteral("447700900001"), ref, QStringLiteral("3"), 1);
        for (int number : orders[round]) {
            ASSERT_TRUE(data->StoreInboundSMSSegment(
                QStringLiteral("2026-12-14 10:00:0%1").arg(number), QStringLiteral("Modem 1"),
                modUtils::CreateGUIDString(), QStringLiteral("7-bit GSM"), QStringLiteral("Windows-1252"),
                QStringLiteral("447700900001"), QString(), hash, ref, QStringLiteral("3"), QString::number(number),
                texts[number - 1], QStringLiteral("1"), QStringLiteral("8")));
            // Tried after each part, as parts come in one at a time. Three parts are expected, so
            // the set is complete only at the third call of a round.
            segments::ReassembleSegments(*data, hash, 3, false);
        }
        Pass();
        SCOPED_TRACE(round);
        EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0);
        EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND ToAddress = 'bob@corp.example' "
                                                                  "AND Body LIKE 'Hello Bob, lunch at noon?%'")),
                  round + 1);
        // Nothing is cleared between the rounds, so the counts add up: each three-part message
        // leaves three entries with status 1, which makes 3 after the first round and 6 after the
        // second.
        EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'I' AND Status = 1")), 3 * (round + 1));
        EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Status <> 1")), 0)
            << logLines.join(QLatin1Char('\n')).toStdString();
    }
}

// A pass that takes a full page says more may wait, so that the service runs
// the next pass at once; a page short of full says nothing waits.
TEST_P(HostTest, OnlyAFullPageSaysMoreItemsWait)
{
    // The "<=" queues one message more than a page holds. With a page of 100, for instance, 101
    // would wait, 100 would be taken and one would stay for the next pass.
    for (int i = 0; i <= RuleHost::kItemsPerPass; ++i)
        ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example item %1").arg(i));
    RuleHost::PassResult result = Pass();
    EXPECT_EQ(result.inboundSeen, RuleHost::kItemsPerPass);
    EXPECT_EQ(result.inboundRemoved, RuleHost::kItemsPerPass);
    EXPECT_TRUE(result.moreWaiting);

    // With the one left over this makes a page less one: for a page of 100, 98 new ones and 1 old
    // one are 99. It is the largest number that must not report more items waiting.
    for (int i = 0; i < RuleHost::kItemsPerPass - 2; ++i)
        ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example more %1").arg(i));
    result = Pass();
    EXPECT_EQ(result.inboundSeen, RuleHost::kItemsPerPass - 1);
    EXPECT_FALSE(result.moreWaiting);
}

TEST_P(HostTest, SavedSettingsApplyAtTheNextPass)
{
    SetInbound(QStringLiteral("MOMessages"), QStringLiteral("0"));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
    // The same host runs both passes, so the second shows that it does not hold on to the setting
    // it read for the first.
    RuleHost host([](qint32, const QString&, const QString&) {});
    host.RunPass();
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Status = 22")), 1);

    SetInbound(QStringLiteral("MOMessages"), QStringLiteral("1"));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example second"));
    host.RunPass();
    // Only the second SMS reached Bob. The first was refused with status 22 and is not brought
    // back by the later setting.
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("ToAddress = 'bob@corp.example'")), 1);
}

// The rules keep their settings while the settings file stays as it was: a
// save shows at the next pass also when the file has settled since (a file
// changed within the last second is always read again).
TEST_P(HostTest, ASettingSavedWellBeforeTheNextPassApplies)
{
    // A little more than the one second within which a changed file is always read again. After
    // it, the host may rely on the settings it has kept.
    const auto settle = [] { QThread::msleep(1100); };
    SetInbound(QStringLiteral("MOMessages"), QStringLiteral("0"));
    settle();
    RuleHost host([](qint32, const QString&, const QString&) {});
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
    host.RunPass();
    // This pass finds the file unchanged, so it can work with kept settings. The second refusal
    // proves that they are still the right ones.
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example second"));
    host.RunPass();
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Status = 22")), 2);

    SetInbound(QStringLiteral("MOMessages"), QStringLiteral("1"));
    // Without this wait the change would be noticed merely because the file is recent. Now the
    // host has to see that the file differs from the one it read.
    settle();
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example third"));
    host.RunPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("ToAddress = 'bob@corp.example'")), 1);
}

TEST_P(HostTest, ProgramRunsOnePassAndLogsTheRulesExceptions)
{
    // This number belongs to no user, so the rules refuse the message and log the exception that
    // is looked for below.
    ReceivedSms(QStringLiteral("447700900999"), QStringLiteral("bob@corp.example Hello"));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    QProcess program;
    program.start(binDir() + QStringLiteral("/tessel-arbiter"), {QStringLiteral("--once")});
    // The program ends by itself after one pass. The generous limit only keeps a hung one from
    // blocking the tests, and neither the tables nor the log are read before it has ended.
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("SMSQueue")), 1) << "the refused SMS is gone, the mail's SMS is queued";
    QFile log(home::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Pallor0: (SMS-2-Email)")));
    // Compared letter for letter with the message in the log, so the two texts can only be changed
    // together.
    EXPECT_TRUE(text.contains(QStringLiteral("SMS recieved from unauthorised user. Origin address is: 447700900999")));
}

// A second host is refused and names the process that runs.
TEST_P(HostTest, ASecondHostNamesTheProcessThatRuns)
{
    // The test itself plays the running host. It holds the lock while the program starts, which is
    // why the process number expected in the log is the test's own.
    const service::InstanceLock held = service::LockInstance(kArbiterLockName, 0);
    ASSERT_TRUE(held.lock) << held.why.toStdString();
    QProcess program;
    program.start(binDir() + QStringLiteral("/tessel-arbiter"), {QStringLiteral("--foreground")});
    ASSERT_TRUE(program.waitForFinished(60000));
    // Exit code 2 tells a refused start from the normal end with 0 that a --once run gives.
    EXPECT_EQ(program.exitCode(), 2);
    QFile log(home::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("A previous instance of the Arbiter is running (process %1)")
                                  .arg(QCoreApplication::applicationPid())))
        << text.toStdString();
}

TEST_P(HostTest, SupervisedServicePollsUntilStopped)
{
    // The setting is in seconds and may be a fraction: 0.2 becomes the 200 ms that
    // QueryServiceInfo reports below.
    SetValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("0.2"));
    auto client = service::ServiceClient::Create(QString::fromLatin1(rpc::classes::Arbiter), 15000);
    ASSERT_TRUE(client);
    QStringList events;
    QObject::connect(client.get(), &service::ServiceClient::EventLog,
                     [&](QString, int, QString source, QString message) { events.append(source + QStringLiteral(": ") + message); });
    client->SetLoggingMode(2);
    EXPECT_EQ(client->ServiceName(), QStringLiteral("Arbiter"));
    ASSERT_TRUE(client->StartService());
    EXPECT_TRUE(client->IsRunning());

    // Queued only after the service runs, so the message has to be found by a later poll.
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example while running"));
    QElapsedTimer waited;
    waited.start();
    // Waits on the queue itself and not for a fixed time. The event loop is turned meanwhile, so
    // that the client's signals are delivered; after 20 seconds the checks below report the
    // failure.
    while (Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")) != 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("ToAddress = 'bob@corp.example'")), 1);
    EXPECT_TRUE(client->QueryServiceInfo().startsWith(QStringLiteral("Arbiter: polling every 200 ms")));
    EXPECT_TRUE(client->StopService());
    EXPECT_FALSE(client->IsRunning());
    // Lets events that are still waiting be delivered before the collected log lines are examined.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.join(QLatin1Char('\n')).contains(QStringLiteral("Rules host service started")));
}

// At the longest poll the settings allow, a wake-up brings the pass forward;
// a flood of them while the host is busy makes one more pass, and the pass
// that made mail wakes the mail gateway, not the transport service.
TEST_P(HostTest, AWakeUpBringsThePassForwardAndAFloodMakesOnePass)
{
    // With a minute between polls, and waits here of 20 seconds at most, the later passes that the
    // test waits for must come from wake-ups and not from the timer.
    SetValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("60"));
    // The folder has to exist before anything listens, as the listeners and the service use it to
    // find one another.
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    wake::Listener transport(wake::Program::Transport);
    wake::Listener gateway(wake::Program::MailGateway);
    QString error;
    ASSERT_TRUE(transport.listen(error) && gateway.listen(error)) << error.toStdString();
    // Passes and wake-ups go into one list, so the test can check not only that they happened but
    // in which order.
    QStringList order;
    QObject::connect(&transport, &wake::Listener::woken, [&] { order << QStringLiteral("transport woken"); });
    QObject::connect(&gateway, &wake::Listener::woken, [&] { order << QStringLiteral("gateway woken"); });

    ArbiterService service([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    int passes = 0;
    QObject::connect(&service, &ArbiterService::PassDone, [&](const RuleHost::PassResult& result) {
        ++passes;
        order << QStringLiteral("pass removed %1").arg(result.inboundRemoved + result.outboundRemoved);
    });
    // Turns the event loop until DONE holds or 20 seconds are over. It asks once more at the end,
    // so a condition met in the last turn still counts.
    const auto spinUntil = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    service.Start();
    ASSERT_TRUE(spinUntil([&] { return passes == 1; })) << "the pass at the start";
    // Gives a wake-up sent by the first pass the chance to arrive. Without this, the claim that
    // nobody was woken would hold only because nobody had looked.
    runQueuedEvents();
    EXPECT_EQ(order, QStringList{QStringLiteral("pass removed 0")}) << "an empty pass wakes nobody";

    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example woken"));
    // All twenty are sent before the event loop turns again, so the service, which lives in this
    // thread, finds them together.
    for (int i = 0; i < 20; ++i)
        wake::notify(wake::Program::RulesHost);
    ASSERT_TRUE(spinUntil([&] { return Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")) == 0; }))
        << logLines.join(u'\n').toStdString();
    // Further passes caused by the flood would run here, before they are counted.
    runQueuedEvents();
    EXPECT_EQ(passes, 2) << "the notices that came together made one pass";
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("ToAddress = 'bob@corp.example'")), 1);
    // The three entries are the empty pass at the start, the pass that removed the SMS, and the
    // gateway's wake-up, which follows that pass in the list. The size is asserted first because
    // order[1] is read next.
    ASSERT_EQ(order.size(), 3) << order.join(u',').toStdString();
    EXPECT_EQ(order[1], QStringLiteral("pass removed 1"));
    EXPECT_FALSE(order.mid(2).contains(QStringLiteral("transport woken"))) << "no SMS was made";
    EXPECT_TRUE(order.mid(2).contains(QStringLiteral("gateway woken")));

    // A lone wake-up that finds the host idle has its pass at the next
    // turns of the event loop, not after a wait for others to join it.
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example alone"));
    wake::notify(wake::Program::RulesHost);
    // These turns do not wait for new events, so a host that started a timer to collect more
    // wake-ups would not have run its pass by the end of the loop.
    for (int turn = 0; turn < 5 && passes < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(passes, 3) << "the lone message's pass";

    // Wake-ups that keep coming do not put the pass off: it runs while they
    // still come.
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example again"));
    bool passedDuringStream = false;
    QElapsedTimer stream;
    stream.start();
    // Sends a wake-up every few milliseconds for up to three seconds. A host that began a new
    // delay at each one would never get to its pass while the stream lasts.
    while (stream.elapsed() < 3000) {
        wake::notify(wake::Program::RulesHost);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
        // The fourth pass, after those of the start, the flood and the lone message. It is looked
        // for inside the loop, so a pass that came only after the stream would not count.
        if (passes >= 4) {
            passedDuringStream = true;
            break;
        }
    }
    EXPECT_TRUE(passedDuringStream) << logLines.join(u'\n').toStdString();

    service.Stop();
    // The return value tells whether somebody took the notice; after Stop nobody listens.
    EXPECT_FALSE(wake::notify(wake::Program::RulesHost)) << "a stopped host takes no wake-ups";
}

// Another installation's rules host on the same database holds the lock:
// this one runs no pass, says who holds it once, and takes over once it is
// gone; each item is handled once.
TEST_P(HostTest, AnotherInstallationsRulesHostKeepsThisOneStandingByUntilItIsGone)
{
    // Tries for the lock come every 20 ms, so a short wait already covers several of them. It is
    // set before the service is made, so that the service starts with it.
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    SetValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("0.2"));
    // Stands for the other installation: a second holder of the same lock under another name. It
    // is a pointer so that the test can let go of the lock at a chosen moment with reset().
    auto other =
        std::make_unique<GatewayLock>(GatewayLock::Service::RulesHost, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other->Hold(), GatewayLock::State::Held);
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example while standing by"));

    ArbiterService service([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    int passes = 0;
    QObject::connect(&service, &ArbiterService::PassDone, [&passes] { ++passes; });
    service.Start();
    // Some tries of the standby.
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(service.StandingBy());
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 1);
    // Several tries have failed by now, yet the waiting is reported once. The line names the
    // holder, which tells an administrator where to look.
    const QStringList waits =
        logLines.filter(QStringLiteral("A previous instance of the Arbiter has been detected. Please wait..."));
    ASSERT_EQ(waits.size(), 1) << logLines.join(u'\n').toStdString();
    EXPECT_TRUE(waits.first().contains(QStringLiteral("(gw-a:/srv/a)"))) << waits.first().toStdString();

    // Ends the other host. From here on nothing but the standby's own tries can bring this one to
    // work.
    other.reset();
    QElapsedTimer waited;
    waited.start();
    while (Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")) != 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(service.StandingBy());
    // One mail only: the message waited in the queue during the standby and was carried a single
    // time after it.
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("ToAddress = 'bob@corp.example'")), 1);
    service.Stop();
}

// Parts that the queue monitor lets out of the segment cache, or joins, wait
// for the rules as received SMS do: the host takes them at once rather than
// at its next poll, a minute later.
TEST_P(HostTest, PartsTheQueueMonitorReleasesOrJoinsWakeTheHost)
{
    // The next poll is a minute away, so the passes after the first must be caused by the queue
    // monitor's own wake-ups.
    SetValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("60"));
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    ArbiterService service([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    int passes = 0;
    QObject::connect(&service, &ArbiterService::PassDone, [&passes] { ++passes; });
    service.Start();
    ASSERT_TRUE(SpinUntil([&] { return passes == 1; }, 20000)) << "the pass at the start";

    // Puts one part of a long message into the database as if it had been received: a queue row
    // with status 8, and a row in the segment cache that points at it.
    const auto cachePart = [this](const char* hash, int number) {
        exec(QStringLiteral("INSERT INTO SMSQueue (Created, DTReceived, MessageID, FromAddress, ToAddress, Body, "
                            "Direction, Status, Retries) VALUES ('2026-12-14 10:00:00', '2026-12-14 10:00:00', "
                            "'M', '447700900001', '', 'bob@corp.example part', 'I', 8, 0)"));
        // The newest row is the one just inserted, because nothing else adds to the queue at this
        // time.
        const QString key = scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toString();
        exec(QStringLiteral("INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount, "
                            "SegmentNumber, DTReceived, FromAddress, ToAddress, Body, Direction) VALUES (%1, '%2', 7, "
                            "3, %3, '2026-12-14 10:00:00', '447700900001', '', 'bob@corp.example part %3', 'I')")
                 .arg(key, QLatin1String(hash))
                 .arg(number));
    };
    // Both sets are incomplete, H1 without part 1 and H2 without part 3. Neither is ready by
    // itself, so the four rows stay until the monitor acts on them.
    cachePart("H1", 2);
    cachePart("H1", 3);
    cachePart("H2", 1);
    cachePart("H2", 2);
    const auto received = [this] { return Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")); };

    // Releasing H1 frees its two parts, and the four received rows go down to 2. Those of H2 must
    // still be there, which is why the wait is for exactly 2.
    ASSERT_EQ(monitor::releaseAllSegments(*data, nullptr, QStringLiteral("H1")), 2);
    EXPECT_TRUE(SpinUntil([&] { return received() == 2; }, 20000)) << "the released parts were taken";
    ASSERT_TRUE(monitor::reassembleSet(*data, QStringLiteral("H2"), 3));
    EXPECT_TRUE(SpinUntil([&] { return received() == 0; }, 20000)) << "the joined message was taken";
    // One pass at the start, one for the release and one for the join. A higher number would mean
    // that a single action had woken the host more than once.
    EXPECT_EQ(passes, 3) << logLines.join(u'\n').toStdString();
    service.Stop();
}

// The rules read the prefix table once a pass, and afresh at the next: a
// prefix saved between two passes names the network of the next one's SMS.
TEST_P(HostTest, APrefixSavedBetweenPassesAppliesAtTheNextPass)
{
    RuleHost host([](qint32, const QString&, const QString&) {});
    // Two messages in one pass, both logged with an unknown network, since no prefix fits the
    // number yet.
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example second"));
    EXPECT_EQ(host.RunPass().inboundRemoved, 2);
    // Takes a network that the database already has, so the test does not depend on a certain
    // number or name being there.
    const QString id = scalar(QStringLiteral("SELECT MIN(NetworkID) FROM Networks WHERE NetworkID > 2")).toString();
    const QString network = scalar(QStringLiteral("SELECT NetworkName FROM Networks WHERE NetworkID = ") + id).toString();
    ASSERT_FALSE(network.isEmpty());
    // 4477 is the beginning of Sam's number 447700900001, so the third message matches it.
    ASSERT_TRUE(data->WritePrefix(QStringLiteral("0"), QStringLiteral("4477"), id, QStringLiteral("0")));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example third"));
    EXPECT_EQ(host.RunPass().inboundRemoved, 1);
    // The two earlier entries keep the network they were logged with. A saved prefix acts on new
    // messages and does not rewrite the log.
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'I' AND Network = 'Unknown Network'")), 2);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'I' AND Network = '%1'").arg(network)), 1);
}

// Without the user cache (the default) one host sees each change of the
// users, groups and memberships at its next pass.
TEST_P(HostTest, AUserChangedBetweenPassesAppliesAtTheNextPass)
{
    // The list of users needs one who can be disabled without touching Sam, and the group starts
    // with Sam as its only member.
    AddSMSUser(QStringLiteral("Kim Mobile"), QStringLiteral("447700900002"), QStringLiteral("kim@corp.example"),
               QStringLiteral("kim"));
    exec(QStringLiteral("INSERT INTO Groups (GroupID, GroupName, Alias, AllowBroadcast, GroupType) "
                        "VALUES ('G1', 'Team', 'team', 1, 1)"));
    exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) SELECT UserID, 'G1' FROM Users WHERE Alias = 'sam'"));
    // The numbers each mail reaches before the change and after it.
    const struct {
        const char* change;
        QString recipient;
        QString sql;
        // An empty list means that the mail must reach no number. It is still taken from the queue
        // then, as the check of outboundRemoved demands.
        QStringList before;
        QStringList after;
    } cases[] = {
        {"a number edited", QStringLiteral("sam@gw.example"),
         QStringLiteral("UPDATE Users SET Mobile = '447700900009' WHERE Alias = 'sam'"),
         {QStringLiteral("447700900001")}, {QStringLiteral("447700900009")}},
        {"a user added", QStringLiteral("lee@gw.example"),
         QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Alias, Email, Mobile, UserType) "
                        "VALUES ('U9', 'Lee', 'Lee', 'lee', 'lee@corp.example', '447700900007', 1)"),
         {}, {QStringLiteral("447700900007")}},
        {"a user disabled", QStringLiteral("kim@gw.example"),
         QStringLiteral("UPDATE Users SET AcctDisabled = 1 WHERE Alias = 'kim'"), {QStringLiteral("447700900002")},
         {}},
        {"a member joined", QStringLiteral("team@gw.example"),
         QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) SELECT UserID, 'G1' FROM Users WHERE Alias = 'lee'"),
         {QStringLiteral("447700900009")}, {QStringLiteral("447700900009"), QStringLiteral("447700900007")}},
    };
    // One host serves all the cases in turn, and they build on one another: the last expects Sam's
    // number from the first, and as the new member the Lee that the second added.
    RuleHost host([](qint32, const QString&, const QString&) {});
    for (const auto& item : cases) {
        SCOPED_TRACE(item.change);
        // Both lists together, so that each round also looks for the numbers that must not appear.
        // After Sam's edit, 447700900001 has to count 0 and 447700900009 has to count 1.
        const QStringList numbers = item.before + item.after;
        const auto mailReaches = [&](const QStringList& expected, const char* when) {
            // Clears the SMS of the round before, so the counts belong to this mail alone.
            exec(QStringLiteral("DELETE FROM SMSQueue"));
            UsersMail(QStringLiteral("alice@corp.example"), item.recipient);
            EXPECT_EQ(host.RunPass().outboundRemoved, 1) << when;
            for (const QString& number : numbers)
                EXPECT_EQ(Count(QStringLiteral("SMSQueue"),
                                QStringLiteral("Direction = 'O' AND ToAddress = '%1'").arg(number)),
                          expected.contains(number) ? 1 : 0)
                    << number.toStdString() << " " << when;
        };
        // This pass also makes the host read the users in their old state. Without it there would
        // be nothing out of date for the pass after the change to fall back on.
        mailReaches(item.before, "before the change");
        exec(item.sql);
        mailReaches(item.after, "after the change");
    }
}

// A database without the counts of changes (not updated yet) is served as
// before, reading the tables at every pass; the host says so once.
TEST_P(HostTest, WithoutTheCountsOfChangesTheTablesAreReadAtEveryPass)
{
    if (isSQLite()) {
        // Six tables with three events each make eighteen triggers, named in the manner of
        // TR_Users_InsertCounted.
        for (const char* table : {"Users", "Groups", "UsersGroups", "Networks", "Prefixes", "Costs"})
            for (const char* event : {"Insert", "Update", "Delete"})
                exec(QStringLiteral("DROP TRIGGER TR_%1_%2Counted").arg(QLatin1String(table), QLatin1String(event)));
    } else {
        // CASCADE takes along the triggers that call the function, so they need not be named one
        // by one as for SQLite.
        exec(QStringLiteral("DROP FUNCTION CountChange() CASCADE"));
    }
    // Comes after the triggers. One that was left and still wrote to this table would make the
    // changes of Users below fail.
    exec(QStringLiteral("DROP TABLE ChangeCounts"));
    RuleHost host([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    // The first number is the one Sam has already; the second is new. A host that kept the users
    // of its first pass would send the second SMS to the old number.
    for (const char* mobile : {"447700900001", "447700900009"}) {
        SCOPED_TRACE(mobile);
        exec(QStringLiteral("UPDATE Users SET Mobile = '%1' WHERE Alias = 'sam'").arg(QLatin1String(mobile)));
        UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
        EXPECT_EQ(host.RunPass().outboundRemoved, 1) << logLines.join(u'\n').toStdString();
        EXPECT_EQ(Count(QStringLiteral("SMSQueue"),
                        QStringLiteral("Direction = 'O' AND ToAddress = '%1'").arg(QLatin1String(mobile))),
                  1);
    }
    // Two passes by one host, one line: the missing counts are reported when first found and not
    // at each pass.
    EXPECT_EQ(logLines.filter(QStringLiteral("counts of the changes")).size(), 1) << logLines.join(u'\n').toStdString();
}

// The host's own settings, read at every pass, follow each saved change.
TEST_P(HostTest, TheHostsSettingsFollowEachSavedChange)
{
    const QString key = QStringLiteral("\\Services\\Arbiter");
    SetValue(key, QStringLiteral("PollingInt"), QStringLiteral("3"));
    EXPECT_EQ(ArbiterSettings::Read().PollingMs, 3000);
    // Read twice without a change between, so that an answer kept from the first read is checked
    // as well as a fresh one.
    EXPECT_EQ(ArbiterSettings::Read().PollingMs, 3000);
    EXPECT_FALSE(ArbiterSettings::Read().InboundRules.contains(7));
    SetValue(key, QStringLiteral("PollingInt"), QStringLiteral("4"));
    EXPECT_EQ(ArbiterSettings::Read().PollingMs, 4000);
    // Rule 7 was absent from the list above and appears once it is enabled, so the list of rules
    // follows the file as the plain values do.
    SetValue(QStringLiteral("\\Pallor\\BusObject_7\\Inbound"), QStringLiteral("Enabled"), QStringLiteral("1"));
    EXPECT_TRUE(ArbiterSettings::Read().InboundRules.contains(7));
    {
        // Makes another home the current one for the length of this block. Nothing is set there,
        // so the default of 10 seconds applies; settings kept without regard to their home would
        // still give 4000.
        const TempHome other;
        EXPECT_EQ(ArbiterSettings::Read().PollingMs, 10000) << "another installation's settings";
    }
    // Back in the first home, its own value must return and not the default read in between.
    EXPECT_EQ(ArbiterSettings::Read().PollingMs, 4000);
}

// A queue without items does not ready its rules: a rule that cannot be made
// is reported only once items wait for it, and the other queue is carried.
TEST_P(HostTest, AQueueWithoutItemsLeavesItsRulesAlone)
{
    // Enables an outbound rule that the host cannot create, which makes it visible whether a pass
    // tried to ready the outbound rules.
    SetValue(QStringLiteral("\\Pallor\\BusObject_9\\Outbound"), QStringLiteral("Enabled"), QStringLiteral("1"));
    const auto complaints = [this] {
        return logLines.filter(QStringLiteral("SMS_Pallor_9.Outbound cannot be created")).size();
    };
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example Hello"));
    // Only an SMS waits, so the broken outbound rule neither hinders this pass nor appears in the
    // log.
    EXPECT_EQ(Pass().inboundRemoved, 1);
    EXPECT_EQ(complaints(), 0) << logLines.join(u'\n').toStdString();

    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    const RuleHost::PassResult result = Pass();
    // The mail is waiting, yet none is seen: without all its rules the queue is not worked, so
    // that no mail is handled by only some of them.
    EXPECT_EQ(result.outboundSeen, 0);
    EXPECT_EQ(complaints(), 1) << logLines.join(u'\n').toStdString();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 1) << "the mail waits";
}

// A pass that finds no items (a wake-up for items an earlier pass took) does
// not wait for the write lock that another program holds.
TEST_P(HostTest, APassWithoutItemsTakesNoWriteLock)
{
    if (!isSQLite())
        GTEST_SKIP() << "a PostgreSQL transaction takes no lock at its start";
    QSqlDatabase other = direct();
    QSqlQuery hold(other);
    // Takes SQLite's write lock at once and not at the first write, so another connection cannot
    // begin to write until the rollback.
    ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
    const RuleHost::PassResult result = Pass();
    EXPECT_TRUE(hold.exec(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(result.inboundSeen + result.outboundSeen, 0);
    // A host that wanted the lock would have had to wait and then report that it could not get it;
    // an empty log shows that it never asked.
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join(u'\n').toStdString();
}

// The server ends the host's session in the middle of a pass (a restart, an
// administrator's pg_terminate_backend): nothing of the pass is kept, one line
// says so, and the next pass carries every item once on a new session.
TEST_P(HostTest, ASessionEndedInThePassKeepsNothingAndTheNextPassCarriesEachItemOnce)
{
    if (isSQLite())
        GTEST_SKIP() << "only a database server ends sessions";
    // The first log entry the pass writes ends its own session; a sequence,
    // since its value is not undone with the transaction.
    exec(QStringLiteral("CREATE SEQUENCE EndSessionOnce"));
    // pg_terminate_backend only sends a signal. The sleep gives the session a place to notice it,
    // so that it ends here and not at some later statement.
    exec(QStringLiteral("CREATE FUNCTION EndSessionOnce() RETURNS trigger AS $$ BEGIN "
                        "IF nextval('EndSessionOnce') = 1 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
                        "PERFORM pg_sleep(5); END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
    exec(QStringLiteral("CREATE TRIGGER EndSessionOnce AFTER INSERT ON TransLog FOR EACH ROW "
                        "EXECUTE FUNCTION EndSessionOnce()"));
    RuleHost host([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("alice@corp.example second"));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));

    // The session dies at the first log entry, when work for the first item is under way and
    // nothing is committed. All three items must therefore still be queued.
    const RuleHost::PassResult lost = host.RunPass();
    EXPECT_EQ(lost.inboundRemoved + lost.outboundRemoved, 0);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 2);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 1);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("1 = 1")), 0);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
    // One line for the whole loss, not one for each item, and asserted because first() is read
    // next.
    ASSERT_EQ(logLines.size(), 1) << logLines.join(u'\n').toStdString();
    EXPECT_TRUE(logLines.first().contains(QStringLiteral("were not kept"))) << logLines.first().toStdString();

    // The same host goes on, so it has to open a new session by itself.
    const RuleHost::PassResult carried = host.RunPass();
    EXPECT_EQ(carried.inboundRemoved, 2) << logLines.join(u'\n').toStdString();
    EXPECT_EQ(carried.outboundRemoved, 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Body LIKE 'first%'")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Body LIKE 'second%'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '447700900001'")), 1);
    // One entry for each of the three items. Anything kept from the lost pass would make it more.
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("1 = 1")), 3);
    EXPECT_EQ(host.RunPass().inboundSeen, 0);
}

// Another rules host took the message while this one ran its rules: the
// remove finds it gone, and nothing this host wrote for it is kept.
TEST_P(HostTest, AMessageAnotherHostTookKeepsNothingOfThisHostsWork)
{
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
    // The other host's removes land as this host writes the mail's results.
    if (isSQLite()) {
        // The triggers work crosswise: the mail made from the SMS deletes the waiting SMS, and the
        // SMS made from the mail deletes the waiting mail. Each item is thus gone between its
        // rules and its removal.
        exec(QStringLiteral("CREATE TRIGGER TakenElsewhere AFTER INSERT ON GWQueue WHEN NEW.Direction = 'O' BEGIN "
                            "DELETE FROM SMSQueue WHERE Direction = 'I'; END"));
        exec(QStringLiteral("CREATE TRIGGER TakenElsewhereToo AFTER INSERT ON SMSQueue WHEN NEW.Direction = 'O' "
                            "BEGIN DELETE FROM GWQueue WHERE Direction = 'I'; END"));
    } else {
        // One function serves both tables and tells them apart by name, in lower case because
        // PostgreSQL folds unquoted names that way.
        exec(QStringLiteral("CREATE FUNCTION TakenElsewhere() RETURNS trigger AS $$ BEGIN "
                            "IF TG_TABLE_NAME = 'gwqueue' THEN DELETE FROM SMSQueue WHERE Direction = 'I'; "
                            "ELSE DELETE FROM GWQueue WHERE Direction = 'I'; END IF; RETURN NEW; END $$ "
                            "LANGUAGE plpgsql"));
        exec(QStringLiteral("CREATE TRIGGER TakenElsewhere AFTER INSERT ON GWQueue FOR EACH ROW "
                            "WHEN (NEW.Direction = 'O') EXECUTE FUNCTION TakenElsewhere()"));
        exec(QStringLiteral("CREATE TRIGGER TakenElsewhereToo AFTER INSERT ON SMSQueue FOR EACH ROW "
                            "WHEN (NEW.Direction = 'O') EXECUTE FUNCTION TakenElsewhere()"));
    }
    // The deletes run inside the host's own transaction. When the host undoes its work they are
    // undone too, which is why the items are there again for the second pass.
    const RuleHost::PassResult raced = Pass();
    EXPECT_EQ(raced.inboundRemoved + raced.outboundRemoved, 0) << logLines.join(u'\n').toStdString();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), 0);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("1 = 1")), 0);

    // PostgreSQL needs the table in DROP TRIGGER, as its trigger names belong to a table; SQLite
    // does not take that part.
    exec(QStringLiteral("DROP TRIGGER TakenElsewhere") + (isSQLite() ? QString() : QStringLiteral(" ON GWQueue")));
    exec(QStringLiteral("DROP TRIGGER TakenElsewhereToo") + (isSQLite() ? QString() : QStringLiteral(" ON SMSQueue")));
    const RuleHost::PassResult carried = Pass();
    EXPECT_EQ(carried.inboundRemoved, 1);
    EXPECT_EQ(carried.outboundRemoved, 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Body LIKE 'first%'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '447700900001'")), 1);
}

// A pass whose host can no longer show that it holds its lock stops where it
// asks (before an item, before the commit): nothing of it is kept, one line
// says so, and the items are carried once when it can again.
TEST_P(HostTest, APassThatCanNoLongerShowItsLockKeepsNothingOfIt)
{
    const struct {
        const char* what;
        // Which question is answered with no. Two SMS and one mail are asked about one by one,
        // which makes asks 1 to 3, so the fourth is the one before the commit.
        int refusedAsk;
    } cases[] = {{"before its first item", 1}, {"before its second item", 2}, {"before its commit", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lines are counted exactly below, so those of the case before must go.
        logLines.clear();
        ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
        ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("alice@corp.example second"));
        UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
        RuleHost host([this](qint32, const QString& source, const QString& message) {
            logLines.append(source + QStringLiteral(": ") + message);
        });
        int asked = 0;
        bool holds = true;
        // Counts the questions and refuses the chosen one. Since later ones would be granted
        // again, the check of ASKED below also shows that the host stops at the first refusal and
        // does not ask on.
        host.SetMayCommit([&] { return holds && ++asked != c.refusedAsk; });
        const RuleHost::PassResult lost = host.RunPass();
        EXPECT_EQ(asked, c.refusedAsk);
        // In the third case all the rules have run and their results are written, and still
        // nothing may be left of them.
        EXPECT_EQ(lost.inboundRemoved + lost.outboundRemoved, 0);
        EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 2);
        EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 1);
        EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
        EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), 0);
        EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("1 = 1")), 0);
        ASSERT_EQ(logLines.size(), 1) << logLines.join(u'\n').toStdString();
        EXPECT_TRUE(logLines.first().contains(QStringLiteral("kept nothing"))) << logLines.first().toStdString();

        // The same host can show its lock again, and the items left in the queues are carried as
        // if the first pass had not been.
        host.SetMayCommit([] { return true; });
        const RuleHost::PassResult carried = host.RunPass();
        EXPECT_EQ(carried.inboundRemoved, 2) << logLines.join(u'\n').toStdString();
        EXPECT_EQ(carried.outboundRemoved, 1);
        EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Body LIKE 'first%'")), 1);
        EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '447700900001'")), 1);
        // The next case counts rows from zero, so all three tables are emptied.
        exec(QStringLiteral("DELETE FROM GWQueue"));
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        exec(QStringLiteral("DELETE FROM TransLog"));
    }
}

// The sessions holding the rules host's lock in this test's database.
const char* const kRulesHostLockSessions =
    "FROM pg_locks WHERE locktype = 'advisory' AND granted AND classid = 1414745159 AND objid = 2 AND objsubid = 2 "
    "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())";

// The rules host keeps a lease as the transport does: the server ends its
// lock session once it stays silent (a holder cut off or hung), so that
// another installation's rules host takes over.
TEST_P(HostTest, TheServerEndsASilentRulesHostsLockSessionForAnother)
{
    if (isSQLite())
        GTEST_SKIP() << "a SQLite lock goes only with its process";
    // Shortens the lease to three seconds, well inside the 20 that the test is ready to wait. It
    // must be set before the service takes its lock.
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "3000");
    ArbiterService service([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    int passes = 0;
    QObject::connect(&service, &ArbiterService::PassDone, [&passes] { ++passes; });
    service.Start();
    QElapsedTimer waited;
    waited.start();
    // The service holds the lock by the time it has run a pass. Without this wait the other host
    // could win the lock simply by being first.
    while (passes == 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GT(passes, 0);
    // Hung: no event loop, no renewal.
    GatewayLock other(GatewayLock::Service::RulesHost, QString(), QStringLiteral("gw-b:/srv/b"));
    QDeadlineTimer deadline(20000);
    // Sleeps without turning the event loop, which keeps the service from renewing its lease,
    // since it lives in this thread. The other host can get the lock only when the server ends the
    // silent session.
    while (other.Hold() != GatewayLock::State::Held && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(other.IsHeld()) << "the silent holder's session kept the lock";
    service.Stop();
}

// The lock is lost in the middle of a pass (its session ended while a slow
// rule runs, and the lease over by the time the rules are done): the pass
// keeps nothing, and the host carries each item once when it holds the lock
// again.
TEST_P(HostTest, ALockLostInAPassKeepsNothingOfItAndTheNextPassCarriesEachItemOnce)
{
    if (isSQLite())
        GTEST_SKIP() << "a SQLite lock goes only with its process";
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "3000");
    // Frequent polls, so that the host tries again soon after the pass that lost its lock.
    SetValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("0.2"));
    QTemporaryDir plugins;
    ASSERT_NO_FATAL_FAILURE(UseTestRule8(plugins));
    // A guard and not a plain call, because an ASSERT further down may leave the test early and
    // the folder must be set back then too.
    const auto pluginsBack = qScopeGuard([] { RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib")); });
    ReceivedSms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example first"));
    UsersMail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));

    // While the rule holds: the lock's session is ended, and the lease runs out.
    QFile hold(home::root() + QStringLiteral("/rule-hold"));
    // The test and the rule signal each other by files in the home folder: rule-hold is there
    // before the pass starts, the thread below waits for rule-held, and it creates rule-go when
    // the rule may continue.
    ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    const QString held = home::root() + QStringLiteral("/rule-held");
    const QString go = home::root() + QStringLiteral("/rule-go");
    const ConnectionTarget target = parseConnectionText(connectionText());
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                                    .arg(target.host)
                                    .arg(target.port)
                                    .arg(target.database, target.user)
                                    .toUtf8();
    // -1 until the thread has asked the server, -2 if the query failed, otherwise the number of
    // sessions found. It is checked at the end, so that a test in which nothing was cut does not
    // pass.
    std::atomic<int> ended = -1;
    // Needs a thread of its own: the main thread is inside the pass while the rule holds, and
    // could not cut the session itself.
    std::thread cutter([&] {
        const QDeadlineTimer deadline(20000);
        while (!QFile::exists(held) && !deadline.hasExpired())
            QThread::msleep(5);
        pg_conn* session = PQconnectdb(conninfo.constData());
        // Ends the sessions that hold the rules host's lock and waits up to five seconds for each
        // to be gone, so that the time below starts from a lock that is really lost.
        PGresult* result =
            PQexec(session, (QByteArrayLiteral("SELECT count(pg_terminate_backend(pid, 5000)) ") + kRulesHostLockSessions)
                                .constData());
        ended = PQresultStatus(result) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(result, 0, 0)).toInt() : -2;
        PQclear(result);
        PQfinish(session);
        // 300 ms longer than the lease of 3000, so when the rule goes on the host can no longer
        // count on its last renewal.
        QThread::msleep(3300);
        QFile file(go);
        (void)file.open(QIODevice::WriteOnly);
    });

    ArbiterService service([this](qint32, const QString& source, const QString& message) {
        logLines.append(source + QStringLiteral(": ") + message);
    });
    // Keeps the result of each pass, because the first one is examined after others have followed
    // it.
    std::vector<RuleHost::PassResult> passes;
    QObject::connect(&service, &ArbiterService::PassDone,
                     [&passes](const RuleHost::PassResult& result) { passes.push_back(result); });
    service.Start();
    QElapsedTimer waited;
    waited.start();
    // Two entries mean that both items were carried, one SMS and one mail. An entry written by the
    // lost pass is not counted, since it was never committed.
    while (Count(QStringLiteral("TransLog"), QStringLiteral("1 = 1")) < 2 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    service.Stop();
    // Joined before the first ASSERT that could return: destroying a thread that is still joinable
    // ends the whole program.
    cutter.join();
    EXPECT_EQ(ended, 1) << "the lock's session was not ended";
    ASSERT_FALSE(passes.empty());
    // The first pass is the one during which the lock was cut. It must report no removals even
    // though its rules ran to their end.
    EXPECT_EQ(passes.front().inboundRemoved + passes.front().outboundRemoved, 0) << logLines.join(u'\n').toStdString();
    EXPECT_EQ(logLines.filter(QStringLiteral("kept nothing")).size(), 1) << logLines.join(u'\n').toStdString();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Body LIKE 'first%'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '447700900001'")), 1);
    // Exactly one entry for each item, so neither was carried a second time by the polls that
    // followed.
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("1 = 1")), 2);
}

// Runs the tests above once on each database. Inside them isSQLite() tells which one it is, for
// statements that differ and for cases that only one of the two can show.
TESSEL_ON_BOTH_DATABASES(HostTest);

} // namespace
} // namespace tessel::test
