// The outbound relay against an upstream SMTP server on loopback (aiosmtpd),
// on SQLite and PostgreSQL: delivery, a refused recipient, an upstream that
// is down, and no message sent twice.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "portway/outboundrelay.h"
#include "portway/portwaysettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class RelayTest : public DatabaseTest {
protected:
    std::unique_ptr<DataHandler> data;
    QProcess upstream;
    QTemporaryDir dir;
    quint16 port = 0;
    QStringList log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        data = makeHandler();
        port = FreePort(20000);
    }

    void TearDown() override
    {
        if (upstream.state() != QProcess::NotRunning) {
            upstream.kill();
            upstream.waitForFinished(5000);
        }
        data.reset();
        DatabaseTest::TearDown();
    }

    QString Received() const { return dir.filePath(QStringLiteral("received.jsonl")); }

    void StartUpstream()
    {
        upstream.start(QStringLiteral("/usr/bin/python3"),
                       {sourceDir() + QStringLiteral("/tests/portway/upstream.py"), QString::number(port), Received()});
        ASSERT_TRUE(upstream.waitForStarted());
        ASSERT_TRUE(SpinUntil([&] { return upstream.readAllStandardOutput().contains("ready")
                                            || upstream.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(upstream.state(), QProcess::Running) << upstream.readAllStandardError().toStdString();
    }

    QList<QJsonObject> Messages() const
    {
        QList<QJsonObject> out;
        QFile file(Received());
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    PortwaySettings Settings() const
    {
        PortwaySettings s;
        s.OutboundService = true;
        s.SMTPSrv = QStringLiteral("127.0.0.1");
        s.SMTPClntPort = port;
        s.PollingOut = 15;
        s.LogMode = 2;
        return s;
    }

    int AddMail(const QString& to, QString subject, QString body)
    {
        QString id = modUtils::CreateGUIDString();
        QString content = QStringLiteral("Windows-1252");
        EXPECT_TRUE(data->WriteGWItem(QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200"), QStringLiteral("TesselServer"),
                                      id, content, QStringLiteral("021555@tessel.domain"), QStringLiteral("Mobile"), to,
                                      subject, body, QStringLiteral("O")));
        return scalar(QStringLiteral("SELECT MAX(GWQID) FROM GWQueue")).toInt();
    }

    std::unique_ptr<OutboundRelay> MakeRelay()
    {
        auto relay = std::make_unique<OutboundRelay>(Settings(), [this](qint32, const QString& m) { log << m; });
        return relay;
    }

    bool Gone(int id)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE GWQID = %1").arg(id)).toInt() == 0;
    }
    QVariant Status(int id) { return scalar(QStringLiteral("SELECT Status FROM GWQueue WHERE GWQID = %1").arg(id)); }
    QVariant Retries(int id) { return scalar(QStringLiteral("SELECT Retries FROM GWQueue WHERE GWQID = %1").arg(id)); }
};

TEST_P(RelayTest, DeliversEachItemOnceAndRemovesIt)
{
    StartUpstream();
    const int first = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("Hello"), QStringLiteral("Body one"));
    const int second = AddMail(QStringLiteral("bob@example.org;cy@example.org"), QStringLiteral("Two"),
                               QStringLiteral("Body two"));
    auto relay = MakeRelay();
    ASSERT_TRUE(relay->RunPass());
    ASSERT_TRUE(relay->RunPass()); // nothing left: nothing sent again
    const QList<QJsonObject> got = Messages();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0).value(QStringLiteral("to")).toVariant().toStringList(), QStringList{QStringLiteral("ann@example.org")});
    EXPECT_TRUE(got.at(0).value(QStringLiteral("data")).toString().contains(QStringLiteral("Body one")));
    EXPECT_EQ(got.at(1).value(QStringLiteral("to")).toVariant().toStringList(),
              (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("cy@example.org")}));
    EXPECT_TRUE(Gone(first));
    EXPECT_TRUE(Gone(second));
}

TEST_P(RelayTest, ARefusedRecipientIsLoggedAndTheOthersGetTheMail)
{
    StartUpstream();
    const int id = AddMail(QStringLiteral("refused@example.org;dee@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    auto relay = MakeRelay();
    ASSERT_TRUE(relay->RunPass());
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages().at(0).value(QStringLiteral("to")).toVariant().toStringList(),
              QStringList{QStringLiteral("dee@example.org")});
    EXPECT_TRUE(Gone(id)); // taken: not sent twice
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("refused the recipient(s) 'refused@example.org'")));
}

TEST_P(RelayTest, AMailEveryRecipientRefusesWaitsForARetry)
{
    StartUpstream();
    const int id = AddMail(QStringLiteral("refused@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    auto relay = MakeRelay();
    ASSERT_TRUE(relay->RunPass());
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Status(id).toInt(), 2);
    EXPECT_EQ(Retries(id).toInt(), 1);
    // Not due again before the retry interval.
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(Retries(id).toInt(), 1);
}

TEST_P(RelayTest, AnUpstreamThatIsDownKeepsEveryItemWaiting)
{
    // Nothing listens on the port.
    const int id = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    auto relay = MakeRelay();
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(Status(id).toInt(), 0);
    EXPECT_EQ(Retries(id).toInt(), 0);
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("cannot be reached")));
    // Once it is up, the item goes out.
    StartUpstream();
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Gone(id));
}

TEST_P(RelayTest, ItemsLeftClaimedByAKilledRelayAreGivenBackAtStart)
{
    const int id = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    exec(QStringLiteral("UPDATE GWQueue SET Status = 3, SessionID = 'DEAD' WHERE GWQID = %1").arg(id));
    StartUpstream();
    auto relay = MakeRelay();
    relay->Start();
    ASSERT_TRUE(SpinUntil([&] { return Messages().size() == 1; }, 15000));
    relay->Stop();
    EXPECT_TRUE(SpinUntil([&] { return Gone(id); }, 5000));
}

TESSEL_ON_BOTH_DATABASES(RelayTest);

} // namespace
} // namespace tessel::test
