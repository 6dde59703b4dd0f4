// The inbound half polling the e-mail carrier's mailbox on a throwaway dovecot.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/dbfixture.h"
#include "fetchel/dovecotserver.h"
#include "fetchel/scriptedpop3.h"
#include "linkwell/inbound/inboundservice.h"
#include "platform/rpc/eventwait.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using linkwell::InboundService;
using namespace std::chrono_literals;

QByteArray mail(const QByteArray& id, const QByteArray& from, const QByteArray& body)
{
    QByteArray m = "Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n";
    if (!from.isEmpty())
        m += "From: \"Carrier\" <" + from + ">\r\n";
    m += "To: 77@gw.test\r\nSubject: SMS " + id + "\r\n";
    if (!id.isEmpty())
        m += "Message-ID: <" + id + "@carrier.test>\r\n";
    return m + "\r\n" + body + "\r\n";
}

class MailIn : public DatabaseTest {
protected:
    DovecotServer server;
    std::unique_ptr<DataHandler> dh;
    std::unique_ptr<InboundService> service;
    QStringList log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        dh = makeHandler();
    }
    void startServer() { ASSERT_TRUE(server.start()) << server.failure().toStdString(); }
    void TearDown() override
    {
        if (service)
            service->StopService();
        service.reset();
        dh.reset();
        DatabaseTest::TearDown();
    }

    void configure(const QString& port, bool leave)
    {
        auto set = [&](const char* name, const QString& value) {
            ASSERT_TRUE(dh->WriteConfItem("Linkwell", QString("VF1_") + name, value));
        };
        set("POP3Srv", "127.0.0.1");
        set("PortIn", port);
        set("LeaveMsg", leave ? "1" : "0");
        set("POP3UserName", DovecotServer::kUser);
        // As the settings model writes it: older secrets first under the key.
        ASSERT_TRUE(dh->ReencryptDatabaseSecrets());
        set("POP3Password", modCryptoFunctions::EncryptString(DovecotServer::kPassword, cryptosettings::StorageKey()));
        set("PollingIn", "30");
        set("DomainName", "carrier.test");
        set("Configured", "1");
    }

    void start()
    {
        service = std::make_unique<InboundService>();
        service->SetConnectorMask(16);
        service->SetLoggingMode("2");
        service->setTimeUnits(30ms, 60000ms); // a poll every 0.9 s
        QObject::connect(service.get(), &InboundService::EventLog,
                         [this](QString, int, QString, QString text) { log << text; });
        ASSERT_TRUE(service->GetConfig());
        ASSERT_TRUE(service->StartService());
    }

    int polls() const { return int(log.filter("Checking for new messages").size()); }
    bool waitForPolls(int n)
    {
        return rpc::waitUntil([&] { return polls() >= n; }, 10, QDeadlineTimer(90000));
    }
    QStringList bodies()
    {
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec("SELECT Body FROM SMSQueue WHERE Direction = 'I' AND Connector = 16 ORDER BY SMSQID"));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString().trimmed();
        return rows;
    }
};

TEST_P(MailIn, RepliesFromTheCarrierAreStoredOnceAndRemoved)
{
    startServer();
    server.addMessage(mail("r1", "6421555@carrier.test", "first reply"));
    server.addMessage(mail("r2", "6421556@CARRIER.TEST", "second reply"));
    server.addMessage(mail("x1", "someone@elsewhere.test", "not from the carrier"));
    server.addMessage(mail("", "", "no sender"));
    configure(server.port(), false);
    start();
    ASSERT_TRUE(waitForPolls(2)) << log.join("\n").left(3000).toStdString();
    EXPECT_EQ(bodies(), (QStringList{"first reply", "second reply"}));
    EXPECT_EQ(server.messages().size(), 2) << "the two refused mails stay on the server";
    EXPECT_FALSE(log.filter("replies are accepted only from the carrier's domain").isEmpty());
    EXPECT_FALSE(log.filter("without a sender").isEmpty());
}

TEST_P(MailIn, LeftOnTheServerEachMailIsStoredOnceOverThreePolls)
{
    startServer();
    server.addMessage(mail("k1", "6421555@carrier.test", "kept one"));
    server.addMessage(mail("", "6421555@carrier.test", "kept without an id"));
    configure(server.port(), true);
    start();
    ASSERT_TRUE(waitForPolls(3));
    EXPECT_EQ(bodies(), (QStringList{"kept one", "kept without an id"}));
    EXPECT_EQ(server.messages().size(), 2);
}

// A stop served while the half waits for the POP3 server (as a call from the
// Router may be) releases the half only once the exchange has unwound.
TEST_P(MailIn, AStopInTheMiddleOfAnExchangeWaitsForItToUnwind)
{
    startServer();
    server.addMessage(mail("s1", "6421555@carrier.test", "during a stop"));
    configure(server.port(), false);
    start();
    QPointer<InboundService> watch = service.get();
    bool stopped = false;
    QObject::connect(service.get(), &InboundService::EventLog, [&](QString, int, QString, QString text) {
        if (!stopped && text == "Checking for new messages") {
            stopped = true;
            service->StopService();
            InboundService::Release(std::move(service));
        }
    });
    ASSERT_TRUE(rpc::waitUntil([&] { return watch.isNull(); }, 10, QDeadlineTimer(90000)));
    EXPECT_TRUE(stopped);
}

TEST_P(MailIn, PollingGoesOnAfterFailedPolls)
{
    configure("1", false); // nothing listens there
    start();
    ASSERT_TRUE(rpc::waitUntil([&] { return log.filter("Unable to establish connection").size() >= 3; }, 10,
                               QDeadlineTimer(90000)))
        << log.join('\n').toStdString();
}

TEST_P(MailIn, WithoutSettingsTheHalfDoesNotStart)
{
    InboundService s;
    s.SetConnectorMask(16);
    QStringList seen;
    QObject::connect(&s, &InboundService::EventLog, [&](QString, int, QString, QString text) { seen << text; });
    EXPECT_FALSE(s.GetConfig());
    EXPECT_EQ(seen, QStringList{"No service settings found"});
}

TESSEL_ON_BOTH_DATABASES(MailIn);

// Only the carrier's own domain: not one that ends like it, nor one that
// begins like it, nor the domain written before the real one.
TEST_P(MailIn, RepliesFromLookalikeDomainsAreLeftOnTheServer)
{
    startServer();
    server.addMessage(mail("l1", "6421557@evilcarrier.test", "ends like it"));
    server.addMessage(mail("l2", "6421558@carrier.test.example", "begins like it"));
    server.addMessage(mail("l3", "carrier.test@elsewhere.test", "the domain as the name"));
    server.addMessage(mail("l4", "6421555@carrier.test", "the carrier's"));
    configure(server.port(), false);
    start();
    ASSERT_TRUE(waitForPolls(2)) << log.join("\n").left(3000).toStdString();
    EXPECT_EQ(bodies(), QStringList{"the carrier's"});
    EXPECT_EQ(server.messages().size(), 3);
    for (const char* sender : {"6421557@evilcarrier.test", "6421558@carrier.test.example", "carrier.test@elsewhere.test"})
        EXPECT_FALSE(log.filter(QStringLiteral("A mail from %1 was left on the server").arg(sender)).isEmpty())
            << sender;
}

// A server that refuses the QUIT or hangs up on it: the next polls still come.
TEST_P(MailIn, PollingGoesOnAfterAFailedDisconnect)
{
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hung up" : "refused");
        ScriptedPop3Server pop3;
        pop3.onCommand = [hangUp](const QByteArray& line) -> std::optional<ScriptedServer::Reply> {
            if (line != "QUIT")
                return std::nullopt;
            if (hangUp)
                return ScriptedServer::Reply{{}, true};
            return ScriptedServer::Reply{{"-ERR not now\r\n"}, false};
        };
        configure(pop3.port(), false);
        log.clear();
        start();
        ASSERT_TRUE(rpc::waitUntil([&] { return pop3.commands.count("QUIT") >= 3; }, 10, QDeadlineTimer(90000)))
            << log.join('\n').toStdString();
        service->StopService();
        InboundService::Release(std::move(service));
    }
}

} // namespace
} // namespace tessel::test
