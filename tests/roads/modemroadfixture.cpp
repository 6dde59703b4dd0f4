/*
 * Runs the rules host and the transport service as child processes beside a modem simulator held
 * by the fixture, with helpers that feed one end and check the other. SetUp starts only the
 * simulator and writes settings; each test starts the programs itself, as their order matters.
 * Outgoing mail enters through swaks and is read back as PDUs from the simulator. Incoming PDUs
 * are stored in the simulator and looked for in the queues and a mail drop. transportOut gathers
 * the service's output for waits and failure messages.
 */
#include "modemroadfixture.h"

#include "drawbox/serverhandler/loopclient.h"
#include "modemix/driver/modemtesting.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace tessel::test {

using modemsim::ModemCore;
using modemsim::SentMessage;
using modemsim::StoredMessage;

void ModemRoadTest::SetUp()
{
    RoadTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function; without this check the
    // code below would go on with a half-made installation.
    if (HasFatalFailure())
        return;
    SetValue(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"), QStringLiteral("0.2"));
    // The transport service with the modem alone; its first poll comes
    // at start, later ones every 15 seconds.
    ASSERT_TRUE(sim.start());
    modemix::test::MapPort(1, sim.portName());
    modemix::test::WriteGlobal(QStringLiteral("CommsMode"), QStringLiteral("1"));
    modemix::test::WriteGlobal(QStringLiteral("StateChkInterval"), QStringLiteral("0"));
    modemix::test::WriteDevice(1, {{QStringLiteral("DeviceName"), QStringLiteral("Remote")},
                                   {QStringLiteral("FlushMemory"), QStringLiteral("1")}});
    // Nothing reads these until a test starts the transport, so a derived SetUp can still change
    // them: PhoneRoads turns Modx_Enabled off and Hlnk_Enabled on.
    for (const char* name : {"Hlnk_Enabled", "VF2_Enabled", "TC1_Enabled", "VF1_Enabled"})
        Transport(QString::fromLatin1(name), QStringLiteral("0"));
    Transport(QStringLiteral("Modx_Enabled"), QStringLiteral("1"));
    Transport(QStringLiteral("G_PollingOut"), QStringLiteral("15"));
}

void ModemRoadTest::TearDown()
{
    // The transport service first: it shuts its driver down.
    for (QProcess* process : {&transport, &host})
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(20000))
                process->kill();
        }
    // The transport member holds only tessel-linkwell-start. The service and its driver are
    // processes of their own, found by their pid files. The simulator stops after them, so that
    // the driver does not lose its terminal while it shuts down.
    rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 3000);
    rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-modemix")), 3000);
    sim.stop();
    RoadTest::TearDown();
}

void ModemRoadTest::Transport(const QString& name, const QString& value)
{
    ASSERT_TRUE(data->WriteConfItem(QStringLiteral("Linkwell"), name, value, false)) << name.toStdString();
}

std::string ModemRoadTest::Diagnostics()
{
    // readAll empties the process's buffer, so the text is added to transportOut; otherwise later
    // waits and messages would miss it.
    transportOut += transport.readAll();
    return "--- transport service ---\n" + transportOut.toStdString() + "--- log ---\n" + LogText().toStdString();
}

void ModemRoadTest::StartHost()
{
    host.start(binDir() + QStringLiteral("/tessel-arbiter"), {QStringLiteral("--foreground")});
    ASSERT_TRUE(host.waitForStarted());
}

void ModemRoadTest::StartTransport()
{
    transport.setProcessChannelMode(QProcess::MergedChannels);
    transport.start(binDir() + QStringLiteral("/tessel-linkwell-start"), {QStringLiteral("2")});
    ASSERT_TRUE(transport.waitForStarted());
    // An exit ends the wait too, so a failed start is reported at once and not after two minutes.
    // The state check below tells the two cases apart.
    ASSERT_TRUE(SpinUntil([&] { transportOut += transport.readAll();
                                return transport.state() == QProcess::NotRunning ||
                                       transportOut.contains("Service started"); },
                          kPatienceMs))
        << Diagnostics();
    ASSERT_EQ(transport.state(), QProcess::Running) << Diagnostics();
}

void ModemRoadTest::SendMailWithSwaks(const QString& subject, const QString& body)
{
    const ProcessResult sent = RunProcess(
        QStringLiteral("swaks"),
        {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
         QString::number(smtpPort), QStringLiteral("--from"), QStringLiteral("alice@corp.example"),
         QStringLiteral("--to"), kSam + QStringLiteral("@gw.example"), QStringLiteral("--h-From"),
         QStringLiteral("\"Alice Desk\" <alice@corp.example>"), QStringLiteral("--header"),
         QStringLiteral("Subject: ") + subject, QStringLiteral("--body"), body});
    ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.out.toStdString() << sent.err.toStdString();
}

void ModemRoadTest::QueuedThenStartTransport()
{
    // The count must be exactly 1, so this suits a test with a single SMS outstanding. Were the
    // transport started sooner, its first poll could find nothing and the SMS would wait for the
    // next one.
    ASSERT_TRUE(WaitForCount(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'"), 1)) << Diagnostics();
    StartTransport();
}

QJsonObject ModemRoadTest::WaitForSentSms()
{
    const QList<QJsonObject> sent = WaitForSentSms(1);
    return sent.isEmpty() ? QJsonObject() : sent.first();
}

QList<QJsonObject> ModemRoadTest::WaitForSentSms(int count)
{
    QList<QByteArray> pdus;
    const bool sent = SpinUntil(
        [&] {
            // Each try builds the list afresh and copies the bodies out, so the decoding below
            // needs no access to the simulator. Submissions with another outcome are not counted.
            pdus = sim.with([](ModemCore& m) {
                QList<QByteArray> accepted;
                for (const SentMessage& s : m.sentMessages())
                    if (s.outcome == SentMessage::Outcome::Accepted)
                        accepted.append(s.body);
                return accepted;
            });
            return pdus.size() >= count;
        },
        kPatienceMs);
    EXPECT_TRUE(sent) << pdus.size() << " of " << count << " SMS sent\n" << Diagnostics();
    QList<QJsonObject> decoded;
    // mid stops at the end of the list: with count 2, three accepted SMS give the first two, and a
    // single one gives just that one. Output that is no JSON object adds an empty object, which
    // keeps the positions.
    for (const QByteArray& pdu : pdus.mid(0, count)) {
        const ProcessResult run = RunProcess(
            pythonProgram(),
            {sourceDir() + QStringLiteral("/tests/roads/gsmpdu.py"), QStringLiteral("submit"), QString::fromLatin1(pdu)});
        EXPECT_TRUE(run.finished && run.exitCode == 0) << pdu.toStdString() << run.err.toStdString();
        decoded.append(QJsonDocument::fromJson(run.out).object());
    }
    return decoded;
}

void ModemRoadTest::Deliver(const QString& text, const QString& from)
{
    const ProcessResult made = RunProcess(
        pythonProgram(),
        {sourceDir() + QStringLiteral("/tests/roads/gsmpdu.py"), QStringLiteral("deliver"), from, text});
    ASSERT_TRUE(made.finished && made.exitCode == 0) << made.err.toStdString();
    const QByteArray pdu = made.out.trimmed();
    sim.with([&](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(pdu), true); });
}

int ModemRoadTest::StoredOnModem()
{
    // Sums over all the storages, so 0 means that no copy is left in any of them.
    return sim.with([](ModemCore& m) {
        int n = 0;
        for (const QByteArray& name : m.store().storageNames())
            n += m.store().used(name);
        return n;
    });
}

QString ModemRoadTest::CheckFormattedSms(const QJsonObject& sms)
{
    EXPECT_TRUE(sms[QStringLiteral("destination")].toString().endsWith(kSam))
        << sms[QStringLiteral("destination")].toString().toStdString();
    const QString text = sms[QStringLiteral("text")].toString();
    // Fits only the default subject and body of SendMailWithSwaks. The footer follows the body
    // without a line break: the lines "123 FRM:Alice Desk", "RE:Lunch" and "At noon?Tessel" give
    // back "123". Without a match the result is an empty string.
    const QRegularExpression shape(
        QStringLiteral("^(\\d{3}) FRM:Alice Desk\\r?\\nRE:Lunch\\r?\\nAt noon\\?Tessel$"));
    const QRegularExpressionMatch match = shape.match(text);
    EXPECT_TRUE(match.hasMatch()) << QJsonDocument(sms).toJson().toStdString();
    return match.captured(1);
}

void ModemRoadTest::CheckHelloInBobsMailDrop()
{
    ASSERT_TRUE(WaitForCount(QStringLiteral("GWQueue"),
                             QStringLiteral("Direction = 'O' AND ToAddress = 'bob@corp.example'"), 1))
        << Diagnostics();
    // The mail is fetched through the gateway, which must be running. Bob's password and Sam's
    // address, expected as the sender below, are those that RoadTest::SetUp registers.
    const QJsonObject mail = CollectFirstMail(QStringLiteral("bob"), QStringLiteral("secret"));
    ASSERT_FALSE(mail.isEmpty());
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("SMS message"));
    EXPECT_EQ(mail[QStringLiteral("body")].toString().trimmed(), QStringLiteral("Hello"));
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(QStringLiteral("sam@corp.example")))
        << QJsonDocument(mail).toJson().toStdString();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0);
}

bool ModemRoadTest::WaitForCount(const QString& table, const QString& where, qint64 count)
{
    // Tests for equality, so a count that is already higher and stays there runs into the timeout
    // and gives false.
    return SpinUntil([&] { return Count(table, where) == count; }, kPatienceMs);
}

} // namespace tessel::test
