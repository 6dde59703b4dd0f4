/*
 * Prepares an installation with three known people and runs the real mail gateway against it on
 * ports picked for each test. SetUp writes users and settings on top of RuleTest, and a test adds
 * its own settings before it calls StartGateway. The rules and the relay can also be run one pass
 * at a time, with RulesPass and RelayPass, so that a test need not wait for a polling period.
 * Results are read from the database, the log file, a mail drop or the upstream server.
 */
#include "roadfixture.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "platform/home/installhome.h"
#include "portway/outboundrelay.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace tessel::test {

// Kept without a plus sign, since it also serves as the local part of a mail address; tests that
// need the international form add the plus themselves.
const QString RoadTest::kSam = QStringLiteral("447700900001");

void RoadTest::SetUp()
{
    RuleTest::SetUp();
    if (HasFatalFailure())
        return;
    PickGatewayPorts();
    SetValue(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("2"));
    SetOutbound(QStringLiteral("SMSFooter"), QStringLiteral("Tessel"));
    SetInbound(QStringLiteral("MOMessages"), QStringLiteral("1"));
    AddSMSUser(QStringLiteral("Sam Mobile"), kSam, QStringLiteral("sam@corp.example"));
    // The id is made before the user is written because it is part of the hashed text: password,
    // then id, then salt. CollectFirstMail logs in as bob with this password.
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
    if (gateway.state() != QProcess::NotRunning) {
        gateway.terminate();
        if (!gateway.waitForFinished(20000))
            gateway.kill();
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
    // A port found free may be taken by another test's server before the
    // gateway listens on it: then the gateway tries again on other ports.
    for (int attempt = 1;; ++attempt) {
        // The log keeps the lines of earlier starts, so only a rise in the count shows that this
        // one succeeded: after a stop and a restart, the wait is for the count to go from 1 to 2.
        const qsizetype startsBefore = LogText().count(QStringLiteral("Mail gateway started"));
        gateway.start(binDir() + QStringLiteral("/tessel-portway"), {QStringLiteral("--foreground")});
        ASSERT_TRUE(gateway.waitForStarted());
        ASSERT_TRUE(SpinUntil([&] { return gateway.state() == QProcess::NotRunning ||
                                           LogText().count(QStringLiteral("Mail gateway started")) > startsBefore; },
                              120000));
        if (gateway.state() == QProcess::Running)
            return;
        const QString output = QString::fromLocal8Bit(gateway.readAllStandardError());
        // Only a port conflict is worth another try. Attempts 1 and 2 may pick new ports; a third
        // failure, or any other error, ends the test with the gateway's output.
        ASSERT_TRUE(attempt < 3 && output.contains(QStringLiteral("is currently in use"))) << output.toStdString();
        PickGatewayPorts();
    }
}

void RoadTest::PickGatewayPorts()
{
    // Nothing listens on a port that was only picked, so the same one could come up twice. Both
    // loops draw again until SMTP, POP3 and upstream all differ.
    do
        smtpPort = FreePort(20000);
    while (smtpPort == upstreamPort);
    do
        pop3Port = FreePort(20000);
    while (pop3Port == smtpPort || pop3Port == upstreamPort);
    Portway(QStringLiteral("SMTPSvrPort"), QString::number(smtpPort));
    Portway(QStringLiteral("POP3SvrPort"), QString::number(pop3Port));
}

void RoadTest::StopGateway()
{
    gateway.terminate();
    ASSERT_TRUE(gateway.waitForFinished(20000));
}

QJsonObject RoadTest::CollectFirstMail(const QString& user, const QString& password) const
{
    const ProcessResult run = RunProcess(
        pythonProgram(), {sourceDir() + QStringLiteral("/tests/drawbox/pop3/pop3peer.py"),
                                    QString::number(pop3Port), user, password,
                                    QStringLiteral("[[\"parse\", 1], [\"quit\"]]")});
    if (!run.finished || run.exitCode != 0) {
        ADD_FAILURE() << run.err.toStdString();
        return {};
    }
    const QJsonArray results = QJsonDocument::fromJson(run.out).array();
    // The parsed mail is the second element, so a shorter answer holds none. The failure is
    // recorded and an empty object returned, since ASSERT cannot be used in a function that
    // returns a value.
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
    QStringList log;
    OutboundRelay relay(upstream.RelaySettings(), [&](qint32, const QString& line) { log << line; });
    ASSERT_TRUE(relay.RunPass()) << log.join(QLatin1Char('\n')).toStdString();
    // expected is the total held by the upstream server, including mail from earlier passes, and
    // must be met exactly. The relay's own log lines are shown only on failure.
    ASSERT_TRUE(SpinUntil([&] { return UpstreamMail().size() == expected; }, 120000))
        << UpstreamMail().size() << " mails\n" << log.join(QLatin1Char('\n')).toStdString();
}

qint64 RoadTest::Count(const QString& table, const QString& where)
{
    // Both texts go into the statement as they are, so where must be complete SQL with its quotes.
    // Passing them to one arg call keeps a %1 or %2 inside them from being replaced.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
}

} // namespace tessel::test
