// Both roads with real clients and every program in its own process: swaks
// hands the mail gateway a user's e-mail, the rules host turns it into SMS;
// an SMS in the inbound queue becomes mail that python's poplib collects, and
// a reply SMS becomes a "RE:" mail that the gateway's relay hands to an
// upstream server (aiosmtpd).
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "roads/roadfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using RoadsTest = RoadTest;

// One pass over the inbound queue is enough: the gateway leaves a single GWQueue row, and the pass
// turns it into one SMS item and one outbound log entry.
TEST_P(RoadsTest, MailFromSwaksBecomesFormattedSms)
{
    StartGateway();
    const ProcessResult sent = RunProcess(
        QStringLiteral("swaks"),
        {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(smtpPort),
         QStringLiteral("--from"), QStringLiteral("alice@corp.example"), QStringLiteral("--to"),
         QStringLiteral("447700900001@gw.example"), QStringLiteral("--h-From"),
         QStringLiteral("\"Alice Desk\" <alice@corp.example>"), QStringLiteral("--header"),
         QStringLiteral("Subject: Lunch"), QStringLiteral("--body"), QStringLiteral("/enc:raw/00110 At noon?")});
    ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.out.toStdString() << sent.err.toStdString();
    // The gateway is a process of its own, so the test polls until the row is there. A pass
    // started before that would find nothing to turn into an SMS.
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")) == 1; }));

    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0);
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 1);
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900001"));
    // The sender's display name follows FRM: and the subject follows RE:, each on its own line.
    // The mail's "/enc:raw/00110 At noon?" loses its "/enc:", and "/smf:Tessel" is added at the
    // end.
    EXPECT_EQ(sms[0]["body"].toString(), QStringLiteral("FRM:Alice Desk\r\nRE:Lunch\r\nraw/00110 At noon?/smf:Tessel"));
    EXPECT_EQ(sms[0]["status"].toInt(), 0);
    const auto log = LogEntries(QStringLiteral("O"));
    ASSERT_EQ(log.size(), 1);
    // The log entry and the queued SMS must share one message id, as the id is what links the two
    // rows.
    EXPECT_EQ(log[0]["messageid"], sms[0]["messageid"]);
    EXPECT_EQ(log[0]["status"].toInt(), 0);
}

TEST_P(RoadsTest, SmsBecomesMailCollectedWithPoplib)
{
    ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                   modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                   QStringLiteral("447700900001"), QString(), QString(), QString(),
                                   QStringLiteral("bob@corp.example Hello Bob"), QStringLiteral("I")));
    // The pass runs before the gateway starts, so the mail is already stored when poplib asks for
    // it and no polling is needed.
    RulesPass();
    StartGateway();
    const QJsonObject mail = CollectFirstMail(QStringLiteral("bob"), QStringLiteral("secret"));
    ASSERT_FALSE(mail.isEmpty());
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("SMS message"));
    EXPECT_EQ(mail[QStringLiteral("body")].toString().trimmed(), QStringLiteral("Hello Bob"));
    // The SMS row holds only the number 447700900001, so this address has to be found through the
    // number and cannot be copied from the row.
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(QStringLiteral("sam@corp.example")))
        << QJsonDocument(mail).toJson().toStdString();
}

TEST_P(RoadsTest, ReplySmsReachesTheUpstreamServerAsReMail)
{
    // The message that the reply answers: sent earlier from Alice's mail.
    QString cost;
    ASSERT_TRUE(data->WriteTransLog(QStringLiteral("2026-12-14 09:00:00"), QStringLiteral("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD"),
                                    QStringLiteral("Windows-1252"), QStringLiteral("alice@corp.example"),
                                    QStringLiteral("Alice Desk"), QStringLiteral("447700900001"),
                                    QStringLiteral("Sam Mobile"), QStringLiteral("Lunch"), QStringLiteral("At noon?"),
                                    QStringLiteral("O"), QStringLiteral("Unknown Network"), cost, QStringLiteral("0"),
                                    QStringLiteral("0")));
    ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                   modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                   QStringLiteral("447700900001"), QString(),
                                   QStringLiteral("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD"), QString(),
                                   QStringLiteral("Yes please"), QStringLiteral("I")));
    RulesPass();
    ASSERT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 1);

    // The upstream server has to be up before the relay pass, which hands the queued mail over to
    // it.
    StartUpstream();
    RelayPass(1);
    // A fatal gtest failure inside a helper leaves just that helper. Without this check the test
    // would go on and take the first of a list of mails that may be empty.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
    const QJsonObject mail = UpstreamMail().first();
    EXPECT_EQ(mail[QStringLiteral("to")].toArray().first().toString(), QStringLiteral("alice@corp.example"));
    // From here on this name hides the data handler used for the writes above and means the text
    // of the mail as the upstream server got it.
    const QString data = mail[QStringLiteral("data")].toString();
    EXPECT_TRUE(data.contains(QStringLiteral("Subject: RE: Lunch"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("Yes please"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("-----Original Message-----"))) << data.toStdString();
}

// TEST_P bodies run only once their suite is instantiated, so this line has to stay for the tests
// above to run.
TESSEL_ON_BOTH_DATABASES(RoadsTest);

} // namespace
} // namespace tessel::test
