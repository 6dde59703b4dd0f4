// The outbound relay against an upstream SMTP server on loopback (aiosmtpd),
// on SQLite and PostgreSQL: delivery, refusals for good and for a while with
// their non-delivery reports, an upstream that is down, and no message sent
// twice.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "platform/data/gatewaylock.h"
#include "drawbox/serverhandler/loopclient.h"
#include "portway/outboundmail.h"
#include "portway/outboundrelay.h"
#include "portway/portway.h"
#include "portway/portwaysettings.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "portway/refusecommits.h"
#include "portway/upstream.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class RelayTest : public DatabaseTest {
protected:
    std::unique_ptr<DataHandler> data;
    UpstreamSmtp upstream;
    quint16& port = upstream.port;
    QStringList log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        data = makeHandler();
    }

    void TearDown() override
    {
        data.reset();
        DatabaseTest::TearDown();
    }

    QString Received() const { return upstream.Received(); }
    void StartUpstream() { ASSERT_NO_FATAL_FAILURE(upstream.Start()); }
    QList<QJsonObject> Messages() const { return upstream.Messages(); }

    PortwaySettings Settings() const { return upstream.RelaySettings(); }

    int AddMail(const QString& to, const QString& subject, const QString& body)
    {
        EXPECT_TRUE(QueueOutboundMail(*data, to, subject, body));
        return scalar(QStringLiteral("SELECT MAX(GWQID) FROM GWQueue")).toInt();
    }

    std::unique_ptr<OutboundRelay> MakeRelay(const PortwaySettings& settings)
    {
        return std::make_unique<OutboundRelay>(settings, [this](qint32, const QString& m) { log << m; });
    }

    bool Gone(int id)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE GWQID = %1").arg(id)).toInt() == 0;
    }
    QVariant Status(int id) { return scalar(QStringLiteral("SELECT Status FROM GWQueue WHERE GWQID = %1").arg(id)); }
    QVariant Retries(int id) { return scalar(QStringLiteral("SELECT Retries FROM GWQueue WHERE GWQID = %1").arg(id)); }

    void RefuseCommits()
    {
        for (const QString& sql : RefuseGWQueueCommits(backend() == Backend::PostgreSQL, QStringLiteral("DELETE")))
            exec(sql);
    }
    void AcceptCommits() { exec(AcceptGWQueueCommits(backend() == Backend::PostgreSQL)); }

    QStringList Recipients() const
    {
        QStringList to;
        for (const QJsonObject& m : Messages())
            to << m.value(QStringLiteral("to")).toVariant().toStringList();
        return to;
    }
};

TEST_P(RelayTest, DeliversEachItemOnceAndRemovesIt)
{
    StartUpstream();
    const int first = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("Hello"), QStringLiteral("Body one"));
    const int second = AddMail(QStringLiteral("bob@example.org;cy@example.org"), QStringLiteral("Two"),
                               QStringLiteral("Body two"));
    auto relay = MakeRelay(Settings());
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

// What the upstream server does with each recipient, and what must become
// of the item and of the non-delivery report, with reports discarded and
// routed.
TEST_P(RelayTest, EachRefusalIsSettledOnceAsTheSettingSays)
{
    const struct {
        const char* to;
        const char* delivered;  // ";"-joined recipients the upstream took
        const char* forGood;    // recipients named in the report; empty: no report
        const char* waiting;    // ToAddress left to retry; empty: the item is gone
        const char* diagnostic; // in the report's last line
    } cases[] = {
        {"refused@example.org;dee@example.org", "dee@example.org", "refused@example.org", "",
         "#5.1.1 smtp;550 5.1.1 No such user>"},
        {"refused@example.org", "", "refused@example.org", "", "#5.1.1 smtp;550 5.1.1 No such user>"},
        {"later@example.org;dee@example.org", "dee@example.org", "", "later@example.org", ""},
        {"refused@example.org;later@example.org", "", "refused@example.org", "later@example.org", "#5.1.1"},
        {"reject-data@example.org;ann@example.org", "", "reject-data@example.org;ann@example.org", "",
         "#5.6.0 smtp;554 5.6.0 Message content refused>"},
        {"defer-data@example.org;ann@example.org", "", "", "defer-data@example.org;ann@example.org", ""},
    };
    StartUpstream();
    for (const bool route : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.to) + (route ? " routed" : " discarded"));
            exec(QStringLiteral("DELETE FROM GWQueue"));
            QFile::remove(Received());
            log.clear();
            const int id = AddMail(QString::fromLatin1(c.to), QStringLiteral("Hello"), QStringLiteral("B"));
            PortwaySettings settings = Settings();
            settings.RouteNonDelivery = route;
            auto relay = MakeRelay(settings);
            ASSERT_TRUE(relay->RunPass());

            QStringList delivered;
            for (const QJsonObject& m : Messages())
                delivered << m.value(QStringLiteral("to")).toVariant().toStringList();
            EXPECT_EQ(delivered.join(QLatin1Char(';')), QString::fromLatin1(c.delivered));
            if (QByteArray(c.waiting).isEmpty()) {
                EXPECT_TRUE(Gone(id));
            } else {
                EXPECT_EQ(Status(id).toInt(), 2);
                EXPECT_EQ(Retries(id).toInt(), 1);
                EXPECT_EQ(scalar(QStringLiteral("SELECT ToAddress FROM GWQueue WHERE GWQID = %1").arg(id)).toString(),
                          QString::fromLatin1(c.waiting));
            }
            const bool reported = !QByteArray(c.forGood).isEmpty();
            const qint64 reports = scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")).toLongLong();
            EXPECT_EQ(reports, route && reported ? 1 : 0);
            if (route && reported) {
                EXPECT_EQ(scalar(QStringLiteral("SELECT ToAddress FROM GWQueue WHERE Direction = 'I'")).toString(),
                          QStringLiteral("021555@tessel.domain"));
                EXPECT_EQ(scalar(QStringLiteral("SELECT FromAddress FROM GWQueue WHERE Direction = 'I'")).toString(),
                          QStringLiteral("unattended@tesselserver.domain"));
                EXPECT_EQ(scalar(QStringLiteral("SELECT Subject FROM GWQueue WHERE Direction = 'I'")).toString(),
                          QStringLiteral("Undeliverable:Hello"));
                const QString body = scalar(QStringLiteral("SELECT Body FROM GWQueue WHERE Direction = 'I'")).toString();
                EXPECT_TRUE(body.contains(QStringLiteral("          ") + QString::fromLatin1(c.forGood) +
                                          QStringLiteral("\r\n"))) << body.toStdString();
                EXPECT_TRUE(body.contains(QString::fromLatin1(c.diagnostic))) << body.toStdString();
            }
            if (reported && !route) {
                EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("non-delivery report is discarded")));
            }
        }
    }
}

TEST_P(RelayTest, ARecipientRefusedForAWhileIsRetriedAloneAndTheOthersGetTheMailOnce)
{
    StartUpstream();
    const int id = AddMail(QStringLiteral("dee@example.org;later@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    auto relay = MakeRelay(Settings());
    ASSERT_TRUE(relay->RunPass());
    ASSERT_EQ(Messages().size(), 1);
    // Not due again before the retry interval.
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(Retries(id).toInt(), 1);
    EXPECT_EQ(Messages().size(), 1);
    // Due again: only the waiting recipient is tried, until the item is dead.
    for (int attempt = 2; attempt <= 6; ++attempt) {
        exec(QStringLiteral("UPDATE GWQueue SET LastTry = NULL WHERE GWQID = %1").arg(id));
        ASSERT_TRUE(relay->RunPass());
    }
    EXPECT_EQ(Retries(id).toInt(), 5); // dead: kept for the administrator, not tried again
    EXPECT_EQ(Status(id).toInt(), 2);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages().at(0).value(QStringLiteral("to")).toVariant().toStringList(),
              QStringList{QStringLiteral("dee@example.org")});
}

// The connection lost during one message costs that message an attempt; the
// messages after it were never tried and wait without one.
TEST_P(RelayTest, ALostConnectionCostsTheUntriedMessagesNoAttempt)
{
    StartUpstream();
    const int first = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("1"), QStringLiteral("B"));
    const int lost = AddMail(QStringLiteral("hangup@example.org"), QStringLiteral("2"), QStringLiteral("B"));
    const int last = AddMail(QStringLiteral("cy@example.org"), QStringLiteral("3"), QStringLiteral("B"));
    auto relay = MakeRelay(Settings());
    ASSERT_TRUE(relay->RunPass());
    EXPECT_TRUE(Gone(first));
    EXPECT_EQ(Status(lost).toInt(), 2);
    EXPECT_EQ(Retries(lost).toInt(), 1);
    EXPECT_EQ(Status(last).toInt(), 0);
    EXPECT_EQ(Retries(last).toInt(), 0);
    ASSERT_TRUE(relay->RunPass());
    EXPECT_TRUE(Gone(last));
    EXPECT_EQ(Messages().size(), 2);
}

TEST_P(RelayTest, ARefusedSystemNoticeGetsNoReport)
{
    StartUpstream();
    QString id = modUtils::CreateGUIDString();
    QString content = QStringLiteral("Windows-1252");
    QString subject = QStringLiteral("Undeliverable messages");
    QString body = QStringLiteral("B");
    ASSERT_TRUE(data->WriteGWItem(QString(), QStringLiteral("TesselServer"), id, content,
                                  QStringLiteral("unattended@tesselserver.domain"), QStringLiteral("TesselServer"),
                                  QStringLiteral("refused@example.org"), subject, body, QStringLiteral("O")));
    PortwaySettings settings = Settings();
    settings.RouteNonDelivery = true;
    auto relay = MakeRelay(settings);
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("gets no non-delivery report")));
}

TEST_P(RelayTest, TheMailGatewayRelaysWhenOutboundServiceIsOn)
{
    StartUpstream();
    const int id = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("S"), QStringLiteral("Through the gateway"));
    PortwaySettings settings = Settings();
    settings.SMTPSvrPort = FreePort(port + 1);
    settings.POP3SvrPort = FreePort(settings.SMTPSvrPort + 1);
    QStringList lines;
    Portway gateway([&](const QString&, qint32, const QString&, const QString& m) { lines << m; });
    ASSERT_TRUE(gateway.Start(settings));
    EXPECT_TRUE(SpinUntil([&] { return Messages().size() == 1 && Gone(id); }, 20000));
    // The relay alone handles outbound mail: nobody can collect it over POP3.
    QTcpSocket pop3;
    pop3.connectToHost(QStringLiteral("127.0.0.1"), settings.POP3SvrPort);
    EXPECT_FALSE(pop3.waitForConnected(3000)) << "the POP3 server listens";
    EXPECT_EQ(lines.filter(QStringLiteral("The POP3 server is not started")).size(), 1) << lines.join(u'\n').toStdString();
    gateway.Stop();
}

// Mail the rules host makes goes out when it says so, not at the next poll;
// with nobody saying so it waits for the poll.
TEST_P(RelayTest, AWakeUpBringsThePassForward)
{
    StartUpstream();
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    PortwaySettings settings = Settings();
    settings.PollingOut = 3600;
    auto relay = MakeRelay(settings);
    relay->Start();
    const int first = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("S"), QStringLiteral("First"));
    // The first pass, at the start, takes what waits already.
    ASSERT_TRUE(SpinUntil([&] { return Messages().size() == 1 && Gone(first); }, 20000));

    const int second = AddMail(QStringLiteral("bob@example.org"), QStringLiteral("S"), QStringLiteral("Second"));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(Gone(second)) << "nothing brought the pass forward";
    EXPECT_TRUE(wake::notify(wake::Program::MailGateway));
    // A lone wake-up that finds the relay idle has its pass at the next
    // turns of the event loop, not after a wait for others to join it.
    for (int turn = 0; turn < 5 && !Gone(second); ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(Gone(second)) << "its pass ran at once";
    EXPECT_TRUE(SpinUntil([&] { return Messages().size() == 2 && Gone(second); }, 20000));
    relay->Stop();
    EXPECT_FALSE(wake::notify(wake::Program::MailGateway)) << "a stopped relay takes no wake-ups";
}

// Results that could not be stored are stored before anything else is sent
// or given back, by the same relay and by one started again in the process:
// the upstream server gets each message once.
TEST_P(RelayTest, ResultsThatCannotBeStoredAreKeptAndNoMessageGoesOutTwice)
{
    StartUpstream();
    const int first = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("1"), QStringLiteral("B"));
    const int second = AddMail(QStringLiteral("bob@example.org"), QStringLiteral("2"), QStringLiteral("B"));
    RefuseCommits();
    auto relay = MakeRelay(Settings());
    ASSERT_TRUE(relay->RunPass());
    // A result that cannot be stored ends the pass: nothing more leaves.
    ASSERT_EQ(Recipients(), QStringList{QStringLiteral("ann@example.org")});
    EXPECT_EQ(log.filter(QStringLiteral("cannot be stored")).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(Status(first).toInt(), 3) << "still claimed";
    EXPECT_EQ(Status(second).toInt(), 3) << "given back before the result is stored";

    // Still failing: the next pass sends nothing new.
    const int third = AddMail(QStringLiteral("cy@example.org"), QStringLiteral("3"), QStringLiteral("B"));
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_EQ(Status(third).toInt(), 0);

    // A stop keeps the lock while a sent message's result is unstored: a
    // standby taking over would send it again.
    relay->Stop();
    {
        GatewayLock standby(GatewayLock::Service::Relay, QString(), QStringLiteral("gw-b:/srv/b"));
        EXPECT_NE(standby.Hold(), GatewayLock::State::Held);
    }

    // The service restarts, once the store works again.
    relay.reset();
    AcceptCommits();
    relay = MakeRelay(Settings());
    relay->Start();
    EXPECT_TRUE(SpinUntil([&] { return Gone(first) && Gone(second) && Gone(third); }, 15000));
    relay->Stop();
    EXPECT_EQ(Recipients(), (QStringList{QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org"),
                                         QStringLiteral("cy@example.org")}));
    EXPECT_EQ(log.filter(QStringLiteral("earlier relay pass are stored")).size(), 1) << log.join(u'\n').toStdString();
}

TEST_P(RelayTest, AnUpstreamThatIsDownKeepsEveryItemWaiting)
{
    // Nothing listens on the port.
    const int id = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    auto relay = MakeRelay(Settings());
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
    const ScopedEnv noGrace("TESSEL_TAKEOVER_GRACE_MS", "0");
    StartUpstream();
    auto relay = MakeRelay(Settings());
    relay->Start();
    ASSERT_TRUE(SpinUntil([&] { return Messages().size() == 1; }, 15000));
    relay->Stop();
    EXPECT_TRUE(SpinUntil([&] { return Gone(id); }, 5000));
}

// Another installation's relay on the same database holds the lock: this
// one neither claims nor gives back the other's claims in flight, says who
// holds it once, and takes over once it is gone.
TEST_P(RelayTest, AStandbyLeavesTheOtherInstallationsClaimsAndTakesOverOnceItIsGone)
{
    StartUpstream();
    const int inFlight = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    exec(QStringLiteral("UPDATE GWQueue SET Status = 3, SessionID = 'OTHER' WHERE GWQID = %1").arg(inFlight));
    const int waiting = AddMail(QStringLiteral("bob@example.org"), QStringLiteral("T"), QStringLiteral("C"));
    auto other = std::make_unique<GatewayLock>(GatewayLock::Service::Relay, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other->Hold(), GatewayLock::State::Held);

    auto relay = MakeRelay(Settings());
    ASSERT_TRUE(relay->RunPass());
    ASSERT_TRUE(relay->RunPass());
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Status(inFlight).toInt(), 3) << "the other's claim was given back";
    EXPECT_EQ(Status(waiting).toInt(), 0);
    const QStringList waits = log.filter(QStringLiteral("A previous instance of the Portway has been detected. Please wait..."));
    ASSERT_EQ(waits.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(waits.first().contains(QStringLiteral("(gw-a:/srv/a)"))) << waits.first().toStdString();

    // Taken over: on PostgreSQL the other's claim stays its own until its
    // grace is over (it may have lost the lock while it still sends); the
    // SQLite file lock goes only with its holder's process.
    other.reset();
    if (!isSQLite()) {
        const ScopedEnv grace("TESSEL_TAKEOVER_GRACE_MS", "600000");
        ASSERT_TRUE(relay->RunPass());
        EXPECT_EQ(Recipients(), (QStringList{QStringLiteral("bob@example.org")}));
        EXPECT_EQ(Status(inFlight).toInt(), 3) << "given back while its sender may still send it";
        EXPECT_TRUE(Gone(waiting));
    } else {
        const ScopedEnv grace("TESSEL_TAKEOVER_GRACE_MS", "600000");
        ASSERT_TRUE(relay->RunPass());
        ASSERT_TRUE(relay->RunPass());
        EXPECT_EQ(Recipients(), (QStringList{QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")}))
            << "a claim of a process that is gone waits for nothing";
        EXPECT_TRUE(Gone(inFlight));
        EXPECT_EQ(log.filter(QStringLiteral("holds its lock in the database now")).size(), 1);
        return;
    }
    const ScopedEnv graceOver("TESSEL_TAKEOVER_GRACE_MS", "0");
    ASSERT_TRUE(relay->RunPass());
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(Recipients(), (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("ann@example.org")}));
    EXPECT_TRUE(Gone(inFlight));
    EXPECT_EQ(log.filter(QStringLiteral("holds its lock in the database now")).size(), 1);
}

// The sessions holding the relay's lock in this test's database.
const char* const kRelayLockSessions =
    "FROM pg_locks WHERE locktype = 'advisory' AND granted AND classid = 1414745159 AND objid = 3 AND objsubid = 2 "
    "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())";

// The relay keeps a lease as the transport does: the server ends its lock
// session once it stays silent (a relay cut off or hung), for another
// installation's relay to take over.
TEST_P(RelayTest, TheServerEndsASilentRelaysLockSessionForAnother)
{
    if (isSQLite())
        GTEST_SKIP() << "a SQLite lock goes only with its process";
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "3000");
    StartUpstream();
    auto relay = MakeRelay(Settings());
    ASSERT_TRUE(relay->RunPass());
    // Hung: no event loop, no renewal.
    GatewayLock other(GatewayLock::Service::Relay, QString(), QStringLiteral("gw-b:/srv/b"));
    QDeadlineTimer deadline(20000);
    while (other.Hold() != GatewayLock::State::Held && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(other.IsHeld()) << "the silent relay's session kept the lock";
}

// The relay's lock is lost while it sends (its session ended as a result is
// stored, and the lease over by the next message): the next message stays
// for the relay that holds the lock.
TEST_P(RelayTest, ARelayThatLostItsLockSendsNoMoreMessages)
{
    if (isSQLite())
        GTEST_SKIP() << "a SQLite lock goes only with its process";
    const ScopedEnv lease("TESSEL_LOCK_LEASE_MS", "3000");
    StartUpstream();
    const int first = AddMail(QStringLiteral("ann@example.org"), QStringLiteral("S"), QStringLiteral("B"));
    const int second = AddMail(QStringLiteral("bob@example.org"), QStringLiteral("T"), QStringLiteral("C"));
    exec(QStringLiteral("CREATE SEQUENCE EndLockOnce"));
    exec(QStringLiteral("CREATE FUNCTION EndLockOnce() RETURNS trigger AS $$ BEGIN "
                        "IF nextval('EndLockOnce') = 1 THEN PERFORM pg_terminate_backend(pid, 5000) %1; "
                        "PERFORM pg_sleep(3.3); END IF; RETURN OLD; END $$ LANGUAGE plpgsql")
             .arg(QLatin1String(kRelayLockSessions)));
    exec(QStringLiteral("CREATE TRIGGER EndLockOnce AFTER DELETE ON GWQueue FOR EACH ROW EXECUTE FUNCTION EndLockOnce()"));
    auto relay = MakeRelay(Settings());
    ASSERT_TRUE(relay->RunPass());
    EXPECT_EQ(Recipients(), QStringList{QStringLiteral("ann@example.org")}) << log.join(u'\n').toStdString();
    EXPECT_TRUE(Gone(first));
    EXPECT_EQ(Status(second).toInt(), 0) << "the untried message stays claimed";
    EXPECT_EQ(log.filter(QStringLiteral("lost its lock")).size(), 1) << log.join(u'\n').toStdString();
}

TESSEL_ON_BOTH_DATABASES(RelayTest);

} // namespace
} // namespace tessel::test
