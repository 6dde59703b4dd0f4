// Both roads with real clients and every program in its own process: swaks
// hands the mail gateway a user's e-mail, the rules host turns it into SMS;
// an SMS in the inbound queue becomes mail that python's poplib collects, and
// a reply SMS becomes a "RE:" mail that the gateway's relay hands to an
// upstream server (aiosmtpd).
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "platform/home/installhome.h"
#include "portway/outboundrelay.h"
#include "portway/portwaysettings.h"
#include "rulefixture.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class RoadsTest : public RuleTest {
protected:
    QProcess gateway;
    QProcess upstream;
    QTemporaryDir dir;
    quint16 smtpPort = 0;
    quint16 pop3Port = 0;
    quint16 upstreamPort = 0;

    void SetUp() override
    {
        RuleTest::SetUp();
        if (HasFatalFailure())
            return;
        smtpPort = FreePort(20000);
        do
            pop3Port = FreePort(20000);
        while (pop3Port == smtpPort);
        do
            upstreamPort = FreePort(20000);
        while (upstreamPort == smtpPort || upstreamPort == pop3Port);
        Portway(QStringLiteral("SMTPSvrPort"), QString::number(smtpPort));
        Portway(QStringLiteral("POP3SvrPort"), QString::number(pop3Port));
        SetValue(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("2"));
        SetOutbound(QStringLiteral("SMSFooter"), QStringLiteral("Tessel"));
        SetInbound(QStringLiteral("MOMessages"), QStringLiteral("1"));
        AddSMSUser(QStringLiteral("Sam Mobile"), QStringLiteral("447700900001"), QStringLiteral("sam@corp.example"));
        const QString bobId = modUtils::CreateGUIDString();
        ASSERT_TRUE(data->WriteUser(QString(), bobId, QStringLiteral("bob"), QStringLiteral("Bob Desk"), QString(),
                                    QString(), QStringLiteral("bob@corp.example"), QString(), QString(),
                                    QStringLiteral("bob"),
                                    modCryptoFunctions::HashString(QStringLiteral("secret") + bobId +
                                                                   cryptosettings::PasswordSalt()),
                                    QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                    QStringLiteral("0")));
        AddMailUser(QStringLiteral("Alice Desk"), QStringLiteral("alice@corp.example"));
    }

    void TearDown() override
    {
        for (QProcess* process : {&gateway, &upstream})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000))
                    process->kill();
            }
        RuleTest::TearDown();
    }

    void Portway(const QString& name, const QString& value) { SetValue(QStringLiteral("\\Services\\Portway"), name, value); }

    static QString LogText()
    {
        QFile file(home::logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void StartGateway()
    {
        gateway.start(binDir() + QStringLiteral("/tessel-portway"), {QStringLiteral("--foreground")});
        ASSERT_TRUE(gateway.waitForStarted());
        ASSERT_TRUE(SpinUntil([&] { return gateway.state() == QProcess::NotRunning ||
                                           LogText().contains(QStringLiteral("Mail gateway started")); },
                              20000));
        ASSERT_EQ(gateway.state(), QProcess::Running) << gateway.readAllStandardError().toStdString();
    }

    void RulesPass()
    {
        const ProcessResult run = RunProcess(binDir() + QStringLiteral("/tessel-arbiter"), {QStringLiteral("--once")});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    }

    qint64 Count(const QString& table, const QString& where)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
    }
};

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
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")) == 1; }));

    RulesPass();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")), 0);
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 1);
    EXPECT_EQ(sms[0]["toaddress"].toString(), QStringLiteral("447700900001"));
    EXPECT_EQ(sms[0]["body"].toString(), QStringLiteral("FRM:Alice Desk\r\nRE:Lunch\r\nraw/00110 At noon?/smf:Tessel"));
    EXPECT_EQ(sms[0]["status"].toInt(), 0);
    const auto log = LogEntries(QStringLiteral("O"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0]["messageid"], sms[0]["messageid"]);
    EXPECT_EQ(log[0]["status"].toInt(), 0);
}

TEST_P(RoadsTest, SmsBecomesMailCollectedWithPoplib)
{
    ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                   modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                                   QStringLiteral("447700900001"), QString(), QString(), QString(),
                                   QStringLiteral("bob@corp.example Hello Bob"), QStringLiteral("I")));
    RulesPass();
    StartGateway();
    const ProcessResult run = RunProcess(
        QStringLiteral("python3"),
        {sourceDir() + QStringLiteral("/tests/drawbox/pop3/pop3peer.py"), QString::number(pop3Port),
         QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("[[\"parse\", 1], [\"quit\"]]")});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    const QJsonArray results = QJsonDocument::fromJson(run.out).array();
    ASSERT_GE(results.size(), 2) << run.out.toStdString();
    const QJsonObject mail = results[1].toObject();
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("SMS message"));
    EXPECT_EQ(mail[QStringLiteral("body")].toString().trimmed(), QStringLiteral("Hello Bob"));
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(QStringLiteral("sam@corp.example")))
        << run.out.toStdString();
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

    const QString received = dir.filePath(QStringLiteral("received.jsonl"));
    upstream.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/tests/portway/upstream.py"),
                                                        QString::number(upstreamPort), received});
    ASSERT_TRUE(upstream.waitForStarted());
    ASSERT_TRUE(SpinUntil([&] { return upstream.readAllStandardOutput().contains("ready") ||
                                       upstream.state() == QProcess::NotRunning; },
                          15000));
    ASSERT_EQ(upstream.state(), QProcess::Running) << upstream.readAllStandardError().toStdString();
    // The gateway's relay of outbound mail, one pass.
    PortwaySettings settings;
    settings.OutboundService = true;
    settings.SMTPSrv = QStringLiteral("127.0.0.1");
    settings.SMTPClntPort = upstreamPort;
    settings.PollingOut = 15;
    settings.LogMode = 2;
    QStringList relayLog;
    OutboundRelay relay(settings, [&](qint32, const QString& line) { relayLog << line; });
    ASSERT_TRUE(relay.RunPass()) << relayLog.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(received); }, 10000)) << relayLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject mail = QJsonDocument::fromJson(file.readAll().split('\n').first()).object();
    EXPECT_EQ(mail[QStringLiteral("to")].toArray().first().toString(), QStringLiteral("alice@corp.example"));
    const QString data = mail[QStringLiteral("data")].toString();
    EXPECT_TRUE(data.contains(QStringLiteral("Subject: RE: Lunch"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("Yes please"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("-----Original Message-----"))) << data.toStdString();
}

TESSEL_ON_BOTH_DATABASES(RoadsTest);

} // namespace
} // namespace tessel::test
