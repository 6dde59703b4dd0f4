// The sender access-list rules over a real database (SQLite and
// PostgreSQL): refusals, their log entries and notices, and what a failed
// write leaves behind.
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "pallor/1/emailaccessrule.h"
#include "pallor/1/rulefixture.h"
#include "pallor/1/smsaccessrule.h"

#include <gtest/gtest.h>

namespace tessel::pallor1 {
namespace {

using test::RuleDatabaseTest;
using test::TestFields;
using test::TestRuleContext;

const QString kIn = QStringLiteral("Pallor1_Inbound");
const QString kOut = QStringLiteral("Pallor1_Outbound");

// An inbound item from "Modem A". A test that looks for its item in the log passes its own message
// identifier, so that the query finds just that one.
TestFields Sms(const QString& from, const QString& messageID = QStringLiteral("MSG1"))
{
    return {{"FromAddress", from}, {"DTReceived", "2026-03-04 10:00:00"}, {"Content", "Windows-1252"},
            {"Body", "hello there"}, {"MessageID", messageID},            {"Source", "Modem A"}};
}

// The name Joe is what the message says of its sender, whatever the address book holds for the
// address.
TestFields Mail(const QString& from, const QString& to = QStringLiteral("6421@gw.example"))
{
    return {{"FromAddress", from}, {"FromName", "Joe"},  {"DTReceived", "2026-03-04 10:00:00"},
            {"ToAddress", to},     {"Subject", "Hi"},    {"Body", "text"}};
}

// The value decides what outboundViaPOP3 returns: "1" gives false, "0" true. The tests write it
// before Load.
void WriteOutboundService(const QString& value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Services\\Portway",
                           "OutboundService", RegValueType::String, value);
}

// The empty class gives these cases a suite name of their own, under which they are instantiated
// for both databases.
class SmsAccess : public RuleDatabaseTest {};

// Follows one refusal all the way: the verdict, the exception, the log entry of the refused SMS,
// the rejection SMS and the log entry of that notice.
TEST_P(SmsAccess, UnlistedSenderIsRefusedLoggedAndToldOnce)
{
    setting(kIn, "ACLNumberFilter", "1");
    setting(kIn, "UnAuthNotify", "1");
    entry(kIn, "ACL_MobileNumber", "6421000");
    TestRuleContext context;
    // The stranger is in the address book but not on the allow-list. Being known does not let him
    // through; it only supplies name and department for the log.
    context.smsUsers.insert("6429999", {"Eve", "Sales", ""});
    SmsAccessRule rule;
    rule.Load(context);

    TestFields listed = Sms("6421000");
    pallor::Verdict verdict = rule.Process(context, listed);
    EXPECT_FALSE(verdict.remove);
    // For an accepted sender haltProc stays unset, which is not the same as false: the rule
    // expresses no opinion.
    EXPECT_FALSE(verdict.haltProc.has_value());
    EXPECT_TRUE(context.exceptions.isEmpty());

    TestFields stranger = Sms("6429999", "MSG2");
    verdict = rule.Process(context, stranger);
    EXPECT_TRUE(verdict.remove);
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));
    ASSERT_EQ(context.exceptions.size(), 1);
    EXPECT_EQ(context.exceptions[0].number, 21);
    EXPECT_EQ(context.exceptions[0].type, 4);
    EXPECT_EQ(context.exceptions[0].description,
              "SMS recieved from unauthorised user. Address: 6429999 failed ACL authentication");

    // The columns are joined in SQL, where a NULL in any of them would make the whole value NULL
    // and show as "<null>". The match therefore also proves that each column is filled.
    EXPECT_EQ(strings("SELECT Direction || '/' || Type || '/' || Status || '/' || FromName || '/' || Department "
                      "FROM TransLog WHERE MessageID = 'MSG2'"),
              QStringList{"I/3/21/Eve/Sales"});
    EXPECT_EQ(strings("SELECT ExtData2 FROM TransLogExt WHERE MessageID = 'MSG2'"), QStringList{"Modem A"});
    // The expected list has one element, so a second notice would fail the test as well.
    EXPECT_EQ(strings("SELECT ToAddress || '|' || Body || '|' || Direction || '|' || FromName FROM SMSQueue"),
              QStringList{"6429999|" + UnauthorisedSMSText() + "|O|TesselServer"});
    EXPECT_EQ(strings("SELECT FromAddress FROM SMSQueue"), QStringList{"unattended@tesselserver.domain"});
    // The notice is logged as a message of its own, with direction O and status 0, and the
    // stranger's name now stands on the recipient's side.
    EXPECT_EQ(strings("SELECT ToAddress || '/' || ToName || '/' || Type || '/' || Status FROM TransLog "
                      "WHERE Direction = 'O'"),
              QStringList{"6429999/Eve/0/0"});
}

// The number check and the network check are separate, and either can refuse. With "1", "6421000",
// "1" and no prefix listed, the sender passes the number list but is refused by the empty network
// allow-list.
TEST_P(SmsAccess, ModesListsAndSenders)
{
    // Made once before the loop, since the loop empties only Configuration and the network tables
    // keep their rows.
    const QString prefix = networkPrefix("Vodafone", "6421");
    struct Case {
        const char* numberMode;
        const char* number; // listed number, or empty for none
        const char* networkMode;
        bool prefixListed;
        const char* sender;
        bool refused;
    };
    const Case cases[] = {
        {"1", "", "0", false, "6421000", true},        // an empty allow-list refuses everybody
        {"0", "", "0", false, "6421000", false},       // an empty deny-list checks nothing
        {"0", "", "0", true, "6421000", true},         // ... but the prefix check still applies
        {"0", "", "0", true, "+6421000", true},        // "+" ignored on the sender's side
        {"2", "6421000", "2", true, "6421000", false}, // both checks off
        {"1", "6421000", "1", false, "6421000", true}, // listed number, but no listed prefix
        {"1", "+6421000", "1", true, "6421000", false},
        {"0", "6421000", "1", true, "6421000", true},  // deny-listed number, whatever the prefixes
        {"0", "12345", "2", false, "1234", false},
        {"0", "12345", "2", false, "+12345", true},
        {"1", "6421000", "2", false, "", true},         // an empty sender is never listed
        {"0", "6421000", "0", true, "", false},
        {"abc", "6421000", "2", false, "6421000", false}, // an unknown mode is off
    };
    for (const Case& c : cases) {
        // Removes the settings and entries of the previous row, which would otherwise count for
        // this one.
        exec("DELETE FROM Configuration");
        setting(kIn, "ACLNumberFilter", c.numberMode);
        setting(kIn, "ACLNetworkFilter", c.networkMode);
        // Tests the first character, so an empty text writes no entry at all. An empty entry would
        // still be a row and change the count the decision uses.
        if (*c.number)
            entry(kIn, "ACL_MobileNumber", c.number);
        if (c.prefixListed)
            entry(kIn, "ACL_Network", prefix);
        // A new context starts with no exceptions, so the counts below belong to this row alone.
        TestRuleContext context;
        SmsAccessRule rule;
        rule.Load(context);
        TestFields sms = Sms(c.sender);
        const pallor::Verdict verdict = rule.Process(context, sms);
        const std::string label = std::string(c.numberMode) + "/" + c.number + "/" + c.networkMode + "/" +
            (c.prefixListed ? "listed" : "-") + " sender '" + c.sender + "'";
        EXPECT_EQ(verdict.remove, c.refused) << label;
        // An unset haltProc counts as not halted here.
        EXPECT_EQ(verdict.haltProc.value_or(false), c.refused) << label;
        EXPECT_EQ(context.count(21), c.refused ? 1 : 0) << label;
        // The mode "abc" is reported once under number 13 and then treated as off. The network
        // mode of that row is "2", which is understood and adds no second report.
        EXPECT_EQ(context.count(13), QString(c.numberMode) == "abc" ? 1 : 0) << label;
    }
}

// The refusal has to be logged before the notice is queued and the SMS removed. When the log write
// fails, the SMS stays in the queue for a later pass, yet it is halted so that the conversion does
// not take it.
TEST_P(SmsAccess, FailedLogWriteKeepsTheSmsHaltedAndUnannounced)
{
    // No number is entered, and an empty allow-list refuses whoever sends.
    setting(kIn, "ACLNumberFilter", "1");
    setting(kIn, "UnAuthNotify", "1");
    TestRuleContext context;
    SmsAccessRule rule;
    rule.Load(context);
    // A message identifier the transaction log cannot hold makes its write fail.
    TestFields sms = Sms("6429999", QString(40, QLatin1Char('A')));
    const pallor::Verdict verdict = rule.Process(context, sms);
    EXPECT_FALSE(verdict.remove);
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true)) << "a refused SMS never reaches the conversion";
    EXPECT_EQ(context.count(21), 1);
    // Number 30 comes from the DataHandler's event, which the test context turns into an
    // exception.
    EXPECT_EQ(context.count(30), 1) << "the database failure is reported";
    EXPECT_EQ(rowCount("SMSQueue"), 0) << "no rejection SMS while the refusal is not logged";
}

// Removal depends on the notice as well as on the log entry: if the rejection SMS cannot be
// queued, the refused item stays and is judged again.
TEST_P(SmsAccess, NoticeThatCannotBeQueuedIsTriedAgainOnTheNextPass)
{
    setting(kIn, "ACLNumberFilter", "1");
    setting(kIn, "UnAuthNotify", "1");
    TestRuleContext context;
    SmsAccessRule rule;
    rule.Load(context);
    // Renaming the table makes the insert fail for a real reason while the transaction log stays
    // writable. The name is restored before the second attempt.
    exec("ALTER TABLE SMSQueue RENAME TO SMSQueueAway");
    TestFields sms = Sms("6429999");
    pallor::Verdict verdict = rule.Process(context, sms);
    exec("ALTER TABLE SMSQueueAway RENAME TO SMSQueue");
    EXPECT_FALSE(verdict.remove);
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));

    // The same rule gets the same item without a new Load, so the second attempt relies on nothing
    // but the table being back.
    verdict = rule.Process(context, sms);
    EXPECT_TRUE(verdict.remove);
    EXPECT_EQ(rowCount("SMSQueue"), 1) << "the rejection goes out once";
}

// The same rule object loads twice. The switch read first must not outlast a second Load that
// finds "0".
TEST_P(SmsAccess, ReloadResetsTheNotificationSwitch)
{
    setting(kIn, "UnAuthNotify", "1");
    TestRuleContext context;
    SmsAccessRule rule;
    rule.Load(context);
    EXPECT_TRUE(rule.notify());
    setting(kIn, "UnAuthNotify", "0");
    rule.Load(context);
    EXPECT_FALSE(rule.notify());
}

// A list that cannot be read must not be taken for an empty one, because an empty deny-list lets
// everybody pass.
TEST_P(SmsAccess, ListThatCannotBeLoadedHaltsInsteadOfPassing)
{
    setting(kIn, "ACLNumberFilter", "1");
    TestRuleContext context;
    SmsAccessRule rule;
    // The table is away only during Load and back before Process. The halt therefore shows that
    // the rule remembers the failed load, not that it met a missing table while judging.
    exec("ALTER TABLE Configuration RENAME TO ConfigurationAway");
    rule.Load(context);
    exec("ALTER TABLE ConfigurationAway RENAME TO Configuration");
    TestFields sms = Sms("6421000");
    const pallor::Verdict verdict = rule.Process(context, sms);
    EXPECT_FALSE(verdict.remove);
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));
    // The failure is returned in the verdict and also added as an exception, both times as 91. The
    // SMS is kept, since nothing has been decided about its sender.
    EXPECT_EQ(verdict.errorNum, 91);
    EXPECT_EQ(context.count(91), 1);
}

TESSEL_ON_BOTH_DATABASES(SmsAccess);

// A separate suite for the e-mail rule, which works on the outbound settings and the gateway
// queue.
class EmailAccess : public RuleDatabaseTest {};

TEST_P(EmailAccess, DomainAllowListInMixedCaseAndTheRejectionEmail)
{
    setting(kOut, "ACLDomainFilter", "1");
    setting(kOut, "UnAuthNotify", "1");
    entry(kOut, "ACL_Domain", "Example.COM");
    WriteOutboundService("1");
    TestRuleContext context;
    EmailAccessRule rule;
    rule.Load(context);
    EXPECT_FALSE(rule.outboundViaPOP3());

    TestFields listed = Mail("joe@EXAMPLE.com");
    EXPECT_FALSE(rule.Process(context, listed).remove);
    EXPECT_TRUE(context.exceptions.isEmpty());

    // The rejection e-mail goes out only to a sender the address book knows. Without this entry
    // the message would be refused silently. The key is in lower case, as the lookup needs.
    context.emailUsers.insert("eve@other.org", {"Eve", "", "eve@other.org"});
    TestFields other = Mail("eve@other.org");
    const pallor::Verdict verdict = rule.Process(context, other);
    EXPECT_TRUE(verdict.remove);
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));
    ASSERT_EQ(context.exceptions.size(), 1);
    EXPECT_EQ(context.exceptions[0].description,
              "Message recieved from unauthorised user. Address: eve@other.org failed ACL authentication");
    EXPECT_EQ(strings("SELECT ToAddress || '|' || FromAddress || '|' || FromName || '|' || Subject || '|' || "
                      "Direction FROM GWQueue"),
              QStringList{"eve@other.org|unattended@tesselserver.domain|TesselServer|Undeliverable: Hi|O"});
    const QStringList bodies = strings("SELECT Body FROM GWQueue");
    // Stops before bodies[0] is read from an empty list.
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_TRUE(bodies[0].contains("You are not authorised to send messages through this server."));
    // Joe is the name given in the message, not Eve from the address book: the quotation shows the
    // message as it came.
    EXPECT_TRUE(bodies[0].contains("From: Joe [eve@other.org]"));
}

// The address list and the domain list are checked separately, and either can refuse. For "x@b@c"
// the domain is "b", the text between the first two "@", so the domain allow-list holding "b" lets
// it pass.
TEST_P(EmailAccess, ModesListsAndSenders)
{
    struct Case {
        const char* userMode;
        const char* user;
        const char* domainMode;
        const char* domain;
        const char* sender;
        bool refused;
    };
    const Case cases[] = {
        {"2", "", "0", "spam.org", "x@SPAM.org", true}, // deny-list the other way round
        {"2", "", "0", "spam.org", "x@example.com", false},
        {"1", "Joe@Example.com", "2", "", "JOE@example.COM", false},
        {"1", "Joe@Example.com", "2", "", "ann@example.com", true},
        {"1", "", "0", "", "joe@example.com", true},   // an empty allow-list refuses everybody
        {"0", "", "1", "a.com", "nodomain", true},     // no "@": no domain, so not listed
        {"0", "", "0", "a.com", "nodomain", false},
        {"0", "", "1", "b", "x@b@c", false},           // only the text between the first two @
        {"0", "", "1", "a.com", "", true},             // an empty sender is not listed
        {"0", "", "0", "a.com", "", false},
        {"1", "<>", "2", "", "<>", false},
        {"x", "", "x", "", "joe@example.com", false},  // unknown modes are off
    };
    for (const Case& c : cases) {
        // Starts each row without the lists of the one before.
        exec("DELETE FROM Configuration");
        setting(kOut, "ACLUserFilter", c.userMode);
        setting(kOut, "ACLDomainFilter", c.domainMode);
        if (*c.user)
            entry(kOut, "ACL_EmailUser", c.user);
        if (*c.domain)
            entry(kOut, "ACL_Domain", c.domain);
        TestRuleContext context;
        EmailAccessRule rule;
        rule.Load(context);
        TestFields mail = Mail(c.sender);
        const pallor::Verdict verdict = rule.Process(context, mail);
        const std::string label = std::string(c.userMode) + "/" + c.user + "/" + c.domainMode + "/" + c.domain +
            " sender '" + c.sender + "'";
        EXPECT_EQ(verdict.remove, c.refused) << label;
        EXPECT_EQ(verdict.haltProc.value_or(false), c.refused) << label;
        // The count proves one report for each refusal, also where both checks are in force, and
        // none for an accepted sender.
        EXPECT_EQ(context.count(21), c.refused ? 1 : 0) << label;
    }
}

// The allow-list of users is empty, so each message here is refused. What varies is whether a
// notice can be made, and what becomes of the message if not.
TEST_P(EmailAccess, NoticesWhenTheSenderHasNoMailboxOrTheMessageNoRecipient)
{
    setting(kOut, "ACLUserFilter", "1");
    setting(kOut, "UnAuthNotify", "1");
    // Also when the gateway relays outbound mail: the sender is only what
    // the client claimed, and the notice would carry its text there.
    for (const char* outboundService : {"1", "0"}) {
        // Adds the service value to the failure messages, as both rounds run the same checks.
        SCOPED_TRACE(outboundService);
        WriteOutboundService(outboundService);
        TestRuleContext context;
        EmailAccessRule rule;
        rule.Load(context);
        // The sender is missing from the address book. The message is removed all the same, and
        // exception 22 records that no notice went out, next to 21 for the refusal.
        TestFields stranger = Mail("eve@other.org");
        const pallor::Verdict verdict = rule.Process(context, stranger);
        EXPECT_TRUE(verdict.remove) << "refused without a notice";
        EXPECT_EQ(context.count(21), 1);
        EXPECT_EQ(context.count(22), 1);
        EXPECT_EQ(rowCount("GWQueue"), 0);
    }
    // The registry still holds "0" from the last round, so this rule loads with outboundViaPOP3
    // true.
    TestRuleContext context;
    EmailAccessRule rule;
    rule.Load(context);
    EXPECT_TRUE(rule.outboundViaPOP3());
    pallor::Verdict verdict;

    // With joe in the book the sender can be told, which leaves the missing recipient as the one
    // obstacle to the notice.
    context.emailUsers.insert("joe@example.com", {"Joe", "", "joe@example.com"});
    TestFields noRecipient = Mail("joe@example.com", QString());
    verdict = rule.Process(context, noRecipient);
    EXPECT_FALSE(verdict.remove) << "the notice cannot be made, so the message stays";
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true)) << "but goes no further";

    // An empty sender is not listed, so it is refused. With nobody to notify, the message need not
    // wait for a notice and can be removed.
    TestFields senderless = Mail(QString());
    verdict = rule.Process(context, senderless);
    EXPECT_TRUE(verdict.remove) << "nobody to tell; refused all the same";
    EXPECT_EQ(rowCount("GWQueue"), 0);
}

// The refused subject is copied into the subject of the notice. A line break in it would begin a
// new header line there, so each of the two characters "\r" and "\n" becomes a blank, which gives
// the two blanks after "Hi".
TEST_P(EmailAccess, RejectionSubjectCannotAddHeaderLines)
{
    setting(kOut, "ACLUserFilter", "1");
    setting(kOut, "UnAuthNotify", "1");
    WriteOutboundService("1");
    TestRuleContext context;
    // The sender must be known, or no notice would be queued and there would be no subject to
    // check.
    context.emailUsers.insert("eve@other.org", {"Eve", "", "eve@other.org"});
    EmailAccessRule rule;
    rule.Load(context);
    TestFields mail = Mail("eve@other.org");
    mail.SetText("Subject", "Hi\r\nBcc: victim@example.com");
    EXPECT_TRUE(rule.Process(context, mail).remove);
    EXPECT_EQ(strings("SELECT Subject FROM GWQueue"), QStringList{"Undeliverable: Hi  Bcc: victim@example.com"});
}

// Runs the e-mail cases on both databases, like those of the SMS suite.
TESSEL_ON_BOTH_DATABASES(EmailAccess);

} // namespace
} // namespace tessel::pallor1
