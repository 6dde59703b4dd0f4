// The content rules over a real database (SQLite and PostgreSQL): hand-off
// at status 7, forwarding, the criteria's order, keywords and the
// non-delivery report.
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "pallor/1/rulefixture.h"
#include "pallor/2/contentrule.h"
#include "pallor/2/keywordrule.h"

#include <gtest/gtest.h>

namespace tessel::pallor2 {
namespace {

using test::RuleDatabaseTest;
using test::TestFields;
using test::TestRuleContext;

const QString kIn = QStringLiteral("Pallor2_Inbound");
const QString kOut = QStringLiteral("Pallor2_Outbound");

// The tests store their settings first, then call Load, then pass the fields of a queued SMS to
// Process, and finally look at the verdict, the changed fields and the tables.
class ContentHandOff : public RuleDatabaseTest {
protected:
    // The queue item and the fields the host hands over for it.
    TestFields queued(const QString& from, const QString& body, const QString& toAddress = QString())
    {
        const QString id = inboundSMS(from, body, toAddress);
        // SMSQID ties the fields to the row just inserted, which is how a test sees the rule's
        // change in the queue. The source is always "Modem A", the name the device condition and
        // the extended log are checked against.
        return {{"SMSQID", id},      {"FromAddress", from},  {"Body", body},
                {"ToAddress", toAddress}, {"Source", "Modem A"}, {"MessageID", "MSG1"},
                {"DTReceived", "2026-03-04 10:00:00"}, {"Content", "Windows-1252"}};
    }
    // Joining with a NULL gives NULL, so without COALESCE an untouched row would lose its status
    // as well.
    QStringList item() { return strings("SELECT Status || '|' || COALESCE(Subject, '') || '|' || "
                                        "COALESCE(ToAddress, '') FROM SMSQueue"); }
};

TEST_P(ContentHandOff, MatchingRowHandsOffAtStatusSevenAndLogs)
{
    setting(kIn, "SMS_ECL_HandOff", "2");
    entry(kIn, "SMS_ECL_CONTENT", "12|Weather|1|RAIN|1|0|");
    TestRuleContext context;
    // The sender is known under this name, which has to turn up as FromName in the transaction
    // log.
    context.smsUsers.insert("6421000", {"Ann", "Ops", ""});
    ContentRule rule;
    rule.Load(context);

    TestFields sms = queued("6421000", "Heavy rain tomorrow");
    const pallor::Verdict verdict = rule.Process(context, sms);
    EXPECT_FALSE(verdict.remove);
    // haltProc has three outcomes in these tests: true after a hand-off, false after a forward,
    // and no value when the rule leaves the message alone.
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));
    EXPECT_EQ(item(), QStringList{"7|12|ECL_Weather@TesselServer"});
    // The log entry names the recipient by the part of the hand-off address before the at sign,
    // and takes the criterion's ID as its subject.
    EXPECT_EQ(strings("SELECT ToAddress || '|' || ToName || '|' || Subject || '|' || Type || '|' || Status || '|' "
                      "|| FromName FROM TransLog"),
              QStringList{"ECL_Weather@TesselServer|ECL_Weather|12|3|1|Ann"});
    EXPECT_EQ(strings("SELECT ExtData2 FROM TransLogExt"), QStringList{"Modem A"});
    EXPECT_EQ(rowCount("GWQueue"), 0) << "no e-mail is made";
    EXPECT_TRUE(context.exceptions.isEmpty());

    // The same loaded rule gets a second message, so nothing of the first verdict may carry over.
    TestFields dry = queued("6421000", "sunny");
    EXPECT_FALSE(rule.Process(context, dry).haltProc.has_value());
}

TEST_P(ContentHandOff, ModesAndForwarding)
{
    struct Case {
        const char* mode;
        const char* forwardAll;
        const char* address;
        const char* row; // empty: no criterion
        const char* body;
        const char* newBody; // empty: handed off or untouched
        const char* status;  // the queue item's status afterwards
    };
    const Case cases[] = {
        {"0", "0", "", "", "Hello", "", "0"},
        {"1", "0", "", "", "Hello", "", "7"},
        {"1", "1", "desk@example.com", "", "Hello", "desk@example.com Hello", "0"},
        {"1", "1", "", "", "Hello", "", "7"}, // an empty forward address means no forward
        {"9", "0", "", "", "Hello", "", "0"}, // an unknown mode means off
        {"2", "0", "", "", "Hello", "", "0"}, // no criteria
        {"2", "0", "", "1|A|1|hello|0|0|", "Hello", "", "0"},         // disabled
        {"2", "0", "", "1|A|1|hello|1|1|", "Hello", "", "7"},         // forward without address: handed off
        {"2", "1", "desk@x.com", "1|A|1|hello|1|1|own@y.com", "Hello", "own@y.com Hello", "0"},
        {"2", "0", "", "1|A|1|hello|yes|0|", "Hello", "", "0"},       // a faulty switch: skipped
    };
    for (const Case& c : cases) {
        // Both tables are emptied for each case, so that no setting of an earlier case applies and
        // item() has a single row.
        exec("DELETE FROM Configuration");
        exec("DELETE FROM SMSQueue");
        setting(kIn, "SMS_ECL_HandOff", c.mode);
        setting(kIn, "SMS_ECL_ForwardToEmail", c.forwardAll);
        // Without an address the setting is not written at all, so these cases cover a missing
        // item.
        if (*c.address)
            setting(kIn, "SMS_ECL_ForwardingAddress", c.address);
        if (*c.row)
            entry(kIn, "SMS_ECL_CONTENT", c.row);
        TestRuleContext context;
        ContentRule rule;
        rule.Load(context);
        TestFields sms = queued("6421000", c.body);
        const pallor::Verdict verdict = rule.Process(context, sms);
        const std::string label = std::string("mode ") + c.mode + " forward " + c.forwardAll + " row " + c.row;
        EXPECT_FALSE(verdict.remove) << label;
        // An empty newBody stands for "unchanged", so the original body is expected then.
        EXPECT_EQ(sms.Text("Body"), *c.newBody ? QString(c.newBody) : QString(c.body)) << label;
        // The status is the first part of item()'s text. value(0) gives an empty string if the row
        // is gone, so the comparison fails instead of reading past the list.
        EXPECT_EQ(item().value(0).section('|', 0, 0), c.status) << label;
        if (*c.newBody) {
            EXPECT_EQ(verdict.haltProc, std::optional<bool>(false)) << label;
        }
    }
}

TEST_P(ContentHandOff, ForwardedReplyLosesItsTargetAndRowsGoInTextOrder)
{
    setting(kIn, "SMS_ECL_HandOff", "2");
    // ID 2 is stored first and is the smaller number, yet "10|B" comes first as text because '1'
    // sorts before '2'. Both rows match the body, so the address shows which was tried first.
    entry(kIn, "SMS_ECL_CONTENT", "2|A|1|X|1|1|a@example.com");
    entry(kIn, "SMS_ECL_CONTENT", "10|B|1|X|1|1|b@example.com");
    TestRuleContext context;
    ContentRule rule;
    rule.Load(context);
    TestFields reply = queued("6421000", "an X", "0123456789ABCDEF0123456789ABCDEF");
    rule.Process(context, reply);
    EXPECT_EQ(reply.Text("Body"), "b@example.com an X") << "ID 10 sorts before ID 2";
    // Process works on the caller's fields: besides the new body, the reply target has to be
    // emptied there.
    EXPECT_EQ(reply.Text("ToAddress"), "") << "a forward is not taken for a reply";
}

TEST_P(ContentHandOff, ConditionsOnStartSenderAndDevice)
{
    // The device condition finds its name in the registry under the port. COM3 gets the same name
    // that queued() uses as the source; COM4 gets none, so its case must not match.
    RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Modx Connector\\COM3",
                           "DeviceName", RegValueType::String, "Modem A");
    setting(kIn, "SMS_ECL_HandOff", "2");
    struct Case {
        const char* row;
        const char* from;
        const char* body;
        bool handedOff;
    };
    const Case cases[] = {
        {"1|S|0|stop|1|0|", "6421000", "Stop now", true},
        {"1|S|0|stop|1|0|", "6421000", "please stop", false},
        {"1|N|2|+6421|1|0|", "6421000", "x", true},
        {"1|N|2|6422|1|0|", "6421000", "x", false},
        {"1|D|3|COM3|1|0|", "6421000", "x", true},
        {"1|D|3|COM4|1|0|", "6421000", "x", false},
    };
    for (const Case& c : cases) {
        // Only the criteria are deleted, because the hand-off mode written before the loop has to
        // stay.
        exec("DELETE FROM Configuration WHERE ConfName = 'SMS_ECL_CONTENT'");
        exec("DELETE FROM SMSQueue");
        entry(kIn, "SMS_ECL_CONTENT", c.row);
        TestRuleContext context;
        ContentRule rule;
        rule.Load(context);
        TestFields sms = queued(c.from, c.body);
        rule.Process(context, sms);
        // The start of the text is enough here, since status 7 alone marks a hand-off.
        EXPECT_EQ(item().value(0).startsWith("7|"), c.handedOff) << c.row << " on " << c.body;
    }
}

TEST_P(ContentHandOff, FailedLogWriteRestoresStatusAndTarget)
{
    setting(kIn, "SMS_ECL_HandOff", "1");
    TestRuleContext context;
    ContentRule rule;
    rule.Load(context);
    TestFields sms = queued("6421000", "hello", "REPLYTARGET");
    // Only the field is changed, not the queued row, so the hand-off itself can be written and the
    // failure comes with the log entry.
    sms.SetText("MessageID", QString(40, QLatin1Char('M'))); // too long for the transaction log
    const pallor::Verdict verdict = rule.Process(context, sms);
    // Processing halts even though the hand-off was undone. The SMS is back at status 0 with its
    // old target, so it is neither marked as handed off without a log entry nor passed on.
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));
    EXPECT_EQ(strings("SELECT Status || '|' || ToAddress FROM SMSQueue"), QStringList{"0|REPLYTARGET"});
    EXPECT_EQ(context.count(30), 1);
}

TEST_P(ContentHandOff, FaultyRowsAreReportedOnceAndTheOthersStillWork)
{
    setting(kIn, "SMS_ECL_HandOff", "2");
    entry(kIn, "SMS_ECL_CONTENT", "1|Bad|1|RAIN|on|0|");
    entry(kIn, "SMS_ECL_CONTENT", "2|Short|1|RAIN");
    entry(kIn, "SMS_ECL_CONTENT", "3|Good|1|RAIN|1|0|");
    TestRuleContext context;
    ContentRule rule;
    rule.Load(context);
    // Checked before any message is processed: Load does the reporting, with a different number
    // for each kind of fault.
    EXPECT_EQ(context.count(13), 1) << "the row whose switch is no number";
    EXPECT_EQ(context.count(9), 1) << "the row of too few fields";
    TestFields sms = queued("6421000", "rain again");
    EXPECT_EQ(rule.Process(context, sms).haltProc, std::optional<bool>(true));
    EXPECT_EQ(item(), QStringList{"7|3|ECL_Good@TesselServer"});
    // The count is still that of Load, so Process must not report the faulty rows again for each
    // message.
    EXPECT_EQ(context.exceptions.size(), 2) << "nothing more is reported per message";
}

TEST_P(ContentHandOff, ReloadResetsForwardAll)
{
    setting(kIn, "SMS_ECL_ForwardToEmail", "1");
    TestRuleContext context;
    ContentRule rule;
    rule.Load(context);
    // The switch is on although no forwarding address is stored; it shows the setting alone. In
    // mode 1 that combination ends in a hand-off, as a case in ModesAndForwarding shows.
    EXPECT_TRUE(rule.forwardAll());
    setting(kIn, "SMS_ECL_ForwardToEmail", "0");
    // The same object is loaded again. A Load that only ever switched the flag on would leave it
    // true.
    rule.Load(context);
    EXPECT_FALSE(rule.forwardAll());
}

TESSEL_ON_BOTH_DATABASES(ContentHandOff);

// Adds nothing to the base class; its own name lets the keyword tests form a suite that is run on
// both databases separately from the hand-off tests.
class Keywords : public RuleDatabaseTest {};

// The two recipients are one string with a semicolon, so the report can be checked for carrying
// them over unchanged.
TestFields Mail(const QString& from, const QString& subject, const QString& body)
{
    return {{"FromAddress", from}, {"ToAddress", "6421@gw;6422@gw"}, {"Subject", subject}, {"Body", body}};
}

TEST_P(Keywords, KeywordRemovesAndReportsOrStaysSilent)
{
    entry(kOut, "EMAIL_ECL_CONTENT", "FREE|1");
    entry(kOut, "EMAIL_ECL_CONTENT", "quiet|0");
    entry(kOut, "EMAIL_ECL_CONTENT", "broken");
    // This name becomes the first part of the host in the report's last line,
    // "mx1.tesselserver.domain".
    RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Services\\Portway",
                           "LocalHostName", RegValueType::String, "mx1");
    TestRuleContext context;
    KeywordRule rule;
    rule.Load(context);
    EXPECT_EQ(context.count(9), 1) << "the row without a flag is reported once";
    // The fault from Load is dropped so that the counts below start at zero and exceptions[0] is
    // the removal.
    context.exceptions.clear();

    TestFields clean = Mail("joe@example.com", "hello", "world");
    EXPECT_FALSE(rule.Process(context, clean).remove);
    EXPECT_TRUE(context.exceptions.isEmpty());

    TestFields offer = Mail("joe@example.com", "free offer", "x");
    pallor::Verdict verdict = rule.Process(context, offer);
    EXPECT_TRUE(verdict.remove);
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));
    // Asserted, because the next line reads the first exception.
    ASSERT_EQ(context.count(24), 1);
    EXPECT_EQ(context.exceptions[0].description,
              "Exception content found; message removed. Origin address: joe@example.com");
    EXPECT_EQ(strings("SELECT ToAddress || '|' || FromAddress || '|' || Subject FROM GWQueue"),
              QStringList{"joe@example.com|postmaster|Undeliverable:free offer"});
    const QStringList bodies = strings("SELECT Body FROM GWQueue");
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_TRUE(bodies[0].contains("          6421@gw;6422@gw")) << bodies[0].toStdString();
    EXPECT_TRUE(bodies[0].contains("<mx1.tesselserver.domain #5.5.0 smtp;554")) << bodies[0].toStdString();

    // This keyword is in the body and in other letter case; it removes the mail just as well.
    TestFields silent = Mail("joe@example.com", "x", "keep it QUIET");
    EXPECT_TRUE(rule.Process(context, silent).remove);
    // The one row is the report from the offer above, so the count must stay as it was.
    EXPECT_EQ(rowCount("GWQueue"), 1) << "no report for a silent keyword";

    // FREE asks for a report, but without a sender there is nobody to send it to. The removal must
    // not depend on that.
    TestFields senderless = Mail(QString(), "FREE", "");
    verdict = rule.Process(context, senderless);
    EXPECT_TRUE(verdict.remove) << "senderless mail is checked too; only the report is skipped";
    EXPECT_EQ(rowCount("GWQueue"), 1);
}

TEST_P(Keywords, ReportThatCannotBeStoredKeepsTheMessage)
{
    entry(kOut, "EMAIL_ECL_CONTENT", "FREE|1");
    TestRuleContext context;
    KeywordRule rule;
    rule.Load(context);
    // With the table renamed, the report cannot be inserted, which is the failure this test needs.
    exec("ALTER TABLE GWQueue RENAME TO GWQueueAway");
    TestFields offer = Mail("joe@example.com", "free", "");
    const pallor::Verdict verdict = rule.Process(context, offer);
    // The table gets its name back before the first check, because a failed ASSERT leaves the test
    // at once and would skip it.
    exec("ALTER TABLE GWQueueAway RENAME TO GWQueue");
    EXPECT_FALSE(verdict.remove);
    // The message is kept, since its sender could not be told, but it must not go on to later
    // processing either.
    EXPECT_EQ(verdict.haltProc, std::optional<bool>(true));
    ASSERT_EQ(context.count(24), 1);
    // The failure itself is reported once under 24, the number a removal also uses, so the texts
    // have to be searched to tell the two apart.
    for (const auto& e : context.exceptions)
        EXPECT_FALSE(e.description.contains("message removed")) << "only a removed message is called removed";
}

TEST_P(Keywords, MissingHostNameIsSmtp)
{
    // Needs a registry without LocalHostName; the value written by the test above must not still
    // be there.
    EXPECT_EQ(KeywordRule::LocalHostName(), "smtp");
}

TESSEL_ON_BOTH_DATABASES(Keywords);

} // namespace
} // namespace tessel::pallor2
