// With the outbound relay on, the gateway's notices must not carry an
// outsider's mail to another domain: a client that claims any sender address
// would otherwise have its text delivered there, quoted in a notice.
// Python's smtplib sends through the real gateway, the real rules host
// judges, and the relay hands its mail to an upstream server (aiosmtpd).
#include "drawbox/serverhandler/loopclient.h"
#include "roads/roadfixture.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class RelayRoadsTest : public RoadTest {};

TEST_P(RelayRoadsTest, AnUnknownSenderCannotRelayToAnotherDomain)
{
    Portway(QStringLiteral("OutboundService"), QStringLiteral("1"));
    StartUpstream();
    StartGateway();
    const QString script = QStringLiteral(R"(
import smtplib, sys
from email.message import EmailMessage
def mail(sender, recipients, text):
    m = EmailMessage()
    m["From"] = sender
    m["To"] = ", ".join(recipients)
    m["Subject"] = "Offer"
    m.set_content(text)
    with smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=30) as s:
        s.sendmail(sender, recipients, m.as_bytes())
# An outsider, with a recipient at its own domain and one here.
mail("victim@other.example", ["someone@other.example", "nobody@gw.example"], "Relayed text")
# A user of the installation, to an address here that does not exist.
mail("alice@corp.example", ["nobody@gw.example"], "Hello")
)");
    const ProcessResult sent =
        RunProcess(pythonProgram(), {QStringLiteral("-c"), script, QString::number(smtpPort)});
    ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.err.toStdString();
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")) == 2; }));
    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0) << "both mails were judged";

    // Alice is told; the outsider's text goes nowhere.
    RelayPass(1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
    const QList<QJsonObject> out = UpstreamMail();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].value(QStringLiteral("to")).toArray(), QJsonArray{QStringLiteral("alice@corp.example")});
    for (const QJsonObject& mail : out) {
        EXPECT_FALSE(mail.value(QStringLiteral("data")).toString().contains(QStringLiteral("Relayed text")));
        for (const QJsonValue& to : mail.value(QStringLiteral("to")).toArray())
            EXPECT_FALSE(to.toString().endsWith(QStringLiteral("@other.example"))) << to.toString().toStdString();
    }
    EXPECT_TRUE(LogText().contains(QStringLiteral("Unable to send a notification message to 'victim@other.example'")))
        << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, RelayRoadsTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
