// Both roads through the programs as they run in an installation, each in its
// own process: the mail gateway (tessel-portway), the rules host
// (tessel-arbiter, supervised mode), the transport service (tessel-linkwell,
// started by tessel-linkwell-start) and its modem driver (tessel-modemix),
// which talks to the modem simulator on a pseudo-terminal.
//  - swaks hands the gateway a user's e-mail; the SMS the simulator receives
//    is decoded apart from the system's codec (gsmpdu.py);
//  - an SMS the simulator delivers becomes mail that python's poplib
//    collects, or, with the gateway's relay on, mail at an aiosmtpd upstream;
//  - a reply SMS carrying the reply number of the sent message becomes a
//    "RE:" mail to its sender with the original quoted.
#include "modemroadfixture.h"
#include "modemsim/modemsim.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemsim::ModemCore;
using modemsim::SentMessage;

class ModemRoads : public ModemRoadTest {
protected:
    // The queue item is gone and its log entry says sent.
    void CheckRecordedAsSent()
    {
        ASSERT_TRUE(WaitForCount(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'"), 0)) << Diagnostics();
        ASSERT_TRUE(WaitForCount(QStringLiteral("TransLog"),
                                 QStringLiteral("Direction = 'O' AND Status = 1 AND ToAddress = '%1' AND "
                                                "FromAddress = 'alice@corp.example'")
                                     .arg(kSam),
                                 1))
            << Diagnostics();
        EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'O'")), 1);
    }
};

TEST_P(ModemRoads, MailLeavesThroughTheModemAndAnSmsReachesBobsMailDrop)
{
    StartGateway();
    StartHost();
    SendMailWithSwaks();
    QueuedThenStartTransport();
    const QJsonObject sms = WaitForSentSms();
    ASSERT_FALSE(sms.isEmpty());
    CheckFormattedSms(sms);
    CheckRecordedAsSent();
    // The log line may reach the pipe after the item is recorded as sent.
    const QByteArray sent = "Message sent successfully to " + kSam.toLatin1();
    SpinUntil([&] { transportOut += transport.readAll();
                    return transportOut.contains(sent); },
              kPatienceMs);
    EXPECT_TRUE(transportOut.contains(sent)) << Diagnostics();

    Deliver(QStringLiteral("bob@corp.example Hello"));
    CheckHelloInBobsMailDrop();
    EXPECT_TRUE(SpinUntil([&] { return StoredOnModem() == 0; }, kPatienceMs)) << "the modem's copy is deleted";
}

TEST_P(ModemRoads, WithTheRelayOnAReplyAndAnSmsReachTheUpstreamServer)
{
    Portway(QStringLiteral("OutboundService"), QStringLiteral("1"));
    Portway(QStringLiteral("SMTPSrv"), QStringLiteral("127.0.0.1"));
    Portway(QStringLiteral("SMTPClntPort"), QString::number(upstreamPort));
    StartUpstream();
    StartGateway();
    StartHost();
    SendMailWithSwaks();
    QueuedThenStartTransport();
    const QJsonObject sms = WaitForSentSms();
    ASSERT_FALSE(sms.isEmpty());
    const QString replyNumber = CheckFormattedSms(sms);
    ASSERT_FALSE(replyNumber.isEmpty());
    CheckRecordedAsSent();

    // The relay passes at start and then every 15 seconds: the gateway is
    // started again once the mail is queued, so that nobody waits a period.
    StopGateway();
    Deliver(replyNumber + QStringLiteral(" Yes please"));
    Deliver(QStringLiteral("bob@corp.example Hello"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'"), 2)) << Diagnostics();
    StartGateway();
    ASSERT_TRUE(SpinUntil([&] { return UpstreamMail().size() == 2; }, kPatienceMs)) << Diagnostics();
    EXPECT_TRUE(WaitForCount(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'"), 0));

    QJsonObject reply;
    QJsonObject toBob;
    for (const QJsonObject& mail : UpstreamMail()) {
        const QString to = mail[QStringLiteral("to")].toArray().first().toString();
        (to == QStringLiteral("alice@corp.example") ? reply : toBob) = mail;
    }
    const QString replyData = reply[QStringLiteral("data")].toString();
    EXPECT_TRUE(replyData.contains(QStringLiteral("Subject: RE: Lunch"))) << replyData.toStdString();
    EXPECT_TRUE(replyData.contains(QStringLiteral("Yes please"))) << replyData.toStdString();
    EXPECT_FALSE(replyData.contains(replyNumber + QStringLiteral(" Yes please"))) << "the number is not text";
    EXPECT_TRUE(replyData.contains(QStringLiteral("-----Original Message-----"))) << replyData.toStdString();
    EXPECT_TRUE(replyData.contains(QStringLiteral("At noon?"))) << replyData.toStdString();
    EXPECT_EQ(toBob[QStringLiteral("to")].toArray().first().toString(), QStringLiteral("bob@corp.example"));
    EXPECT_TRUE(toBob[QStringLiteral("data")].toString().contains(QStringLiteral("Hello")));
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'I' AND Status = 1")), 2);
}

// Operators stop the transport service (SIGTERM) in the middle of a backlog,
// time after time: an item it never handed to the modem goes back as it was,
// with no attempt counted, and in the end every item goes out once.
TEST_P(ModemRoads, StopsInARowInTheMiddleOfABacklogCountNoAttemptAndSendEachOnce)
{
    constexpr int kBacklog = 30;
    for (int i = 0; i < kBacklog; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 32, 10, QChar('0'));
        const QString body = QStringLiteral("backlog %1").arg(i);
        ASSERT_TRUE(data->WriteSMSItem(QString(), QStringLiteral("alice@corp.example"), id, QStringLiteral("UTF-8"),
                                       QStringLiteral("alice@corp.example"), QStringLiteral("Alice"), kSam,
                                       QStringLiteral("Backlog"), body, QStringLiteral("O")));
        QString cost;
        ASSERT_TRUE(data->WriteTransLog(QString(), id, QStringLiteral("UTF-8"), QStringLiteral("alice@corp.example"),
                                        QStringLiteral("Alice"), kSam, QString(), QStringLiteral("Backlog"), body,
                                        QStringLiteral("O"), QString(), cost, QStringLiteral("0"),
                                        QStringLiteral("0")));
    }
    // Slow enough that each stop finds the backlog half sent.
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(300); });
    const auto accepted = [this] {
        return sim.with([](ModemCore& m) {
            int n = 0;
            for (const SentMessage& s : m.sentMessages())
                n += s.outcome == SentMessage::Outcome::Accepted ? 1 : 0;
            return n;
        });
    };
    for (int stop = 0; stop < 3; ++stop) {
        const int before = accepted();
        StartTransport();
        ASSERT_TRUE(SpinUntil([&] { return accepted() >= before + 2; }, kPatienceMs)) << Diagnostics();
        transport.terminate();
        ASSERT_TRUE(transport.waitForFinished(60000)) << Diagnostics();
        transportOut += transport.readAll();
        // The service's process ends once the send it had under way is recorded.
        for (const char* program : {"tessel-linkwell", "tessel-modemix"})
            ASSERT_TRUE(SpinUntil([&] { return rpc::pidFileHolder(rpc::serverPidPath(QLatin1String(program))) <= 0; },
                                  kPatienceMs))
                << program << "\n" << Diagnostics();
        EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O' AND (Retries > 0 OR Status = 2)")),
                  0)
            << "after stop " << stop << "\n" << Diagnostics();
    }
    StartTransport();
    ASSERT_TRUE(WaitForCount(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'"), 0)) << Diagnostics();
    EXPECT_EQ(accepted(), kBacklog) << Diagnostics();
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("Direction = 'O' AND Status = 1")), kBacklog);
}

TESSEL_ON_BOTH_DATABASES(ModemRoads);

} // namespace
} // namespace tessel::test
