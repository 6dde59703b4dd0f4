#include "roadfixture.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "platform/home/installhome.h"
#include "portway/outboundrelay.h"
#include "portway/portwaysettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace tessel::test {

const QString RoadTest::kSam = QStringLiteral("447700900001");

void RoadTest::SetUp()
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
    AddSMSUser(QStringLiteral("Sam Mobile"), kSam, QStringLiteral("sam@corp.example"));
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

void RoadTest::TearDown()
{
    for (QProcess* process : {&gateway, &upstream})
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(20000))
                process->kill();
        }
    RuleTest::TearDown();
}

void RoadTest::Portway(const QString& name, const QString& value)
{
    SetValue(QStringLiteral("\\Services\\Portway"), name, value);
}

QString RoadTest::LogText()
{
    QFile file(home::logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void RoadTest::StartGateway()
{
    const qsizetype startsBefore = LogText().count(QStringLiteral("Mail gateway started"));
    gateway.start(binDir() + QStringLiteral("/tessel-portway"), {QStringLiteral("--foreground")});
    ASSERT_TRUE(gateway.waitForStarted());
    ASSERT_TRUE(SpinUntil([&] { return gateway.state() == QProcess::NotRunning ||
                                       LogText().count(QStringLiteral("Mail gateway started")) > startsBefore; },
                          120000));
    ASSERT_EQ(gateway.state(), QProcess::Running) << gateway.readAllStandardError().toStdString();
}

void RoadTest::StopGateway()
{
    gateway.terminate();
    ASSERT_TRUE(gateway.waitForFinished(20000));
}

void RoadTest::StartUpstream()
{
    upstream.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/tests/portway/upstream.py"),
                                                        QString::number(upstreamPort),
                                                        dir.filePath(QStringLiteral("upstream.jsonl"))});
    ASSERT_TRUE(upstream.waitForStarted());
    ASSERT_TRUE(SpinUntil([&] { return upstream.readAllStandardOutput().contains("ready") ||
                                       upstream.state() == QProcess::NotRunning; },
                          30000));
    ASSERT_EQ(upstream.state(), QProcess::Running) << upstream.readAllStandardError().toStdString();
}

QList<QJsonObject> RoadTest::UpstreamMail() const
{
    QList<QJsonObject> mail;
    QFile file(dir.filePath(QStringLiteral("upstream.jsonl")));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                mail.append(QJsonDocument::fromJson(line).object());
    return mail;
}

QJsonObject RoadTest::CollectFirstMail(const QString& user, const QString& password) const
{
    const ProcessResult run = RunProcess(
        QStringLiteral("python3"), {sourceDir() + QStringLiteral("/tests/drawbox/pop3/pop3peer.py"),
                                    QString::number(pop3Port), user, password,
                                    QStringLiteral("[[\"parse\", 1], [\"quit\"]]")});
    if (!run.finished || run.exitCode != 0) {
        ADD_FAILURE() << run.err.toStdString();
        return {};
    }
    const QJsonArray results = QJsonDocument::fromJson(run.out).array();
    if (results.size() < 2) {
        ADD_FAILURE() << run.out.toStdString();
        return {};
    }
    return results[1].toObject();
}

void RoadTest::RulesPass()
{
    const ProcessResult run = RunProcess(binDir() + QStringLiteral("/tessel-arbiter"), {QStringLiteral("--once")});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
}

void RoadTest::RelayPass(qsizetype expected)
{
    PortwaySettings settings;
    settings.OutboundService = true;
    settings.SMTPSrv = QStringLiteral("127.0.0.1");
    settings.SMTPClntPort = upstreamPort;
    settings.PollingOut = 15;
    settings.LogMode = 2;
    QStringList log;
    OutboundRelay relay(settings, [&](qint32, const QString& line) { log << line; });
    ASSERT_TRUE(relay.RunPass()) << log.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(SpinUntil([&] { return UpstreamMail().size() == expected; }, 10000))
        << UpstreamMail().size() << " mails\n" << log.join(QLatin1Char('\n')).toStdString();
}

qint64 RoadTest::Count(const QString& table, const QString& where)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
}

} // namespace tessel::test
