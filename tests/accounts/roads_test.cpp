// Both roads with the real programs while the address book is a directory:
// slapd holds Ann with her mail and mobile, and the rules host reads her
// from it at every pass. Her mail becomes an SMS, an SMS from her mobile
// reaches her address through the upstream relay, and once she is removed
// from the directory both are refused at the next pass; while the directory
// does not answer, the items wait.
#include "accounts/support/odbcsource.h"
#include "accounts/support/slapdserver.h"
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "roads/roadfixture.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Two fixtures drive the same flow with the address book held first in an LDAP server, then in an
// ODBC view. Each SetUp lets RoadTest prepare, fills its source and writes the settings that
// select it. A test then queues items, over SMTP or straight through WriteSMSItem, runs RulesPass
// and reads GWQueue and SMSQueue to see what came of them. Ann is removed between two passes of
// one test, so a list kept from the earlier pass would show up as a failure.
const Person kAnn{QStringLiteral("ann"), QStringLiteral("Ann Smith"), QStringLiteral("ann@corp.example"),
                  QStringLiteral("+44 7700 900123")};
// Someone who stays: an empty book would halt the rules instead.
const Person kCarl{QStringLiteral("carl"), QStringLiteral("Carl Field"), QStringLiteral("carl@corp.example"),
                   QStringLiteral("447700900456")};

class DirectoryRoadsTest : public RoadTest {
protected:
    // A fixture object is made for each test, so stopping this server or removing Ann from it does
    // not reach the next test.
    SlapdServer slapd;

    void SetUp() override
    {
        RoadTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(slapd.Start({kAnn, kCarl})) << slapd.problem().toStdString();
        UseDirectory(slapd);
        // The refusals in the tests rest on these two switches: the first has the sender of an SMS
        // looked up, the second the sender of a mail.
        SetInbound(QStringLiteral("AuthSMSUsers"), QStringLiteral("1"));
        SetOutbound(QStringLiteral("AuthEMailUsers"), QStringLiteral("1"));
        // Any number may be named, not only those of SMS users.
        SetOutbound(QStringLiteral("AuthSMSUsers"), QStringLiteral("0"));
    }

    // Takes the server as a parameter so that a test can point the settings at a replacement; a
    // second call overwrites the first.
    void UseDirectory(const SlapdServer& server)
    {
        // 2 selects the directory; ViewRoadsTest writes 3 here for the ODBC source.
        SetValue(QStringLiteral("\\Accounts"), QStringLiteral("AcctSource"), QStringLiteral("2"));
        SetValue(QStringLiteral("\\Accounts"), QStringLiteral("E2KServer"), server.uri());
        SetValue(QStringLiteral("\\Accounts"), QStringLiteral("E2KADsPath"), SlapdServer::kSuffix);
    }

    // Sends over real SMTP to smtpPort, so the tests call StartGateway first. A failed assertion
    // in here ends only this helper, not the test that called it.
    void MailFromAnn(const QString& to)
    {
        const ProcessResult sent = RunProcess(
            QStringLiteral("swaks"),
            {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
             QString::number(smtpPort), QStringLiteral("--from"), kAnn.mail, QStringLiteral("--to"), to,
             QStringLiteral("--header"), QStringLiteral("Subject: Stock"), QStringLiteral("--body"),
             QStringLiteral("Two boxes left")});
        ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.out.toStdString() << sent.err.toStdString();
    }

    // Writes the item straight into the queue, so no gateway has to be running. The number has no
    // spaces while the directory holds "+44 7700 900123", so Ann is found only if the two forms
    // are matched by their digits.
    void SmsFromAnn(const QString& body)
    {
        ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                       modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                       QStringLiteral("+447700900123"), QString(), QString(), QString(), body,
                                       QStringLiteral("I")));
    }
};

TEST_P(DirectoryRoadsTest, MailFromADirectoryPersonBecomesSmsUntilSheIsRemoved)
{
    StartGateway();
    MailFromAnn(QStringLiteral("447700900555@gw.example"));
    // The mail has to be in the queue before the rules run; a pass made too early would find
    // nothing to handle.
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")) == 1; }));
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0);
    auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 1) << LogText().toStdString();
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900555"));
    EXPECT_TRUE(sms[0]["body"].toString().contains(QStringLiteral("Two boxes left")));

    ASSERT_TRUE(slapd.Remove(kAnn)) << slapd.problem().toStdString();
    // A different number from the first mail, so that an SMS made from this one could be told from
    // the SMS already queued.
    MailFromAnn(QStringLiteral("447700900666@gw.example"));
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")) == 1; }));
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0) << "refused, not kept\n" << LogText().toStdString();
    sms = SmsItems();
    // The first SMS is still queued, so one item means nothing was added; the number checked next
    // shows it is the old one.
    ASSERT_EQ(sms.size(), 1) << "no SMS for a sender the directory no longer holds";
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900555"));
}

TEST_P(DirectoryRoadsTest, SmsFromADirectoryPersonReachesHerAddressUntilSheIsRemoved)
{
    SmsFromAnn(QStringLiteral("ann@corp.example Note to self"));
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0);
    ASSERT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 1);
    StartUpstream();
    RelayPass(1);
    // Fatal failures inside RelayPass do not stop this test by themselves, and first() must not be
    // called on an empty list.
    ASSERT_FALSE(HasFatalFailure());
    const QJsonObject mail = UpstreamMail().first();
    EXPECT_EQ(mail[QStringLiteral("to")].toArray().first().toString(), kAnn.mail);
    EXPECT_TRUE(mail[QStringLiteral("data")].toString().contains(QStringLiteral("Note to self")));

    ASSERT_TRUE(slapd.Remove(kAnn)) << slapd.problem().toStdString();
    SmsFromAnn(QStringLiteral("ann@corp.example Second note"));
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0) << "refused, not kept\n" << LogText().toStdString();
    const auto mails = GatewayItems();
    // Looks for the text instead of counting items, so other mail in the list does not matter.
    for (const QVariantMap& item : mails)
        EXPECT_FALSE(item.value(QStringLiteral("body")).toString().contains(QStringLiteral("Second note")))
            << "an unknown sender's text reaches nobody";
}

TEST_P(DirectoryRoadsTest, ItemsWaitWhileTheDirectoryDoesNotAnswer)
{
    slapd.Stop();
    // Run with nothing queued, before the SMS is written, so that the log line expected further
    // down can only come from the pass that had an item to check.
    RulesPass();
    EXPECT_FALSE(LogText().contains(QStringLiteral("The address book cannot be read")))
        << "an idle pass does not ask the directory";
    SmsFromAnn(QStringLiteral("ann@corp.example While away"));
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I' AND Status = 0")), 1)
        << "kept for the next pass, not refused";
    // The condition is true for every row, so this covers both directions.
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("1 = 1")), 0) << "no refusal notice";
    EXPECT_TRUE(LogText().contains(QStringLiteral("The address book cannot be read"))) << LogText().toStdString();

    // A second server with the same people takes over. The SMS is not written again: the pass
    // below has to pick up the one that was kept.
    SlapdServer back;
    ASSERT_TRUE(back.Start({kAnn, kCarl})) << back.problem().toStdString();
    UseDirectory(back);
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 1);
}

// Supplies the parameters for the TEST_P cases above; without an instantiation none of them would
// run.
TESSEL_ON_BOTH_DATABASES(DirectoryRoadsTest);

// The same roads with the ODBC source over another application's view.
class ViewRoadsTest : public RoadTest {
protected:
    // Held by pointer because it is created only after RoadTest::SetUp and has to go before
    // RoadTest::TearDown, an order a plain member could not follow.
    std::unique_ptr<OdbcSource> source;

    void SetUp() override
    {
        RoadTest::SetUp();
        if (HasFatalFailure())
            return;
        source = std::make_unique<OdbcSource>(QStringLiteral("CorpPeople"));
        // The view renames the table's columns to those the ODBC source reads. The settings below
        // give only the data source, not the view's name.
        Execute(QStringLiteral(
            "CREATE TABLE staff (first TEXT, last TEXT, short TEXT, mail TEXT, cell TEXT, dept TEXT);"
            "INSERT INTO staff VALUES ('Ann', 'Smith', 'asmith', 'ann@corp.example', '+44 7700 900123', 'Sales');"
            "INSERT INTO staff VALUES ('Carl', 'Field', 'cfield', 'carl@corp.example', '447700900456', 'Sales');"
            "CREATE VIEW Person AS SELECT first AS FirstName, last AS LastName, short AS ShortName,"
            " mail AS MailAddress, cell AS CellPhoneNumber, dept AS Department FROM staff;"));
        SetValue(QStringLiteral("\\Accounts"), QStringLiteral("AcctSource"), QStringLiteral("3"));
        // Mail and SMS users have separate settings; both name the same data source here.
        SetValue(QStringLiteral("\\Accounts"), QStringLiteral("LNEmailODBC"), source->name());
        SetValue(QStringLiteral("\\Accounts"), QStringLiteral("LNSMSODBC"), source->name());
        SetInbound(QStringLiteral("AuthSMSUsers"), QStringLiteral("1"));
        SetOutbound(QStringLiteral("AuthEMailUsers"), QStringLiteral("1"));
        SetOutbound(QStringLiteral("AuthSMSUsers"), QStringLiteral("0"));
    }

    void TearDown() override
    {
        // Released first, while what the base fixture set up is still there.
        source.reset();
        RoadTest::TearDown();
    }

    void Execute(const QString& sql)
    {
        QString problem;
        ASSERT_TRUE(source->Execute(sql, &problem)) << problem.toStdString();
    }
};

TEST_P(ViewRoadsTest, BothRoadsFollowTheViewFromOnePassToTheNext)
{
    StartGateway();
    const ProcessResult sent = RunProcess(
        QStringLiteral("swaks"),
        {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(smtpPort),
         QStringLiteral("--from"), kAnn.mail, QStringLiteral("--to"), QStringLiteral("447700900555@gw.example"),
         QStringLiteral("--body"), QStringLiteral("Two boxes left")});
    ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.out.toStdString() << sent.err.toStdString();
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")) == 1; }));
    // Queued before the rules run, so the single pass below has an item on each road.
    ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                   modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                   QStringLiteral("447700900123"), QString(), QString(), QString(),
                                   QStringLiteral("ann@corp.example Note to self"), QStringLiteral("I")));
    RulesPass();
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 1) << LogText().toStdString();
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900555"));
    const auto mails = GatewayItems();
    ASSERT_EQ(mails.size(), 1) << LogText().toStdString();
    EXPECT_EQ(mails[0]["toaddress"].toString(), kAnn.mail);

    // Deletes from the table beneath the view, as the other application would. Carl's row stays,
    // so the book is not empty.
    Execute(QStringLiteral("DELETE FROM staff WHERE short = 'asmith';"));
    ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:05:00"), QStringLiteral("Modem 1"),
                                   modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                   QStringLiteral("447700900123"), QString(), QString(), QString(),
                                   QStringLiteral("ann@corp.example Second note"), QStringLiteral("I")));
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0) << "refused, not kept";
    // No relay pass has run, so the first mail is still queued and accounts for the one item.
    EXPECT_EQ(GatewayItems().size(), 1) << "nothing more for Ann";
}

TESSEL_ON_BOTH_DATABASES(ViewRoadsTest);

} // namespace
} // namespace tessel::test
