// The SMS to e-mail rule over a real database: admission, refusals with
// their log entries, exceptions and notices, addressed mail and replies.
#include "pallor/0/inboundrule.h"
#include "rulefixture.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using pallor0::InboundRule;

class InboundTest : public RuleTest {
protected:
    void SetUp() override
    {
        RuleTest::SetUp();
        if (HasFatalFailure())
            return;
        AddSMSUser(QStringLiteral("Sam Mobile"), QStringLiteral("+44 7700 900001"), QStringLiteral("sam@corp.example"));
        AddMailUser(QStringLiteral("Bob Desk"), QStringLiteral("bob@corp.example"));
        AddMailUser(QStringLiteral("Alice Desk"), QStringLiteral("alice@corp.example"));
        SetValue(QStringLiteral("\\Accounts"), QStringLiteral("FilterMobileNumbers"), QStringLiteral("1"));
        SetInbound(QStringLiteral("MOMessages"), QStringLiteral("1"));
    }

    static RuleMessage Sms(const QString& from, const QString& body, const QString& to = QString())
    {
        RuleMessage item;
        item.Add(QStringLiteral("SMSQID"), 7);
        item.Add(QStringLiteral("FromAddress"), from);
        item.Add(QStringLiteral("ToAddress"), to);
        item.Add(QStringLiteral("DTReceived"), QStringLiteral("2026-12-14 10:00:00"));
        item.Add(QStringLiteral("MessageID"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        item.Add(QStringLiteral("Segment"), 0);
        item.Add(QStringLiteral("Content"), QStringLiteral("Windows-1252"));
        item.Add(QStringLiteral("DataCoding"), QStringLiteral("00"));
        item.Add(QStringLiteral("Source"), QStringLiteral("Modem 1"));
        item.Add(QStringLiteral("Body"), body);
        return item;
    }

    // An e-mail that the gateway sent as SMS, as its log entry records it.
    void SentMessage(const QString& messageId, const QString& from, const QString& subject)
    {
        QString cost;
        ASSERT_TRUE(data->WriteTransLog(QStringLiteral("2026-12-13 09:00:00"), messageId, QStringLiteral("Windows-1252"),
                                        from, QStringLiteral("Alice Desk"), QStringLiteral("447700900001"),
                                        QStringLiteral("Sam Mobile"), subject, QStringLiteral("Are you coming?"),
                                        QStringLiteral("O"), QStringLiteral("Unknown Network"), cost,
                                        QStringLiteral("0"), QStringLiteral("0")));
    }
};

TEST_P(InboundTest, AddressedSmsBecomesMailForTheUser)
{
    SetInbound(QStringLiteral("EmailFooter"), QStringLiteral("\r\n-- sent by SMS"));
    InboundRule rule;
    Ready(rule);
    RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("<BOB@corp.example> Hello  there"));
    const RuleRun run = Run(rule, item);
    EXPECT_TRUE(run.Remove);
    EXPECT_EQ(run.ErrorNum, 0);
    EXPECT_FALSE(run.HaltProc);

    const auto mail = GatewayItems();
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(mail[0]["toaddress"].toString(), QStringLiteral("bob@corp.example"));
    EXPECT_EQ(mail[0]["fromaddress"].toString(), QStringLiteral("sam@corp.example"));
    EXPECT_EQ(mail[0]["fromname"].toString(), QStringLiteral("Sam Mobile"));
    EXPECT_EQ(mail[0]["subject"].toString(), QStringLiteral("SMS message"));
    EXPECT_EQ(mail[0]["body"].toString(), QStringLiteral(" there\r\n-- sent by SMS").prepend(QStringLiteral("Hello ")));
    EXPECT_EQ(mail[0]["source"].toString(), QStringLiteral("TesselServer"));

    const auto log = LogEntries(QStringLiteral("I"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0]["status"].toInt(), 1);
    EXPECT_EQ(log[0]["type"].toInt(), 3);
    EXPECT_EQ(log[0]["toaddress"].toString(), QStringLiteral("bob@corp.example"));
    EXPECT_EQ(log[0]["toname"].toString(), QStringLiteral("Bob Desk"));
    EXPECT_EQ(log[0]["extdata2"].toString(), QStringLiteral("Modem 1"));
}

TEST_P(InboundTest, UnknownSenderGetsDefaultsWhenSendersAreNotChecked)
{
    SetInbound(QStringLiteral("AuthSMSUsers"), QStringLiteral("0"));
    InboundRule rule;
    Ready(rule);
    RuleMessage item = Sms(QStringLiteral("64211234567@carrier.example"), QStringLiteral("bob@corp.example hi"));
    EXPECT_TRUE(Run(rule, item).Remove);
    const auto mail = GatewayItems();
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(mail[0]["fromaddress"].toString(), QStringLiteral("64211234567@gw.example"));
    EXPECT_EQ(mail[0]["fromname"].toString(), QStringLiteral("Mobile User - (64211234567@carrier.example)"));
}

struct RefusalCase {
    const char* name;
    const char* from;
    const char* body;
    const char* dataCoding;
    const char* moMessages;
    qint32 status;
    const char* description;
};

TEST_P(InboundTest, RefusalsInTheOrderOfTheChecksWithTheirTexts)
{
    const RefusalCase cases[] = {
        {"unknown sender before content", "447700900999", "bob@corp.example hi", "unknown", "1", 21,
         "SMS recieved from unauthorised user. Origin address is: 447700900999"},
        {"unsupported content", "447700900001", "bob@corp.example hi", "unknown", "1", 24,
         "Unable to process SMS message since data contains unsupported content. Origin address is: 447700900001"},
        {"sequence number without mobile e-mail", "447700900001", "12 see you", "00", "0", 22,
         "Unable to route incoming SMS message. Cannot match sequence number: 12 to a sent message"},
        {"address without mobile e-mail", "447700900001", "bob@corp.example see you", "00", "0", 22,
         "Unable to route incoming SMS message. Mobile originated e-mail messages are not allowed"},
        {"one word without mobile e-mail", "447700900001", "12", "00", "0", 22,
         "Unable to route incoming SMS message. Cannot identify target address or recipient"},
        {"no target address", "447700900001", "hello bob", "00", "1", 22,
         "Unable to route incoming SMS message. Cannot determine target e-mail address"},
        {"target word with a line break", "447700900001", "bob@corp.example\r\nBcc: x@y.example hi", "00", "1", 22,
         "Unable to route incoming SMS message. Cannot determine target e-mail address"},
        {"target not listed", "447700900001", "carol@corp.example hi", "00", "1", 23,
         "Unable to route incoming SMS message. Target address 'carol@corp.example' is not listed in the Gateway "
         "users address book"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM TransLog"));
        SetInbound(QStringLiteral("MOMessages"), QString::fromLatin1(c.moMessages));
        InboundRule rule;
        Ready(rule);
        RuleMessage item = Sms(QString::fromLatin1(c.from), QString::fromLatin1(c.body));
        item.Add(QStringLiteral("DataCoding"), QString::fromLatin1(c.dataCoding));
        const RuleRun run = Run(rule, item);
        EXPECT_TRUE(run.Remove);
        EXPECT_TRUE(run.HaltProc) << "a refusal halts processing";
        EXPECT_TRUE(run.Exceptions);
        ASSERT_EQ(run.numbers.size(), 1);
        EXPECT_EQ(run.numbers[0], c.status);
        EXPECT_EQ(run.types[0], 4);
        EXPECT_EQ(run.descriptions[0], QString::fromUtf8(c.description));
        const auto log = LogEntries(QStringLiteral("I"));
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0]["status"].toInt(), c.status);
        EXPECT_EQ(log[0]["extdata2"].toString(), QStringLiteral("Modem 1"));
        EXPECT_TRUE(GatewayItems().isEmpty());
        EXPECT_TRUE(SmsItems().isEmpty()) << "no notices are asked for";
    }
}

TEST_P(InboundTest, EmptyAddressBookHaltsWithoutTrace)
{
    exec(QStringLiteral("DELETE FROM Users WHERE UserType = 1"));
    InboundRule rule;
    Ready(rule);
    RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example hi"));
    const RuleRun run = Run(rule, item);
    EXPECT_FALSE(run.Remove);
    EXPECT_TRUE(run.bAbort);
    ASSERT_EQ(run.numbers.size(), 1);
    EXPECT_EQ(run.numbers[0], 10);
    EXPECT_EQ(run.types[0], 1);
    EXPECT_EQ(run.descriptions[0], QStringLiteral("The SMS address book is empty. Rules processing has halted."));
    EXPECT_TRUE(LogEntries(QStringLiteral("I")).isEmpty());
}

TEST_P(InboundTest, AddressBookThatCannotAnswerKeepsTheItem)
{
    exec(QStringLiteral("DROP TABLE UsersGroups"));
    exec(QStringLiteral("DROP TABLE Users"));
    InboundRule rule;
    Ready(rule);
    RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example hi"));
    const RuleRun run = Run(rule, item);
    EXPECT_FALSE(run.Remove);
    EXPECT_NE(run.ErrorNum, 0);
    EXPECT_TRUE(LogEntries(QStringLiteral("I")).isEmpty());
}

TEST_P(InboundTest, NoticesToTheAdministratorAndTheSender)
{
    SetValue(QString(), QStringLiteral("SysAdmin"), QStringLiteral("admin@corp.example"));
    SetInbound(QStringLiteral("NonRouteToSA"), QStringLiteral("1"));
    SetInbound(QStringLiteral("NotifyNonRoute"), QStringLiteral("1"));
    InboundRule rule;
    Ready(rule);
    const QString body = QStringLiteral("hello bob, this text is longer than forty characters");
    RuleMessage item = Sms(QStringLiteral("447700900001@carrier.example"), body);
    const RuleRun run = Run(rule, item);
    EXPECT_TRUE(run.Remove);
    const QString reason = QStringLiteral("Unable to route incoming SMS message. Cannot determine target e-mail address");

    const auto mail = GatewayItems();
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(mail[0]["toaddress"].toString(), QStringLiteral("admin@corp.example"));
    EXPECT_EQ(mail[0]["fromaddress"].toString(), kUnattended);
    EXPECT_EQ(mail[0]["subject"].toString(), QStringLiteral("Non routable SMS message"));
    EXPECT_EQ(mail[0]["body"].toString(),
              QStringLiteral("Tessel:Server was unable to send the following message:\r\n\r\nFROM: 447700900001 [Sam "
                             "Mobile]\r\nCONTENT: ") +
                  body + QStringLiteral("\r\n\r\nREASON: ") + reason +
                  QStringLiteral(".\r\n\r\n---\r\nNote: Please do not reply to this message since it has been sent "
                                 "from an unattended mailbox. "));

    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 1);
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900001@carrier.example"));
    EXPECT_EQ(sms[0]["body"].toString(), QStringLiteral("FRM:TesselServer\r\n") + reason + QStringLiteral("\r\n---\r\n") +
                                             body.left(40) + QStringLiteral("\r\n---\r\n"));
    const auto noticeLog = LogEntries(QStringLiteral("O"));
    ASSERT_EQ(noticeLog.size(), 1);
    EXPECT_EQ(noticeLog[0]["messageid"], sms[0]["messageid"]);
    EXPECT_EQ(noticeLog[0]["toname"].toString(), QStringLiteral("Sam Mobile"));
}

TEST_P(InboundTest, ContinuationPartIsRefusedWithoutNotices)
{
    SetInbound(QStringLiteral("NotifyNonRoute"), QStringLiteral("1"));
    SetInbound(QStringLiteral("MOMessages"), QStringLiteral("0"));
    InboundRule rule;
    Ready(rule);
    RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("second part"));
    item.Add(QStringLiteral("Segment"), 1);
    EXPECT_TRUE(Run(rule, item).Remove);
    EXPECT_EQ(LogEntries(QStringLiteral("I")).size(), 1);
    EXPECT_TRUE(SmsItems().isEmpty());
}

TEST_P(InboundTest, ReplyBecomesReMailToTheOriginalSenderWithQuote)
{
    SentMessage(QStringLiteral("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD"), QStringLiteral("alice@corp.example"),
                QStringLiteral("Meeting"));
    SetInbound(QStringLiteral("MOMessages"), QStringLiteral("0"));
    InboundRule rule;
    Ready(rule);
    RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("Yes, see you there"),
                           QStringLiteral("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD@gw.example"));
    const RuleRun run = Run(rule, item);
    EXPECT_TRUE(run.Remove);
    const auto mail = GatewayItems();
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(mail[0]["toaddress"].toString(), QStringLiteral("alice@corp.example"));
    EXPECT_EQ(mail[0]["subject"].toString(), QStringLiteral("RE: Meeting"));
    const QString mailBody = mail[0]["body"].toString();
    EXPECT_TRUE(mailBody.startsWith(QStringLiteral("Yes, see you there\r\n\r\n-----Original Message-----\r\n")));
    EXPECT_TRUE(mailBody.contains(QStringLiteral("Subject: RE: Meeting\r\n\r\nAre you coming?")));
    EXPECT_TRUE(mailBody.contains(QStringLiteral("To: Sam Mobile [sam@corp.example]")));
    const auto log = LogEntries(QStringLiteral("I"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0]["type"].toInt(), 1);
    EXPECT_EQ(log[0]["parentid"].toString(), QStringLiteral("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD"));
}

TEST_P(InboundTest, RepliesThatCannotBeMatched)
{
    SentMessage(QStringLiteral("11112222333344441111222233334444"), kUnattended, QStringLiteral("Notice"));
    SentMessage(QStringLiteral("55556666777788885555666677778888"), QString(), QStringLiteral("Nobody"));
    const struct {
        const char* reference;
        const char* tlOff;
        const char* reason;
    } cases[] = {
        {"FFFFEEEEDDDDCCCCFFFFEEEEDDDDCCCC", "0",
         "Unable to route incoming SMS message. Cannot match to a sent message"},
        {"11112222333344441111222233334444", "1",
         "Unable to route incoming SMS message. Cannot match to a sent message"},
        {"11112222333344441111222233334444", "0",
         "Unable to route incoming SMS message. Recipient 'unattended@gw.example' is not a valid Gateway user"},
        {"55556666777788885555666677778888", "0",
         "Unable to route incoming SMS message. Recipient '' is not a valid Gateway user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        writeDatabaseSetting(QStringLiteral("TLOff"), QString::fromLatin1(c.tlOff));
        InboundRule rule;
        Ready(rule);
        RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("ok"), QString::fromLatin1(c.reference));
        const RuleRun run = Run(rule, item);
        EXPECT_TRUE(run.Remove);
        EXPECT_EQ(run.ErrorNum, 0);
        ASSERT_EQ(run.numbers.size(), 1);
        EXPECT_EQ(run.numbers[0], 22);
        EXPECT_EQ(run.descriptions[0], QString::fromLatin1(c.reason));
        EXPECT_TRUE(GatewayItems().isEmpty());
    }
}

TEST_P(InboundTest, ProcessedPartMarkersAreRemovedWhileTheLogIsOff)
{
    // A later part of a joined message, as the receiver leaves it: its
    // ToAddress names the first part's MessageID, whose log entry cannot be
    // read while the log is off.
    writeDatabaseSetting(QStringLiteral("TLOff"), QStringLiteral("1"));
    SetInbound(QStringLiteral("NotifyNonRoute"), QStringLiteral("1"));
    const struct {
        const char* moMessages;
        const char* authEmailUsers;
    } cases[] = {{"1", "1"}, {"1", "0"}, {"0", "1"}, {"0", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("MOMessages %1, AuthEmailUsers %2").arg(c.moMessages, c.authEmailUsers).toStdString());
        SetInbound(QStringLiteral("MOMessages"), QString::fromLatin1(c.moMessages));
        SetInbound(QStringLiteral("AuthEmailUsers"), QString::fromLatin1(c.authEmailUsers));
        InboundRule rule;
        Ready(rule);
        RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("Processed SMS message segment 2/2"),
                               QStringLiteral("FEDCBA9876543210FEDCBA9876543210"));
        item.SetValue(QStringLiteral("Segment"), 1);
        const RuleRun run = Run(rule, item);
        EXPECT_TRUE(run.Remove);
        EXPECT_EQ(run.ErrorNum, 0);
        EXPECT_TRUE(GatewayItems().isEmpty());
        EXPECT_TRUE(SmsItems().isEmpty());
    }
    EXPECT_EQ(rowCount(QStringLiteral("TransLog")), 0);
}

TEST_P(InboundTest, FailedMailWriteKeepsTheItemWithoutALogEntry)
{
    exec(QStringLiteral("DROP TABLE GWQueue CASCADE").replace(QStringLiteral(" CASCADE"),
                                                                isSQLite() ? QString() : QStringLiteral(" CASCADE")));
    InboundRule rule;
    Ready(rule);
    RuleMessage item = Sms(QStringLiteral("447700900001"), QStringLiteral("bob@corp.example hi"));
    const RuleRun run = Run(rule, item);
    EXPECT_FALSE(run.Remove);
    EXPECT_TRUE(run.Exceptions);
    EXPECT_TRUE(run.numbers.contains(30));
    EXPECT_TRUE(LogEntries(QStringLiteral("I")).isEmpty()) << "the mail is written before its log entry";
}

TESSEL_ON_BOTH_DATABASES(InboundTest);

} // namespace
} // namespace tessel::test
