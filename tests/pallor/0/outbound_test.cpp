// The e-mail to SMS rule over a real database: recipients resolved to
// numbers, refusals with their notices, kept recipients and the checks that
// protect the modem driver and the users' mail.
#include "pallor/0/outboundrule.h"
#include "platform/data/sqldataaccess.h"
#include "rulefixture.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using pallor0::OutboundRule;

class OutboundTest : public RuleTest {
protected:
    void SetUp() override
    {
        RuleTest::SetUp();
        if (HasFatalFailure())
            return;
        AddSMSUser(QStringLiteral("Sam Mobile"), QStringLiteral("447700900001"), QStringLiteral("sam@corp.example"),
                   QStringLiteral("sam"));
        AddSMSUser(QStringLiteral("Pat Mobile"), QStringLiteral("447700900002"));
        AddMailUser(QStringLiteral("Alice Desk"), QStringLiteral("alice@corp.example"));
    }

    static RuleMessage Mail(const QString& from, const QString& to, const QString& subject = QStringLiteral("Hi"),
                            const QString& body = QStringLiteral("See you at 5"),
                            const QString& source = QStringLiteral("127.0.0.1"))
    {
        RuleMessage item;
        item.Add(QStringLiteral("GWQID"), 0);
        item.Add(QStringLiteral("FromAddress"), from);
        item.Add(QStringLiteral("FromName"), QString());
        item.Add(QStringLiteral("ToAddress"), to);
        item.Add(QStringLiteral("DTReceived"), QStringLiteral("Mon, 14 Dec 2026 10:00:00 +0000"));
        item.Add(QStringLiteral("Subject"), subject);
        item.Add(QStringLiteral("Body"), body);
        item.Add(QStringLiteral("Content"), QStringLiteral("Windows-1252"));
        item.Add(QStringLiteral("Source"), source);
        return item;
    }

    // Stores the mail as a gateway item so that the rule can rewrite it.
    void Store(RuleMessage& item)
    {
        QString id = QStringLiteral("M1");
        QString content = item.TextOrEmpty(QStringLiteral("Content"));
        QString subject = item.TextOrEmpty(QStringLiteral("Subject"));
        QString body = item.TextOrEmpty(QStringLiteral("Body"));
        ASSERT_TRUE(data->WriteGWItem(QString(), item.TextOrEmpty(QStringLiteral("Source")), id, content,
                                      item.TextOrEmpty(QStringLiteral("FromAddress")), QString(),
                                      item.TextOrEmpty(QStringLiteral("ToAddress")), subject, body,
                                      QStringLiteral("I")));
        item.Add(QStringLiteral("GWQID"), scalar(QStringLiteral("SELECT MAX(GWQID) FROM GWQueue")));
    }
};

TEST_P(OutboundTest, EachRecipientGetsOneSmsAndOneLogEntry)
{
    SetOutbound(QStringLiteral("SMSFooter"), QStringLiteral("--\nTessel"));
    OutboundRule rule;
    Ready(rule);
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"),
                            QStringLiteral("447700900001@gw.example;Pat Mobile <x>;+447700900002@gw.example"),
                            QStringLiteral("Re: offer"), QStringLiteral("Yes\r\n"));
    const RuleRun run = Run(rule, item);
    EXPECT_TRUE(run.Remove) << "the refused recipient has had its notice";
    EXPECT_EQ(GatewayItems().size(), 1);
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 2);
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900001"));
    EXPECT_EQ(sms[1]["toaddress"].toString(), QStringLiteral("447700900002"));
    // The text is made from the name the mail arrived with (none), the SMS
    // carries the sender's name from the address book.
    EXPECT_EQ(sms[0]["body"].toString(), QStringLiteral("RE:offer\r\nYes/smf:--\r\nTessel"));
    EXPECT_EQ(sms[0]["fromname"].toString(), QStringLiteral("Alice Desk"));
    EXPECT_NE(sms[0]["messageid"], sms[1]["messageid"]);
    const auto log = LogEntries(QStringLiteral("O"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0]["messageid"], sms[0]["messageid"]);
    EXPECT_EQ(log[0]["toname"].toString(), QStringLiteral("Sam Mobile"));
    EXPECT_EQ(log[0]["department"].toString(), QStringLiteral("Head Office"));
}

// A modem sends to one number at a time: a broadcast alias gives each
// member an SMS and a log entry of its own.
TEST_P(OutboundTest, BroadcastAliasGivesEachMemberOneSms)
{
    exec(QStringLiteral("INSERT INTO Groups (GroupID, GroupName, Alias, AllowBroadcast, GroupType) "
                        "VALUES ('G1', 'Crew', 'crew', 1, 1)"));
    exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) SELECT UserID, 'G1' FROM Users WHERE UserType = 1"));
    OutboundRule rule;
    Ready(rule);
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"), QStringLiteral("crew@gw.example"));
    const RuleRun run = Run(rule, item);
    EXPECT_TRUE(run.Remove);
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 2);
    QStringList numbers{sms[0]["toaddress"].toString(), sms[1]["toaddress"].toString()};
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("447700900001"), QStringLiteral("447700900002")}));
    EXPECT_NE(sms[0]["messageid"], sms[1]["messageid"]);
    const auto log = LogEntries(QStringLiteral("O"));
    ASSERT_EQ(log.size(), 2);
    for (const auto& entry : log)
        EXPECT_TRUE(numbers.contains(entry["toaddress"].toString())) << entry["toaddress"].toString().toStdString();
}

TEST_P(OutboundTest, UnknownRecipientIsRefusedWithANotice)
{
    SetValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("OutboundService"), QStringLiteral("1"));
    OutboundRule rule;
    Ready(rule);
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example;nobody@gw.example"));
    const RuleRun run = Run(rule, item);
    EXPECT_TRUE(run.Remove);
    ASSERT_EQ(run.numbers.size(), 1);
    EXPECT_EQ(run.numbers[0], 0);
    EXPECT_EQ(run.descriptions[0],
              QStringLiteral("Unknown User. User 'nobody@gw.example' is not listed or does not have a valid mobile "
                             "number in the SMS address book. Originator: alice@corp.example"));
    EXPECT_EQ(SmsItems().size(), 1);
    const auto notices = GatewayItems();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]["toaddress"].toString(), QStringLiteral("alice@corp.example"));
    EXPECT_EQ(notices[0]["fromaddress"].toString(), kUnattended);
    EXPECT_EQ(notices[0]["subject"].toString(), QStringLiteral("Undeliverable: Hi"));
    EXPECT_TRUE(notices[0]["body"].toString().startsWith(
        QStringLiteral("Your message did not reach the intended recipient for the following reason: UNKNOWN USER.\r\n"
                       "User 'nobody@gw.example' is not listed or does not have a valid mobile number in the SMS "
                       "address book.\r\n\r\n-----Original Message-----\r\n")));
    EXPECT_TRUE(notices[0]["body"].toString().endsWith(
        QStringLiteral("\r\n\r\n---\r\nNote: Please do not reply to this message since it has been sent from an "
                       "unattended mailbox. ")));
}

TEST_P(OutboundTest, SendersOutsideTheBookAndForgedSystemMailAreRefused)
{
    SetValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("OutboundService"), QStringLiteral("1"));
    const struct {
        const char* from;
        const char* source;
        bool refused;
    } cases[] = {{"mallory@evil.example", "127.0.0.1", true},
                 {"unattended@gw.example", "127.0.0.1", true},
                 {"unattended@gw.example", "TesselServer", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " via " + c.source);
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        exec(QStringLiteral("DELETE FROM GWQueue"));
        OutboundRule rule;
        Ready(rule);
        RuleMessage item = Mail(QString::fromLatin1(c.from), QStringLiteral("sam@gw.example"), QStringLiteral("Hi"),
                                QStringLiteral("text"), QString::fromLatin1(c.source));
        const RuleRun run = Run(rule, item);
        EXPECT_TRUE(run.Remove);
        EXPECT_EQ(run.HaltProc, c.refused);
        EXPECT_EQ(SmsItems().isEmpty(), c.refused);
        if (c.refused) {
            // The sender is only what the client claimed: with the relay on,
            // a notice quoting the mail would take its text anywhere.
            ASSERT_EQ(run.numbers, (QList<qint32>{21, 22}));
            EXPECT_EQ(run.descriptions[0], QStringLiteral("Unauthorised e-mail received from: '") +
                                               QString::fromLatin1(c.from) + QStringLiteral("'. Message has been deleted"));
            EXPECT_TRUE(GatewayItems().isEmpty());
        } else {
            EXPECT_FALSE(SmsItems()[0]["body"].toString().contains(QStringLiteral("/smf:")));
        }
    }
}

TEST_P(OutboundTest, NumericRecipientsMustBeDigits)
{
    SetOutbound(QStringLiteral("AuthSMSUsers"), QStringLiteral("0"));
    const struct {
        const char* target;
        const char* number; // empty: refused as an invalid destination
    } cases[] = {{"+64211234567@gw.example", "64211234567"}, {"64211234567", "64211234567"},
                 {"1e5@gw.example", ""},                     {"-3@gw.example", ""},
                 {"1.5@gw.example", ""},                     {"bob@gw.example", ""},
                 {"+@gw.example", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        OutboundRule rule;
        Ready(rule);
        RuleMessage item = Mail(QStringLiteral("alice@corp.example"), QString::fromLatin1(c.target));
        const RuleRun run = Run(rule, item);
        const auto sms = SmsItems();
        if (*c.number) {
            ASSERT_EQ(sms.size(), 1);
            EXPECT_EQ(sms[0]["toaddress"].toString(), QString::fromLatin1(c.number));
        } else {
            EXPECT_TRUE(sms.isEmpty());
            ASSERT_EQ(run.numbers.size(), 1);
            EXPECT_TRUE(run.descriptions[0].startsWith(QStringLiteral("Invalid Destination. Target address: '")));
        }
    }
}

TEST_P(OutboundTest, DirectiveMarkersNeverReachTheModemDriver)
{
    OutboundRule rule;
    Ready(rule);
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"),
                            QStringLiteral("/cmg:9/ x"),
                            QStringLiteral("/enc:raw/0011000B91/enc:8bit/ /ENC:UCS2/ /sm/smf:f:x /cm/cmg:g:5"));
    EXPECT_TRUE(Run(rule, item).Remove);
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 1);
    const QString body = sms[0]["body"].toString();
    for (const char* marker : {"/enc:", "/cmg:", "/smf:"})
        EXPECT_FALSE(body.contains(QString::fromLatin1(marker), Qt::CaseInsensitive)) << marker << " in " << body.toStdString();
}

// With no SMS user at all the mail is refused as a whole: it leaves the
// queue once its sender has the notice, and stays while the notice cannot be
// written, so that a later pass tries again.
TEST_P(OutboundTest, EmptyAddressBookRefusesTheMailWithANotice)
{
    SetValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("OutboundService"), QStringLiteral("1"));
    exec(QStringLiteral("DELETE FROM Users WHERE UserType = 1"));
    for (const bool noticeWritable : {true, false}) {
        SCOPED_TRACE(noticeWritable ? "the notice is written" : "the notice cannot be written");
        if (!noticeWritable) {
            if (isSQLite())
                exec(QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON GWQueue "
                                    "BEGIN SELECT RAISE(ABORT, 'full'); END"));
            else
                exec(QStringLiteral("ALTER TABLE GWQueue ADD CONSTRAINT Refuse CHECK (Direction <> 'O') NOT VALID"));
        }
        OutboundRule rule;
        Ready(rule);
        RuleMessage item = Mail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example"));
        const RuleRun run = Run(rule, item);
        EXPECT_EQ(run.Remove, noticeWritable);
        EXPECT_FALSE(run.bAbort);
        ASSERT_FALSE(run.numbers.isEmpty());
        EXPECT_EQ(run.numbers[0], 10);
        EXPECT_EQ(run.descriptions[0], QStringLiteral("The SMS address book is empty"));
        EXPECT_TRUE(SmsItems().isEmpty());
        if (noticeWritable) {
            const auto notices = GatewayItems();
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices[0]["toaddress"].toString(), QStringLiteral("alice@corp.example"));
            EXPECT_EQ(notices[0]["subject"].toString(), QStringLiteral("Undeliverable: Hi"));
            EXPECT_TRUE(notices[0]["body"].toString().startsWith(
                QStringLiteral("Your message did not reach the intended recipient for the following reason: "
                               "THE SMS ADDRESS BOOK IS EMPTY.\r\nPlease contact your Systems Administrator.")));
            exec(QStringLiteral("DELETE FROM GWQueue"));
        }
    }
}

TEST_P(OutboundTest, UnattendedMailGoesToTheAdministratorWhenThereIsOne)
{
    SetOutbound(QStringLiteral("UnattendedToSA"), QStringLiteral("1"));
    {
        OutboundRule rule;
        Ready(rule);
        RuleMessage item = Mail(QStringLiteral("alice@corp.example"), kUnattended + QStringLiteral(";sam@gw.example"));
        Store(item);
        const RuleRun run = Run(rule, item);
        EXPECT_TRUE(run.Remove) << "without an administrator address the unattended recipient counts as served";
        EXPECT_TRUE(run.numbers.isEmpty());
        EXPECT_TRUE(GatewayItems(QStringLiteral("O")).isEmpty()) << "nothing is forwarded";
        EXPECT_EQ(SmsItems().size(), 1) << "the other recipient is served";
    }
    SetValue(QString(), QStringLiteral("SysAdmin"), QStringLiteral("admin@corp.example"));
    OutboundRule rule;
    Ready(rule);
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"), kUnattended);
    EXPECT_TRUE(Run(rule, item).Remove);
    const auto forwards = GatewayItems();
    ASSERT_EQ(forwards.size(), 1);
    EXPECT_EQ(forwards[0]["toaddress"].toString(), QStringLiteral("admin@corp.example"));
    EXPECT_EQ(forwards[0]["subject"].toString(), QStringLiteral("Unattended message"));
    EXPECT_TRUE(forwards[0]["body"].toString().startsWith(
        QStringLiteral("Tessel:Server has forwarded you the following message from the unattended mailbox:\r\n\r\n"
                       "From:  [alice@corp.example]\r\nTo: unattended@gw.example\r\n")));
}

TEST_P(OutboundTest, RecipientWhoseSmsCannotBeQueuedIsKept)
{
    // Only the queue breaks: the log stays writable.
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoSms BEFORE INSERT ON SMSQueue BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE SMSQueue ADD CONSTRAINT NoSms CHECK (Direction <> 'O') NOT VALID"));
    OutboundRule rule;
    Ready(rule);
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example;447700900002"));
    Store(item);
    const RuleRun run = Run(rule, item);
    EXPECT_FALSE(run.Remove);
    EXPECT_TRUE(run.numbers.contains(30));
    EXPECT_TRUE(LogEntries(QStringLiteral("O")).isEmpty()) << "no log entry for an SMS that was not queued";
    EXPECT_EQ(GatewayItems(QStringLiteral("I"))[0]["toaddress"].toString(),
              QStringLiteral("sam@gw.example;447700900002"));
}

// A recipient nobody served (unknown, and its notice to the sender could not
// be queued) stays on the mail while the served one leaves it: the next
// pass's notice names it.
TEST_P(OutboundTest, ARecipientNobodyServedStaysForTheNoticeThatNamesIt)
{
    SetValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("OutboundService"), QStringLiteral("1"));
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoNotice BEFORE INSERT ON GWQueue WHEN NEW.Direction = 'O' "
                                     "BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE GWQueue ADD CONSTRAINT NoNotice CHECK (Direction <> 'O') NOT VALID"));
    OutboundRule rule;
    Ready(rule);
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example;nobody@gw.example"));
    Store(item);
    const RuleRun refused = Run(rule, item);
    EXPECT_FALSE(refused.Remove);
    EXPECT_EQ(SmsItems().size(), 1);
    EXPECT_EQ(GatewayItems(QStringLiteral("I"))[0]["toaddress"].toString(), QStringLiteral("nobody@gw.example"));

    exec(isSQLite() ? QStringLiteral("DROP TRIGGER NoNotice")
                    : QStringLiteral("ALTER TABLE GWQueue DROP CONSTRAINT NoNotice"));
    const RuleRun noticed = Run(rule, item);
    EXPECT_TRUE(noticed.Remove);
    EXPECT_EQ(SmsItems().size(), 1) << "the served recipient got a second SMS";
    const auto notices = GatewayItems();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]["toaddress"].toString(), QStringLiteral("alice@corp.example"));
    EXPECT_TRUE(notices[0]["body"].toString().contains(QStringLiteral("nobody@gw.example")));
}

// As the rules host runs the rule: in the pass's batch, the item in a scope
// of its own. A log entry the database refuses is undone alone: its SMS and
// the other recipient's SMS and entry stay. A pass ended before its commit
// (killed) keeps nothing, so the pass that repeats it stores each SMS once.
TEST_P(OutboundTest, InAPassAFailingLogEntryIsUndoneAloneAndARepeatStoresOnce)
{
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoLog BEFORE INSERT ON TransLog WHEN NEW.ToAddress = "
                                     "'447700900002' BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE TransLog ADD CONSTRAINT NoLog CHECK (ToAddress <> '447700900002') "
                                     "NOT VALID"));
    OutboundRule rule;
    Ready(rule);
    RuleMessage mail = Mail(QStringLiteral("alice@corp.example"), QStringLiteral("sam@gw.example;447700900002"));
    Store(mail);
    const auto runPass = [&](bool commit) {
        DataBatch batch;
        DataSavepoint scope;
        RuleMessage item = mail;
        const RuleRun run = Run(rule, item);
        scope.Release();
        if (commit)
            batch.Commit();
        return run;
    };
    EXPECT_TRUE(runPass(false).Remove);
    EXPECT_TRUE(SmsItems().isEmpty());
    EXPECT_TRUE(LogEntries(QStringLiteral("O")).isEmpty());

    EXPECT_TRUE(runPass(true).Remove) << "a recipient whose SMS is queued is served";
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 2);
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900001"));
    EXPECT_EQ(sms[1]["toaddress"].toString(), QStringLiteral("447700900002"));
    const auto log = LogEntries(QStringLiteral("O"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0]["messageid"], sms[0]["messageid"]);
}

// In a pass the recipients' stores leave together; one failing among them
// ends as it would alone: an SMS that cannot be queued is reported (30) and
// keeps its recipient in the item for a later pass, a refused log entry is
// undone alone and its SMS stays. The recipients before and after it are
// stored once each, the SMS before its entry.
TEST_P(OutboundTest, InAPassARecipientFailingAmongOthersEndsAsAlone)
{
    AddSMSUser(QStringLiteral("Lee Mobile"), QStringLiteral("447700900003"));
    struct Case {
        const char* name;
        const char* table;
        bool removed;
        QStringList queued;
        QStringList logged;
    };
    const QString sam = QStringLiteral("447700900001"), pat = QStringLiteral("447700900002"),
                  lee = QStringLiteral("447700900003");
    const Case cases[] = {
        {"SMS refused", "SMSQueue", false, {sam, lee}, {sam, lee}},
        {"log entry refused", "TransLog", true, {sam, pat, lee}, {sam, lee}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        exec(QStringLiteral("DELETE FROM TransLog"));
        exec(QStringLiteral("DELETE FROM GWQueue"));
        if (isSQLite()) {
            exec(QStringLiteral("DROP TRIGGER IF EXISTS Refuse"));
            exec(QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON %1 WHEN NEW.ToAddress = '447700900002' "
                                "BEGIN SELECT RAISE(ABORT, 'full'); END")
                     .arg(c.table));
        } else {
            exec(QStringLiteral("ALTER TABLE SMSQueue DROP CONSTRAINT IF EXISTS Refuse"));
            exec(QStringLiteral("ALTER TABLE TransLog DROP CONSTRAINT IF EXISTS Refuse"));
            exec(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT Refuse CHECK (ToAddress <> '447700900002') NOT VALID")
                     .arg(c.table));
        }
        OutboundRule rule;
        Ready(rule);
        RuleMessage item = Mail(QStringLiteral("alice@corp.example"),
                                QStringLiteral("sam@gw.example;447700900002;447700900003"));
        Store(item);
        RuleRun run;
        {
            DataBatch batch;
            DataSavepoint scope;
            run = Run(rule, item);
            scope.Release();
            batch.Commit();
        }
        EXPECT_EQ(run.Remove, c.removed);
        EXPECT_EQ(run.numbers.count(30), c.removed ? 1 : 2) << "the failure, and for an SMS the recipient kept";
        if (!c.removed) {
            EXPECT_EQ(GatewayItems(QStringLiteral("I"))[0]["toaddress"].toString(), pat);
        }
        QStringList queued;
        for (const auto& sms : SmsItems())
            queued << sms["toaddress"].toString();
        EXPECT_EQ(queued, c.queued);
        QStringList logged;
        for (const auto& entry : LogEntries(QStringLiteral("O")))
            logged << entry["toaddress"].toString();
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_P(OutboundTest, TooLongNoticeGoesOncePerMessage)
{
    SetOutbound(QStringLiteral("NotifyMsgTooLong"), QStringLiteral("1"));
    SetOutbound(QStringLiteral("MaxCharLimit"), QStringLiteral("40"));
    // Only Pat's SMS cannot be queued at first, so Pat stays in the mail.
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoPat BEFORE INSERT ON SMSQueue WHEN NEW.ToAddress = "
                                     "'447700900002' BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE SMSQueue ADD CONSTRAINT NoPat CHECK (ToAddress <> '447700900002') "
                                     "NOT VALID"));
    OutboundRule rule;
    Ready(rule);
    const QString recipients = QStringLiteral("sam@gw.example;447700900002");
    RuleMessage item = Mail(QStringLiteral("alice@corp.example"), recipients, QStringLiteral("Hi"),
                            QStringLiteral("A text far longer than the forty characters allowed here"));
    Store(item);
    const auto tooLongNotices = [this] {
        int count = 0;
        for (const QVariantMap& notice : GatewayItems())
            count += notice["subject"].toString() == QLatin1String("Message too long") ? 1 : 0;
        return count;
    };
    EXPECT_FALSE(Run(rule, item).Remove);
    EXPECT_EQ(tooLongNotices(), 1);
    EXPECT_EQ(GatewayItems(QStringLiteral("I"))[0]["toaddress"].toString(), QStringLiteral("447700900002"));

    // Pat's failure is a data failure, so the host undoes the pass, notice
    // included; it leaves the old recipients, and every pass until one is
    // kept sends the notice again.
    const auto undo = [&] {
        for (const char* table : {"SMSQueue", "TransLog"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("DELETE FROM GWQueue WHERE Direction = 'O'"));
        exec(QStringLiteral("UPDATE GWQueue SET ToAddress = '%1'").arg(recipients));
        item.SetValue(QStringLiteral("ToAddress"), recipients);
    };
    undo();
    EXPECT_FALSE(Run(rule, item).Remove) << "Pat is still refused";
    EXPECT_EQ(tooLongNotices(), 1);
    undo();
    exec(isSQLite() ? QStringLiteral("DROP TRIGGER NoPat") : QStringLiteral("ALTER TABLE SMSQueue DROP CONSTRAINT NoPat"));
    EXPECT_TRUE(Run(rule, item).Remove);
    EXPECT_EQ(tooLongNotices(), 1);
}

TESSEL_ON_BOTH_DATABASES(OutboundTest);

} // namespace
} // namespace tessel::test
