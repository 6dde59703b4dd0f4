// The carrier and phone-adaptor roads against real peers on loopback: the XML
// carrier through an HTTP server, the e-mail carrier through aiosmtpd, the
// phone adaptor through the simulated phone; routing by network; bad items;
// and a database that goes away in the middle of a poll.
#include "carrow/testgateway.h"
#include "common/data/datahandler.h"
#include "common/data/synccount.h"
#include "common/settings/reglib.h"
#include "handlink/frmtimers.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/outbound/outcomewriter.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/settings/carriersettings.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"
#include "platform/phoneadaptor/adaptorbackend.h"
#include "platform/phoneadaptor/simulated/simulatedphone.h"
#include "sendrel/scriptedsmtp.h"
#include "sendrel/smtppeers.h"
#include "transportfixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTimer>

namespace tessel::test {
namespace {

using linkwell::SMSOutbound;

const QString kMail1 = QStringLiteral("6430111");
const QString kMail2 = QStringLiteral("6430222");
const QString kXml1 = QStringLiteral("6440111");
const QString kXml2 = QStringLiteral("6440222");
const QString kElsewhere = QStringLiteral("6450111");
const QString kMsg = QStringLiteral("ABCDEF0123456789ABCDEF0123456789");

class CarrierRoad : public TransportTest {
protected:
    void SetUp() override
    {
        synccount::install(); // before the connections open
        TransportTest::SetUp();
        exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (5, 'Other', 'NZ')");
        addPrefix("6430", 3);
        addPrefix("6440", 4);
        addPrefix("6450", 5);
        addCost(3, "0.1");
        addCost(4, "0.2");
        writeConf("G_PollingOut", "60");
    }

    void TearDown() override
    {
        outbound.reset();
        handlink::setDeviceTimings({});
        TransportTest::TearDown();
    }

    // The outbound half alone, with polls run by the test (the half's own
    // poll timer waits a real minute).
    void start(quint8 mask, int carrierBatchSize = 0,
               const std::function<void(linkwell::OutboundOptions&)>& adjust = {})
    {
        linkwell::SetConnectorMask(mask);
        linkwell::OutboundOptions options = fastOptions(1000);
        // The send statuses these tests give are checked at once.
        options.statusFlushMs = 0;
        if (carrierBatchSize > 0)
            options.carrierBatchSize = carrierBatchSize;
        if (adjust)
            adjust(options);
        outbound = std::make_unique<SMSOutbound>(options);
        log.watch(outbound.get());
        ASSERT_TRUE(outbound->GetConfig()) << log.dump();
        ASSERT_TRUE(outbound->StartService()) << log.dump();
    }

    QString retries(const QString& id) { return itemField(id, "Retries"); }
    bool isQueued(const QString& id) { return scalar("SELECT count(*) FROM SMSQueue WHERE SMSQID = " + id).toInt() > 0; }

    std::unique_ptr<SMSOutbound> outbound;
    ServiceLog log;
};

TEST_P(CarrierRoad, XmlCarrierAcceptsEveryRecipient)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    queueItem(kXml1 + ";" + kXml2, "hello\r\nthere", kMsg);
    start(8);
    outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 2);
    EXPECT_EQ(queueCount(), 0) << log.dump();
    EXPECT_EQ(logStatus(kMsg, kXml1), "1");
    EXPECT_EQ(logStatus(kMsg, kXml2), "1");
    EXPECT_EQ(logCost(kMsg, kXml2).toDouble(), 0.2);
    // Carriers alone read no global settings: a CR LF pair is dropped.
    EXPECT_TRUE(gateway.requests.first().body.contains("<text>hellothere</text>"))
        << gateway.requests.first().body.toStdString();
}

TEST_P(CarrierRoad, XmlCarrierRefusalKeepsOnlyTheRefusedRecipient)
{
    TestGateway gateway;
    gateway.respond = [](const GatewayRequest& request) {
        return std::optional<GatewayAnswer>(
            TestGateway::returnCode(request.body.contains(kXml2.toLatin1()) ? "12" : "0"));
    };
    configureXmlCarrier(gateway.url());
    const QString id = queueItem(kXml1 + ";" + kXml2, "hello", kMsg);
    start(8);
    outbound->PollOutQueue();
    EXPECT_EQ(itemField(id, "ToAddress"), kXml2);
    EXPECT_EQ(itemField(id, "Status"), "2");
    EXPECT_EQ(retries(id), "1");
    EXPECT_EQ(logStatus(kMsg, kXml1), "1");
    EXPECT_EQ(logStatus(kMsg, kXml2), "20");
    EXPECT_TRUE(log.has(5, "Setting message destined for '" + kXml2 + "' to retry status")) << log.dump();
}

TEST_P(CarrierRoad, XmlCarrierBatchesSendEachItemOnceAndSettleEachOnItsOwn)
{
    // Eleven items in batches of four, one of them refused, one with a
    // number of its own network, several to the same number.
    TestGateway gateway;
    gateway.respond = [](const GatewayRequest& request) {
        return std::optional<GatewayAnswer>(
            TestGateway::returnCode(request.body.contains(kXml2.toLatin1()) ? "9" : "0"));
    };
    configureXmlCarrier(gateway.url());
    QStringList ids;
    for (int i = 0; i < 11; ++i) {
        const QString to = i == 5 ? kXml2 : i == 7 ? kXml1 + ";" + kElsewhere : kXml1;
        ids.append(queueItem(to, QStringLiteral("item %1").arg(i), QStringLiteral("%1").arg(i, 32, 10, QChar('0'))));
    }
    start(8, 4);
    outbound->PollOutQueue();
    ASSERT_EQ(gateway.requests.size(), 11) << log.dump();
    QSet<QByteArray> froms;
    for (const GatewayRequest& request : gateway.requests)
        if (request.body.contains(kXml1.toLatin1()))
            froms.insert(request.body.mid(request.body.indexOf("<from>"), 12));
    EXPECT_EQ(froms.size(), 10) << "every send to one number has a reply number of its own";
    EXPECT_EQ(queueCount(), 2);
    EXPECT_EQ(itemField(ids[5], "ToAddress"), kXml2);
    EXPECT_EQ(itemField(ids[5], "Status"), "2");
    EXPECT_EQ(itemField(ids[7], "ToAddress"), kElsewhere);
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), 10);
    EXPECT_EQ(scalar("SELECT count(*) FROM NMQ WHERE TargetAddress = '" + kXml1 + "'").toInt(), 10);
    EXPECT_EQ(outbound->PendingOutcomes(), 0);

    outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 12) << "only the refused number is tried again";
}

// Counters are taken per number in one commit for the whole batch: each
// post carries the one taken for its own recipient, and the reply link
// names that recipient, so that a reply finds the message it answers.
TEST_P(CarrierRoad, EachPostCarriesTheReplyCounterTakenForItsRecipient)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString second = QStringLiteral("B").repeated(32);
    queueItem(kXml1, "first", kMsg);
    queueItem(kXml2 + ";" + kXml1, "second", second);
    start(8);
    outbound->PollOutQueue();
    ASSERT_EQ(gateway.requests.size(), 3) << log.dump();
    const auto field = [](const QByteArray& body, const QByteArray& name) {
        const qsizetype from = body.indexOf("<" + name + ">") + name.size() + 2;
        return QString::fromLatin1(body.mid(from, body.indexOf("</" + name + ">") - from));
    };
    QSet<QString> used;
    for (const GatewayRequest& request : gateway.requests) {
        const QString to = field(request.body, "to");
        const QString replyTo = field(request.body, "from");
        const QString message = request.body.contains("<text>first</text>") ? kMsg : second;
        used.insert(to + "/" + replyTo);
        EXPECT_EQ(scalar("SELECT MessageID FROM NMQ WHERE TargetAddress = '" + to + "' AND Counter = " +
                         replyTo.mid(2))
                      .toString(),
                  message)
            << to.toStdString() << " was posted with " << replyTo.toStdString();
    }
    EXPECT_EQ(used.size(), 3) << "no counter used twice for one number";
}

// The network and cost rows one pass read serve the next passes only while
// the tables are unchanged: a change is used by the very next pass.
TEST_P(CarrierRoad, ANetworkOrCostChangedIsUsedByTheNextPass)
{
    struct Case {
        const char* change;
        QString to;
        double cost;
    };
    const Case cases[] = {
        {"UPDATE Costs SET CostValue = '0.3' WHERE NetworkID = 4", kXml2, 0.3},
        {"UPDATE Prefixes SET NetworkID = 4 WHERE Prefix = '6450'", kElsewhere, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TestGateway gateway;
        configureXmlCarrier(gateway.url());
        const QString first = queueItem(kXml1, "first", kMsg);
        start(8, 0);
        outbound->PollOutQueue();
        ASSERT_FALSE(isQueued(first)) << log.dump();
        exec(c.change);
        const QString later = QStringLiteral("C").repeated(32);
        const QString second = queueItem(c.to, "second", later);
        outbound->PollOutQueue();
        EXPECT_FALSE(isQueued(second)) << log.dump();
        EXPECT_EQ(logStatus(later, c.to), "1");
        EXPECT_EQ(logCost(later, c.to).toDouble(), c.cost);
        EXPECT_EQ(gateway.requests.size(), 2);
        outbound.reset();
        exec("DELETE FROM TransLog");
        exec("UPDATE Costs SET CostValue = '0.2' WHERE NetworkID = 4");
        exec("UPDATE Prefixes SET NetworkID = 5 WHERE Prefix = '6450'");
    }
}

// A price worked out while the cost table could not be read is not kept for
// the passes after it: the next pass, with the table back, prices its send.
TEST_P(CarrierRoad, APriceWorkedOutWhileTheCostsCannotBeReadIsNotKept)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString first = queueItem(kXml1, "first", kMsg);
    start(8, 0);
    dbSwitch->procedures.insert("SMS_GetCosts");
    outbound->PollOutQueue();
    dbSwitch->procedures.clear();
    ASSERT_FALSE(isQueued(first)) << log.dump();
    EXPECT_EQ(logCost(kMsg, kXml1).toDouble(), 0.0);
    const QString later = QStringLiteral("C").repeated(32);
    const QString second = queueItem(kXml2, "second", later);
    outbound->PollOutQueue();
    ASSERT_FALSE(isQueued(second)) << log.dump();
    EXPECT_EQ(logCost(later, kXml2).toDouble(), 0.2);
}

// A network looked up while the prefixes could not be read is not kept for
// the passes after it: the next pass, with the table back, routes its
// recipient to the carrier of its prefix.
TEST_P(CarrierRoad, ANetworkLookedUpWhileThePrefixesCannotBeReadIsNotKept)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    queueItem(kXml1, "first", kMsg);
    start(8, 0);
    dbSwitch->procedures.insert("SMS_GetPrefixes");
    outbound->PollOutQueue();
    dbSwitch->procedures.clear();
    EXPECT_EQ(gateway.requests.size(), 0) << log.dump();
    const QString later = QStringLiteral("C").repeated(32);
    const QString second = queueItem(kXml2, "second", later);
    outbound->PollOutQueue();
    EXPECT_FALSE(isQueued(second)) << log.dump();
    EXPECT_EQ(logStatus(later, kXml2), "1");
    ASSERT_GE(gateway.requests.size(), 1);
    EXPECT_TRUE(gateway.requests.back().body.contains(kXml2.toLatin1()));
}

// The database refuses to remove one item of a batch: the batch's other
// items are settled in the same commit, the refused one is held back (never
// sent again) and settled once its removal goes through.
TEST_P(CarrierRoad, AnItemWhoseSettleFailsLeavesTheOthersSettledAndIsNotSentAgain)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    QStringList ids, messages;
    for (int i = 0; i < 3; ++i) {
        messages.append(QStringLiteral("%1").arg(i + 20, 32, 10, QChar('0')));
        ids.append(queueItem(kXml1, QStringLiteral("item %1").arg(i), messages.last()));
    }
    if (GetParam() == Backend::PostgreSQL) {
        exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused'; "
             "END $$");
        exec("CREATE TRIGGER refuse BEFORE DELETE ON SMSQueue FOR EACH ROW WHEN (OLD.SMSQID = " + ids[1] +
             ") EXECUTE FUNCTION refuse()");
    } else {
        exec("CREATE TRIGGER refuse BEFORE DELETE ON SMSQueue WHEN OLD.SMSQID = " + ids[1] +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    start(8, 4);
    outbound->PollOutQueue();
    ASSERT_EQ(gateway.requests.size(), 3) << log.dump();
    EXPECT_EQ(queueCount(), 1) << log.dump();
    EXPECT_EQ(itemField(ids[1], "Status"), "1") << "still claimed, held back";
    for (const QString& message : messages)
        EXPECT_EQ(logStatus(message, kXml1), "1") << message.toStdString();
    EXPECT_TRUE(log.contains("Unable to remove SMS item")) << log.dump();
    EXPECT_EQ(outbound->PendingOutcomes(), 1);

    outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 3) << "the held item is not sent again";
    EXPECT_EQ(queueCount(), 1);

    exec("DROP TRIGGER refuse" + QString(GetParam() == Backend::PostgreSQL ? " ON SMSQueue" : ""));
    outbound->PollOutQueue();
    EXPECT_EQ(queueCount(), 0) << log.dump();
    EXPECT_EQ(gateway.requests.size(), 3);
    EXPECT_EQ(outbound->PendingOutcomes(), 0);
}

TEST_P(CarrierRoad, TheFailureLimitGivesItemsNotTriedBackTheStatusTheyHad)
{
    TestGateway gateway;
    gateway.respond = [](const GatewayRequest&) { return std::optional<GatewayAnswer>(TestGateway::returnCode("12")); };
    configureXmlCarrier(gateway.url());
    QStringList ids;
    for (int i = 0; i < 7; ++i)
        ids << queueItem(kXml1, "refused", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('A')));
    exec("UPDATE SMSQueue SET Status = 2, Retries = 3 WHERE SMSQID = " + ids.last());
    start(8, 1);
    outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 5);
    EXPECT_TRUE(log.has(5, "Max send failures reached. Aborting SMS send tasks for this dataset")) << log.dump();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(itemField(ids[i], "Status"), "2");
        EXPECT_EQ(retries(ids[i]), "1");
    }
    EXPECT_EQ(itemField(ids[5], "Status"), "0") << "claimed, never tried";
    EXPECT_EQ(retries(ids[5]), "0");
    EXPECT_EQ(itemField(ids[6], "Status"), "2");
    EXPECT_EQ(retries(ids[6]), "3") << "giving a claim back costs no attempt";
    EXPECT_EQ(scalar("SELECT count(*) FROM SMSQueue WHERE Status = 1").toInt(), 0);
}

TEST_P(CarrierRoad, ItemsLeftInFlightByAnEndedServiceAreSentAfterTheNextStart)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString id = queueItem(kXml1, "left behind", kMsg);
    {
        // A pass claimed its batch and was killed before it settled.
        auto data = makeHandler();
        QSet<QString> claimed;
        DataBatch batch;
        data->ClaimSMSItems({id}, claimed);
        batch.Commit();
        ASSERT_EQ(claimed, QSet<QString>{id});
    }
    start(8);
    EXPECT_EQ(scalar("SELECT Status FROM SMSQueue").toString(), "0");
    outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 1);
    EXPECT_EQ(queueCount(), 0) << log.dump();
    EXPECT_EQ(logStatus(kMsg, kXml1), "1");
}

// The numbers in the <text> of each request, in the order they came.
QList<int> itemNumbers(const QList<GatewayRequest>& requests)
{
    QList<int> numbers;
    for (const GatewayRequest& request : requests) {
        const qsizetype at = request.body.indexOf("<text>item ");
        numbers.append(at < 0 ? -1 : request.body.mid(at + 11, request.body.indexOf('<', at + 6) - at - 11).toInt());
    }
    return numbers;
}

TEST_P(CarrierRoad, AQueueLargerThanOneScanIsSentWholeInTurnsOldestFirst)
{
    // 250 items, scans of 100: the poll timer (a minute here) is not waited
    // for between the scans of one round.
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    constexpr int kItems = 250;
    for (int i = 0; i < kItems; ++i)
        queueItem(kXml1, QStringLiteral("item %1").arg(i), QStringLiteral("%1").arg(i, 32, 10, QChar('0')));
    start(8, 30, [](linkwell::OutboundOptions& options) {
        options.scanLimit = 100;
        options.xmlRequestsInFlight = 1; // the order the items went in is the order they arrive
    });
    // Each send's outcome is committed before the next: on a loaded machine
    // under the sanitizers the 250 round trips can take a minute.
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0 && outbound->PendingOutcomes() == 0; }, 120000))
        << queueCount() << " left\n"
        << log.dump();
    QList<int> expected;
    for (int i = 0; i < kItems; ++i)
        expected.append(i);
    EXPECT_EQ(itemNumbers(gateway.requests), expected) << "each item once, oldest first";
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), kItems);
    EXPECT_EQ(log.count("100 outbound message(s) found"), 2) << log.dump();
    EXPECT_EQ(log.count("50 outbound message(s) found"), 1) << log.dump();
    EXPECT_FALSE(outbound->ScanContinues());
}

TEST_P(CarrierRoad, ItemsBeyondAScanOfStuckItemsAreNotStarved)
{
    // The first scan's items all stay due (their network has no connector);
    // the items after them still go out in the same round.
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    QStringList stuck;
    for (int i = 0; i < 10; ++i)
        stuck << queueItem(kElsewhere, "stuck", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('A')));
    for (int i = 0; i < 3; ++i)
        queueItem(kXml1, QStringLiteral("item %1").arg(i), QStringLiteral("%1").arg(i, 32, 10, QChar('0')));
    start(8, 0, [](linkwell::OutboundOptions& options) { options.scanLimit = 10; });
    ASSERT_TRUE(waitFor([&] { return gateway.requests.size() == 3; }, 20000)) << log.dump();
    EXPECT_EQ(queueCount(), 10);
    for (const QString& id : stuck)
        EXPECT_EQ(retries(id), "1") << "each stuck item was tried once in the round";

    // The next round begins at the oldest again.
    outbound->PollOutQueue();
    EXPECT_TRUE(outbound->ScanContinues());
    EXPECT_EQ(retries(stuck.last()), "2");
    outbound->PollOutQueue();
    EXPECT_FALSE(outbound->ScanContinues());
    EXPECT_EQ(gateway.requests.size(), 3) << "nothing is sent twice";
}

// A post the gateway may have taken (no answer in time, or an answer of
// status 200 that cannot be read) is posted once more at most: then the item
// is dead, and the housekeeping tells its sender.
TEST_P(CarrierRoad, AnXmlPostWhoseOutcomeIsUnknownIsPostedOnceMoreAtMost)
{
    const struct {
        const char* name;
        std::optional<GatewayAnswer> answer;
    } cases[] = {
        {"no answer", std::nullopt},
        {"not XML", GatewayAnswer{200, "<html>busy</html"}},
        {"no return-code", GatewayAnswer{200, "<response><status>ok</status></response>"}},
        {"closed unanswered", GatewayAnswer{200, "", true}},
        {"an answer too long to read", GatewayAnswer{200, QByteArray(80 * 1024, 'x')}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString messageID = QStringLiteral("%1").arg(++round, 32, 10, QLatin1Char('0'));
        TestGateway gateway;
        gateway.respond = [&](const GatewayRequest& request) {
            return request.body.contains(kXml2.toLatin1()) ? c.answer
                                                            : std::optional(TestGateway::returnCode("0"));
        };
        configureXmlCarrier(gateway.url());
        const QString id = queueItem(kXml1 + ";" + kXml2, "did it go?", messageID);
        log.lines.clear();
        start(8);
        outbound->PollOutQueue();
        ASSERT_EQ(gateway.requests.size(), 2) << log.dump();
        EXPECT_EQ(itemField(id, "ToAddress"), kXml2);
        EXPECT_EQ(itemField(id, "Status"), "2");
        EXPECT_EQ(retries(id), "4") << "one attempt left";
        EXPECT_EQ(logStatus(messageID, kXml1), "1");
        EXPECT_EQ(logStatus(messageID, kXml2), "20");
        const QString noAnswer = "The XML carrier gave no usable answer for message ID: " + id + " to '" + kXml2 +
                                 "': it may have been sent already and may arrive twice. ";
        const QString onceMore = noAnswer + "It is set to retry status and posted once more at most; if that fails "
                                            "too, the message is dead and its sender is told";
        EXPECT_TRUE(log.has(4, onceMore)) << log.dump();

        for (int poll = 0; poll < 3; ++poll)
            outbound->PollOutQueue();
        EXPECT_EQ(gateway.requests.size(), 3) << "posted once more, then never again\n" << log.dump();
        EXPECT_EQ(retries(id), "5");
        EXPECT_EQ(log.count(onceMore), 1) << log.dump();
        EXPECT_TRUE(log.has(4, noAnswer + "That was its last post: the message is dead and its sender is told"))
            << log.dump();
        EXPECT_EQ(itemField(id, "ToAddress"), kXml2);
        outbound.reset();
        exec("DELETE FROM SMSQueue");
    }
}

// The last-try mark of a post whose outcome is unknown is written as part of
// the item's outcome: while the mark cannot be written the item is held
// back, never posted again, and once it is written the item is posted once
// more at most.
TEST_P(CarrierRoad, AnUnwrittenLastTryMarkHoldsTheItemBackUntilItIsWritten)
{
    TestGateway gateway;
    gateway.respond = [](const GatewayRequest&) {
        return std::optional<GatewayAnswer>(GatewayAnswer{200, "<html>busy</html"});
    };
    configureXmlCarrier(gateway.url());
    const QString id = queueItem(kXml2, "did it go?", kMsg);
    dbSwitch->procedures.insert("SMS_SetSMSItemLastTry");
    start(8);
    for (int poll = 0; poll < 3; ++poll)
        outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 1) << "not posted again while its mark is unwritten\n" << log.dump();
    EXPECT_EQ(retries(id), "0");

    dbSwitch->procedures.clear();
    for (int poll = 0; poll < 3; ++poll)
        outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 2) << "posted once more, then never again\n" << log.dump();
    EXPECT_EQ(retries(id), "5");
    EXPECT_EQ(outbound->PendingOutcomes(), 0);
}

// One message to the same number twice: each post carries a counter of its
// own, and the reply link of each accepted post names the counter it
// carried, so that a reply to either finds the message.
TEST_P(CarrierRoad, TwoRecipientsOfOneNumberEachKeepTheCounterOfTheirOwnPost)
{
    const struct {
        const char* name;
        bool refuseSecond;
    } cases[] = {{"both accepted", false}, {"the second post refused", true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString messageID = QStringLiteral("%1").arg(++round, 32, 10, QLatin1Char('0'));
        TestGateway gateway;
        QStringList counters;
        QStringList accepted;
        gateway.respond = [&](const GatewayRequest& request) {
            const qsizetype from = request.body.indexOf("<from>") + 6;
            // The partner id (77) comes before the counter.
            const QString counter = QString::number(
                request.body.mid(from, request.body.indexOf("</from>") - from).mid(2).toInt());
            counters.append(counter);
            const bool refused = c.refuseSecond && counters.size() == 2;
            if (!refused)
                accepted.append(counter);
            return std::optional<GatewayAnswer>(TestGateway::returnCode(refused ? "12" : "0"));
        };
        configureXmlCarrier(gateway.url());
        queueItem(kXml1 + ";" + kXml1, "twice", messageID);
        start(8);
        outbound->PollOutQueue();
        ASSERT_EQ(counters.size(), 2) << log.dump();
        EXPECT_NE(counters[0], counters[1]);
        QStringList linked;
        QSqlQuery rows(direct());
        ASSERT_TRUE(rows.exec("SELECT Counter FROM NMQ WHERE TargetAddress = '" + kXml1 + "' AND MessageID = '" +
                              messageID + "'"));
        while (rows.next())
            linked.append(rows.value(0).toString());
        linked.sort();
        accepted.sort();
        EXPECT_EQ(linked, accepted);
        outbound.reset();
        exec("DELETE FROM SMSQueue");
    }
}

TEST_P(CarrierRoad, MailCarrierRefusingOneRecipientKeepsIt)
{
    AiosmtpdPeer peer({"--refuse-rcpt", kMail2});
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    configureMailCarrier(peer.port());
    const QString id = queueItem(kMail1 + ";" + kMail2, "hi", kMsg);
    start(16);
    outbound->PollOutQueue();
    ASSERT_EQ(peer.records().size(), 1) << log.dump();
    EXPECT_EQ(peer.records().first().value("rcpt_tos").toVariant().toStringList(),
              QStringList{kMail1 + "@sms.carrier.example"});
    EXPECT_EQ(peer.records().first().value("mail_from").toString(), kMsg + "@gateway.example");
    EXPECT_EQ(itemField(id, "ToAddress"), kMail2);
    EXPECT_EQ(logStatus(kMsg, kMail1), "1");
    EXPECT_EQ(logCost(kMsg, kMail1).toDouble(), 0.1);
    EXPECT_EQ(logStatus(kMsg, kMail2), "20");
}

TEST_P(CarrierRoad, MailCarrierFailingDataConfirmsNobody)
{
    AiosmtpdPeer peer({"--refuse-data", "--refuse-rcpt", kMail2});
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    configureMailCarrier(peer.port());
    const QString id = queueItem(kMail1 + ";" + kMail2, "hi", kMsg);
    start(16);
    outbound->PollOutQueue();
    EXPECT_EQ(itemField(id, "ToAddress"), kMail1 + ";" + kMail2);
    EXPECT_EQ(itemField(id, "Status"), "2");
    EXPECT_EQ(logStatus(kMsg, kMail1), "20") << "a recipient of a refused message was not sent to";
    EXPECT_EQ(logStatus(kMsg, kMail2), "20") << log.dump();
    EXPECT_TRUE(log.has(4, "Unable to send message ID: " + id + ". Will resend next retry period")) << log.dump();
}

// On each road that sends from the pass, what a send did is on record
// before the sends after the next one leave (the next at the latest on the
// e-mail carrier and the phone): a killed service sends again only what it
// had on the wire, never the answered rest of a batch.
TEST_P(CarrierRoad, EachSendIsOnRecordBeforeTheSendsAfterIt)
{
    constexpr int kItems = 6;
    // The items still queued when each send reached its peer.
    QList<qint64> queuedAtSend;
    const auto seen = [&] { queuedAtSend.append(queueCount()); };

    TestGateway gateway;
    gateway.respond = [&](const GatewayRequest&) {
        seen();
        return std::optional<GatewayAnswer>(TestGateway::returnCode("0"));
    };
    ScriptedSmtpServer mail;
    mail.onCommand = [&](const QByteArray& line) {
        if (line.toUpper() == "DATA")
            seen();
        return ScriptedSmtpServer::standardReply(line);
    };
    auto phone = phoneadaptor::SimulatedPhone::create(5);
    phone->OnCall(phoneadaptor::SimulatedPhone::Operation::SendEntry, [&](qint32) { seen(); });

    const struct {
        const char* name;
        quint8 mask;
        QString number;
        // Sends before the one whose outcome is surely written.
        int lag;
    } roads[] = {
        {"XML carrier, one post at a time", 8, kXml1, 2},
        {"e-mail carrier", 16, kMail1, 1},
        {"phone adaptor", 2, "+64211000001", 1},
    };
    configureXmlCarrier(gateway.url());
    configureMailCarrier(mail.port());
    handlink::setDeviceTimings({30, 60, 60});
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        exec("DELETE FROM SMSQueue");
        queuedAtSend.clear();
        log.lines.clear();
        for (int i = 0; i < kItems; ++i)
            queueItem(road.number, QStringLiteral("item %1").arg(i), QStringLiteral("%1").arg(i, 32, 10, QChar('0')));
        start(road.mask, 0, [&](linkwell::OutboundOptions& options) {
            options.xmlRequestsInFlight = 1;
            options.phoneBackend = phone;
        });
        outbound->PollOutQueue();
        ASSERT_EQ(queuedAtSend.size(), kItems) << log.dump();
        EXPECT_EQ(queueCount(), 0) << log.dump();
        for (int send = road.lag; send < kItems; ++send)
            EXPECT_LE(queuedAtSend[send], kItems - (send - road.lag + 1))
                << "send " << send << " of " << queuedAtSend.size();
        outbound.reset();
    }
}

// A claim or an outcome lost to a power cut leaves its item due, to be sent
// again, as a kill between the send and its outcome does: neither waits for
// a flush of its own. The log reaches the disk soon after the outcome, and
// at once when the service stops; a flush the disk refuses is reported once
// and tried again, and the outcome stays recorded meanwhile.
TEST_P(CarrierRoad, TheOutcomeWaitsForNoFlushAndTheLogIsFlushedSoonAfter)
{
    if (!isSQLite())
        GTEST_SKIP() << "the flushes are counted below SQLite";
    const auto logSyncs = [] { return synccount::logSyncs(home::databasePath()); };
    const QString refused = QStringLiteral("not yet safe from a power cut");
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const struct {
        const char* name;
        int refusedFlushes;
        bool stop;
    } cases[] = {
        {"left to itself", 0, false},
        {"stopped at once", 0, true},
        {"the disk refuses the first flush", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        const QString id = queueItem(kXml1, "hello", kMsg);
        QString statusAtPost;
        int syncsAtPost = -1;
        gateway.respond = [&](const GatewayRequest&) {
            statusAtPost = itemField(id, "Status");
            syncsAtPost = logSyncs();
            return std::optional<GatewayAnswer>(TestGateway::returnCode("0"));
        };
        start(8);
        const int before = logSyncs();
        synccount::failSyncs(c.refusedFlushes);
        outbound->PollOutQueue();
        ASSERT_EQ(gateway.requests.size(), 1) << log.dump();
        EXPECT_EQ(statusAtPost, "1") << "the claim was not committed before the post";
        EXPECT_EQ(syncsAtPost, before) << "the claim waited for the disk";
        EXPECT_EQ(queueCount(), 0) << log.dump();
        EXPECT_EQ(logSyncs(), before) << "the outcome waited for the disk";
        if (c.stop) {
            outbound->StopService();
            EXPECT_EQ(logSyncs(), before + 1) << "the stop left the log unflushed";
        } else {
            EXPECT_TRUE(waitFor([&] { return logSyncs() > before + c.refusedFlushes; }))
                << "the log was not flushed, or not again after a refusal";
        }
        EXPECT_EQ(queueCount(), 0);
        EXPECT_EQ(logStatus(kMsg, kXml1), "1");
        EXPECT_EQ(log.contains(refused), c.refusedFlushes > 0) << log.dump();
        // Nothing more to flush: the timer is not left running.
        const int settled = logSyncs();
        QTimer idle;
        idle.setSingleShot(true);
        idle.start(3 * linkwell::LogFlush::kIntervalMs);
        waitFor([&] { return !idle.isActive(); });
        EXPECT_EQ(logSyncs(), settled);
        qsizetype refusals = 0;
        for (const ServiceLine& line : log.lines)
            refusals += line.message.contains(refused) ? 1 : 0;
        EXPECT_EQ(refusals, qsizetype(c.refusedFlushes)) << log.dump();
        outbound.reset();
        gateway.requests.clear();
        exec("DELETE FROM TransLog");
    }
}

// A sender that can no longer show that it holds its lock hands nothing
// more to a connector, nor does one whose stop came during a send: what it
// claimed and did not try waits in the queue, and the phone's says so.
TEST_P(CarrierRoad, NothingMoreIsHandedOverOnceTheSendGateCloses)
{
    auto phone = phoneadaptor::SimulatedPhone::create(5);
    int sent = 0;
    bool stopAtFirstSend = false;
    phone->OnCall(phoneadaptor::SimulatedPhone::Operation::SendEntry, [&](qint32) {
        // The stop a Router sends while the first text goes out.
        if (++sent == 1 && stopAtFirstSend)
            outbound->StopService();
    });
    TestGateway gateway;
    gateway.respond = [&](const GatewayRequest&) {
        ++sent;
        return std::optional<GatewayAnswer>(TestGateway::returnCode("0"));
    };
    ScriptedSmtpServer mail;
    mail.onCommand = [&](const QByteArray& line) {
        if (line.toUpper() == "DATA")
            ++sent;
        return ScriptedSmtpServer::standardReply(line);
    };
    configureXmlCarrier(gateway.url());
    configureMailCarrier(mail.port());
    handlink::setDeviceTimings({30, 60, 60});
    QStringList ids;
    // Open for the claim, closed once the items are claimed.
    const auto openUntilClaimed = [&] { return itemField(ids.first(), "Status") != "1"; };
    const auto openForTwo = [&] { return sent < 2; };
    const auto open = [] { return true; };
    const struct {
        const char* name;
        quint8 mask;
        QString number;
        std::function<bool()> gate;
        int sends;
        bool stop = false;
    } roads[] = {
        {"phone adaptor", 2, "+64211000001", openForTwo, 2},
        {"phone adaptor, stopped during its first send", 2, "+64211000001", open, 1, true},
        {"e-mail carrier", 16, kMail1, openForTwo, 2},
        {"e-mail carrier, closed after the claim", 16, kMail1, openUntilClaimed, 0},
        {"XML carrier, closed after the claim", 8, kXml1, openUntilClaimed, 0},
        {"XML carrier", 8, kXml1, openForTwo, 2},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        exec("DELETE FROM SMSQueue");
        sent = 0;
        stopAtFirstSend = road.stop;
        log.lines.clear();
        ids.clear();
        for (int i = 0; i < 4; ++i)
            ids.append(queueItem(road.number, QStringLiteral("item %1").arg(i),
                                 QStringLiteral("%1").arg(i, 32, 10, QChar('0'))));
        start(road.mask, 0, [&](linkwell::OutboundOptions& options) {
            options.phoneBackend = phone;
            options.maySend = road.gate;
            // One post at a time: the gate is asked after each answer.
            options.xmlRequestsInFlight = 1;
        });
        outbound->PollOutQueue();
        EXPECT_EQ(sent, road.sends) << log.dump();
        EXPECT_EQ(queueCount(), 4 - road.sends) << log.dump();
        for (const QString& id : ids.mid(road.sends)) {
            EXPECT_EQ(itemField(id, "Status"), "0") << "left claimed: " << id.toStdString();
            EXPECT_EQ(retries(id), "0") << "an attempt counted: " << id.toStdString();
            if (road.mask == 2) {
                EXPECT_TRUE(log.has(5, "Sending stopped before message ID: " + id + " went to '" + road.number +
                                           "'. It waits in the queue with no attempt counted"))
                    << log.dump();
            }
        }
        outbound.reset();
    }
}

// While a commit of answered outcomes waits for the database (another
// connection holds the lock it needs), the posts go on, until the answered
// ones not on record exceed the posts allowed open; once the lock is free
// all is recorded and nothing is posted twice.
TEST_P(CarrierRoad, PostsGoOnWhileACommitWaitsUpToTheBound)
{
    constexpr int kItems = 10;
    constexpr int kInFlight = 2;
    // The first two posts, and one more as each of the first two answers
    // is kept; the third answer then exceeds the bound.
    constexpr int kPostsWhileLocked = 2 * kInFlight;
    {
        QSqlDatabase locker = QSqlDatabase::cloneDatabase(direct(), QStringLiteral("carrier-locker"));
        ASSERT_TRUE(locker.open());
        QSqlQuery lock(locker);
        TestGateway gateway;
        bool locked = false;
        int postsAtRelease = -1;
        bool releasedInTime = false;
        const auto release = [&](bool inTime) {
            if (!locked)
                return;
            locked = false;
            postsAtRelease = int(gateway.requests.size());
            releasedInTime = inTime;
            lock.exec(QStringLiteral("COMMIT"));
        };
        gateway.respond = [&](const GatewayRequest&) {
            if (gateway.requests.size() == 1) {
                locked = isSQLite() ? lock.exec(QStringLiteral("BEGIN IMMEDIATE"))
                                    : lock.exec(QStringLiteral("BEGIN")) &&
                                          lock.exec(QStringLiteral("LOCK TABLE SMSQueue IN EXCLUSIVE MODE"));
                // Should the posts stop short of the bound, the lock goes
                // before the commit gives up.
                QTimer::singleShot(2000, &gateway, [&] { release(false); });
            }
            if (gateway.requests.size() == kPostsWhileLocked)
                QTimer::singleShot(300, &gateway, [&] { release(true); });
            return std::optional<GatewayAnswer>(TestGateway::returnCode("0"));
        };
        configureXmlCarrier(gateway.url());
        for (int i = 0; i < kItems; ++i)
            queueItem(kXml1, QStringLiteral("item %1").arg(i), QStringLiteral("%1").arg(i, 32, 10, QChar('5')));
        start(8, 0, [](linkwell::OutboundOptions& options) { options.xmlRequestsInFlight = kInFlight; });
        outbound->PollOutQueue();
        EXPECT_TRUE(releasedInTime) << "the posts stopped short of the bound while the commit waited\n"
                                    << log.dump();
        EXPECT_EQ(postsAtRelease, kPostsWhileLocked) << "posts beyond the bound while the commit waited";
        EXPECT_EQ(gateway.requests.size(), kItems) << log.dump();
        EXPECT_EQ(queueCount(), 0) << log.dump();
        EXPECT_EQ(outbound->PendingOutcomes(), 0);
        outbound.reset();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("carrier-locker"));
}

// A wake-up that finds the service idle has its item sent at the next turn
// of the event loop: a lone message does not wait for others to join it.
TEST_P(CarrierRoad, AWakeUpThatFindsTheServiceIdleScansAtOnce)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    start(8);
    ASSERT_TRUE(waitFor([&] { return log.contains("outbound message(s) found"); })) << log.dump();
    ASSERT_TRUE(outbound->PollTimerActive());
    queueItem(kXml1, "lone", kMsg);
    outbound->Wake();
    for (int turn = 0; turn < 3 && gateway.requests.isEmpty(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(gateway.requests.size(), 1) << log.dump();
}

TEST_P(CarrierRoad, RecipientsAreRoutedByTheirNetwork)
{
    TestGateway gateway;
    AiosmtpdPeer peer;
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    configureXmlCarrier(gateway.url());
    configureMailCarrier(peer.port());
    const QString id = queueItem(kMail1 + ";+" + kXml1 + ";" + kElsewhere, "routed", kMsg);
    start(24);
    outbound->PollOutQueue();
    ASSERT_EQ(peer.records().size(), 1) << log.dump();
    EXPECT_EQ(peer.records().first().value("rcpt_tos").toVariant().toStringList(),
              QStringList{kMail1 + "@sms.carrier.example"});
    ASSERT_EQ(gateway.requests.size(), 1);
    EXPECT_TRUE(gateway.requests.first().body.contains(("+" + kXml1).toLatin1()));
    EXPECT_EQ(itemField(id, "ToAddress"), kElsewhere);
    EXPECT_EQ(itemField(id, "Status"), "2") << "no send failed, so the item waits as a retry";
    EXPECT_TRUE(log.has(3, "Unable to send message to '" + kElsewhere + "'. No Connector available for routing"))
        << log.dump();
}

TEST_P(CarrierRoad, ANumberWhoseCarrierIsOffStaysQueued)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString id = queueItem(kMail1, "mail network", kMsg);
    start(8);
    outbound->PollOutQueue();
    EXPECT_TRUE(gateway.requests.isEmpty());
    EXPECT_EQ(itemField(id, "ToAddress"), kMail1);
    EXPECT_TRUE(log.has(3, "Unable to send message to '" + kMail1 + "'. No Connector available for routing"));
}

TEST_P(CarrierRoad, EmptyAndMalformedDestinationsAreNeverSent)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString empty = queueItem("", "nobody", kMsg);
    const QString malformed = queueItem("64 40 111;" + kXml1, "half good", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
    auto data = makeHandler();
    ASSERT_TRUE(data->WriteSMSItem(QString(), "user", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "Windows-1252", "a", "A",
                                   kXml2, "S", "odd connector", "O", QString(), "99"));
    start(8);
    outbound->PollOutQueue();
    ASSERT_EQ(gateway.requests.size(), 2) << "the valid number and the item of an unknown connector";
    EXPECT_EQ(itemField(empty, "Status"), "2");
    EXPECT_EQ(itemField(empty, "Retries"), "1");
    EXPECT_EQ(itemField(malformed, "ToAddress"), "64 40 111");
    EXPECT_EQ(itemField(malformed, "Status"), "2");
    EXPECT_EQ(logStatus("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", kXml1), "1");
    EXPECT_EQ(queueCount(), 2);
}

TEST_P(CarrierRoad, ADatabaseLostMidPollNeitherLosesNorRepeatsASend)
{
    TestGateway gateway;
    gateway.respond = [this](const GatewayRequest&) {
        dbSwitch->all = true; // the database goes away while the first message is out
        return std::optional<GatewayAnswer>(TestGateway::returnCode("0"));
    };
    configureXmlCarrier(gateway.url());
    const QString third = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    queueItem(kXml1, "one", kMsg);
    queueItem(kXml1, "two", "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD");
    queueItem(kXml1, "three", third);
    // Each outcome would have a commit of its own; one post at a time: the
    // second leaves as the first is answered, before its commit, and the
    // third would leave after that commit failed.
    start(8, 0, [](linkwell::OutboundOptions& options) {
        options.resultBatchSize = 1;
        options.xmlRequestsInFlight = 1;
    });
    outbound->PollOutQueue();
    ASSERT_EQ(gateway.requests.size(), 2) << "nothing leaves after an outcome could not be recorded\n"
                                          << log.dump();
    EXPECT_EQ(outbound->PendingOutcomes(), 3) << "two outcomes, and the third's claim to give back";
    EXPECT_EQ(log.count("Unable to remove SMS item due to a database error: [Microsoft OLE DB Provider for SQL "
                        "Server: -2147467259. The database is not reachable]"),
              3)
        << "written when the first outcome came, then at the end of the pass, not at each outcome\n"
        << log.dump();
    EXPECT_EQ(queueCount(), 3) << "nothing is recorded while the database is away";
    EXPECT_EQ(logStatus(kMsg, kXml1), "0") << "nothing marked sent before it is recorded";

    outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 2) << "no scan, so no more sends, while the outcomes are unrecorded";

    dbSwitch->all = false;
    gateway.respond = [](const GatewayRequest&) { return std::optional<GatewayAnswer>(TestGateway::returnCode("0")); };
    outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 3) << "the third is sent once the others are on record\n" << log.dump();
    EXPECT_TRUE(gateway.requests.back().body.contains(QByteArrayLiteral("three")));
    EXPECT_EQ(queueCount(), 0) << log.dump();
    EXPECT_EQ(outbound->PendingOutcomes(), 0);
    EXPECT_EQ(logStatus(kMsg, kXml1), "1");
    EXPECT_EQ(logStatus(third, kXml1), "1");
}

// The phone and the e-mail carrier: once a sent item's outcome cannot be
// committed, the rest of the claimed batch is not sent but given back,
// without costing an attempt, and sent once the database is back.
TEST_P(CarrierRoad, AFailedOutcomeCommitStopsTheBatch)
{
    constexpr int kItems = 5;
    int sends = 0;
    const auto sent = [&] {
        if (++sends == 1)
            dbSwitch->all = true; // the database goes away while the first is out
    };
    ScriptedSmtpServer mail;
    mail.onCommand = [&](const QByteArray& line) {
        if (line.toUpper() == "DATA")
            sent();
        return ScriptedSmtpServer::standardReply(line);
    };
    auto phone = phoneadaptor::SimulatedPhone::create(5);
    phone->OnCall(phoneadaptor::SimulatedPhone::Operation::SendEntry, [&](qint32) { sent(); });
    const struct {
        const char* name;
        quint8 mask;
        QString number;
        // Sends the pass may make before it sees the failed commit.
        int sendsBeforeStop;
    } roads[] = {
        {"phone adaptor", 2, "+64211000001", 1},
        {"e-mail carrier", 16, kMail1, 2},
    };
    configureMailCarrier(mail.port());
    handlink::setDeviceTimings({30, 60, 60});
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        exec("DELETE FROM SMSQueue");
        sends = 0;
        log.lines.clear();
        for (int i = 0; i < kItems; ++i)
            queueItem(road.number, QStringLiteral("item %1").arg(i), QStringLiteral("%1").arg(i, 32, 10, QChar('7')));
        start(road.mask, 0, [&](linkwell::OutboundOptions& options) { options.phoneBackend = phone; });
        outbound->PollOutQueue();
        EXPECT_EQ(sends, road.sendsBeforeStop) << log.dump();
        EXPECT_EQ(outbound->PendingOutcomes(), kItems) << "the sent ones' outcomes, the others' claims to give back";

        dbSwitch->all = false;
        outbound->PollOutQueue();
        EXPECT_EQ(sends, kItems) << "each sent once\n" << log.dump();
        EXPECT_EQ(queueCount(), 0) << log.dump();
        EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), kItems);
        outbound.reset();
        exec("DELETE FROM TransLog");
    }
}

TEST_P(CarrierRoad, PhoneAdaptorSendsEachRecipientWithItsOwnReplyNumber)
{
    auto phone = phoneadaptor::SimulatedPhone::create(5);
    handlink::setDeviceTimings({30, 60, 60});
    phone->FailNext(phoneadaptor::SimulatedPhone::Operation::SendEntry, 1, 1);
    const QString first = "+64211000001";
    const QString second = "+64211000002";
    const QString third = "+64211000003";
    queueItem(first + ";" + second + ";" + third, "hello", kMsg);
    start(2, 0, [&](linkwell::OutboundOptions& options) { options.phoneBackend = phone; });
    ASSERT_NE(outbound->SMSManager(), nullptr);
    outbound->PollOutQueue();
    const auto sent = phone->Sent();
    ASSERT_EQ(sent.size(), 2) << log.dump();
    EXPECT_EQ(sent.at(0).Address, second);
    EXPECT_EQ(sent.at(0).Text, "001 hello") << "a counter of this recipient's own";
    EXPECT_EQ(sent.at(1).Address, third);
    EXPECT_EQ(sent.at(1).Text, "001 hello");
    const QString id = scalar("SELECT max(SMSQID) FROM SMSQueue").toString();
    EXPECT_EQ(itemField(id, "ToAddress"), first);
    EXPECT_EQ(logStatus(kMsg, second), "1");
    EXPECT_EQ(logStatus(kMsg, first), "20");
    EXPECT_EQ(scalar("SELECT MessageID FROM NMQ WHERE TargetAddress = '" + third.mid(1) + "'").toString(), kMsg);
    EXPECT_TRUE(log.has(4, "Unable to send message to " + first + ". Will resend next retry period")) << log.dump();
}

TEST_P(CarrierRoad, APhoneAdaptorThatCannotBeMadeNamesTheSettingsOfThisInstallation)
{
    auto phone = phoneadaptor::SimulatedPhone::create(5);
    phone->SetCreatable(false);
    linkwell::SetConnectorMask(2);
    linkwell::OutboundOptions options = fastOptions(1000);
    options.phoneBackend = phone;
    outbound = std::make_unique<SMSOutbound>(options);
    log.watch(outbound.get());
    ASSERT_TRUE(outbound->GetConfig()) << log.dump();
    EXPECT_FALSE(outbound->StartService());
    EXPECT_TRUE(log.has(1, "Unable to initialise the Handlink Libray connector. Please make sure that the phone "
                           "library can reach the phone (configuration row Linkwell, Hlnk_Backend and Hlnk_Device)"))
        << log.dump();
    EXPECT_FALSE(log.contains("Nokia"));
}

TEST_P(CarrierRoad, ThePhoneAdaptorStopsAtTheFailureLimit)
{
    auto phone = phoneadaptor::SimulatedPhone::create(5);
    handlink::setDeviceTimings({30, 60, 60});
    phone->FailNext(phoneadaptor::SimulatedPhone::Operation::SendEntry, 1, 10);
    QStringList ids;
    for (int i = 0; i < 6; ++i)
        ids << queueItem(QStringLiteral("+6421100000%1").arg(i), "refused",
                         QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('B')));
    start(2, 0, [&](linkwell::OutboundOptions& options) { options.phoneBackend = phone; });
    outbound->PollOutQueue();
    EXPECT_EQ(phone->Calls(phoneadaptor::SimulatedPhone::Operation::SendEntry), 5) << log.dump();
    EXPECT_TRUE(log.has(5, "Max send failures reached. Aborting SMS send tasks for this dataset")) << log.dump();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(retries(ids[i]), "1");
    EXPECT_EQ(itemField(ids[5], "Status"), "0") << "not tried";
    EXPECT_EQ(retries(ids[5]), "0");
}

// A stop that comes while the phone sends to one of an item's recipients:
// that send is recorded, the recipients not tried stay with the item, and
// the item goes back with no attempt counted, unless a recipient before the
// stop failed; the next item is not touched.
TEST_P(CarrierRoad, AStopBetweenThePhonesRecipientsCountsNoAttemptForThoseNotTried)
{
    const QString first = "+64211000001";
    const QString second = "+64211000002";
    const QString third = "+64211000003";
    const struct {
        const char* name;
        bool firstFails;
        QString left;
        QString retries;
    } cases[] = {
        {"the first sent", false, second + ";" + third, "0"},
        {"the first refused", true, first + ";" + third, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM SMSQueue");
        exec("DELETE FROM TransLog");
        auto phone = phoneadaptor::SimulatedPhone::create(5);
        handlink::setDeviceTimings({30, 60, 60});
        if (c.firstFails)
            phone->FailNext(phoneadaptor::SimulatedPhone::Operation::SendEntry, 1, 1);
        // The stop comes during the item's last send before it.
        const int stopAt = c.firstFails ? 2 : 1;
        int calls = 0;
        phone->OnCall(phoneadaptor::SimulatedPhone::Operation::SendEntry, [&](qint32) {
            if (++calls == stopAt)
                outbound->StopService();
        });
        const QString id = queueItem(first + ";" + second + ";" + third, "hello", kMsg);
        const QString next = queueItem("+64211000009", "next", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC");
        start(2, 0, [&](linkwell::OutboundOptions& options) { options.phoneBackend = phone; });
        outbound->PollOutQueue();
        EXPECT_EQ(calls, stopAt) << log.dump();
        EXPECT_EQ(itemField(id, "ToAddress"), c.left) << log.dump();
        EXPECT_EQ(retries(id), c.retries);
        EXPECT_EQ(itemField(id, "Status"), c.firstFails ? "2" : "0");
        EXPECT_EQ(logStatus(kMsg, c.firstFails ? second : first), "1");
        EXPECT_EQ(itemField(next, "Status"), "0");
        EXPECT_EQ(retries(next), "0");
        outbound.reset();
    }
}

// Between the scan and the claim another pass took the second item: this
// pass neither sends it nor gives back a claim it does not hold.
TEST_P(CarrierRoad, AnItemAnotherPassClaimedIsNotSent)
{
    TestGateway gateway;
    QString second;
    gateway.respond = [&](const GatewayRequest&) {
        exec("UPDATE SMSQueue SET Status = 1 WHERE SMSQID = " + second);
        return std::optional<GatewayAnswer>(TestGateway::returnCode("0"));
    };
    configureXmlCarrier(gateway.url());
    queueItem(kXml1, "mine", kMsg);
    second = queueItem(kXml2, "taken by another", "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE");
    start(8, 1);
    outbound->PollOutQueue();
    ASSERT_EQ(gateway.requests.size(), 1) << log.dump();
    EXPECT_FALSE(gateway.requests.first().body.contains(kXml2.toLatin1()));
    EXPECT_EQ(itemField(second, "Status"), "1") << "left to the pass that holds it";
    EXPECT_EQ(logStatus("EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE", kXml2), "0");
}

// Between a pass's scan and its claim another program writes: the item is
// claimed and sent in that pass all the same, unless the other program
// claimed it, when it is left to that program.
TEST_P(CarrierRoad, AWriteBetweenTheScanAndTheClaimNeverHandsAnItemToTwoSenders)
{
    const struct {
        const char* name;
        const char* write; // %1: the item
        int sent;
        const char* statusLeft;
    } cases[] = {
        {"another program's write", "UPDATE SMSQueue SET Subject = 'touched' WHERE SMSQID = %1", 1, nullptr},
        {"another sender's claim", "UPDATE SMSQueue SET Status = 1 WHERE SMSQID = %1", 0, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestGateway gateway;
        configureXmlCarrier(gateway.url());
        const QString id = queueItem(kXml1, "between", kMsg);
        bool written = false;
        dbSwitch->before = [&](const QString& procedure) {
            if (procedure.startsWith(QLatin1String("SMS_ClaimSMSItem")) && !std::exchange(written, true))
                exec(QString::fromLatin1(c.write).arg(id));
        };
        log.lines.clear();
        start(8);
        outbound->PollOutQueue();
        dbSwitch->before = nullptr;
        EXPECT_TRUE(written);
        EXPECT_EQ(gateway.requests.size(), c.sent) << log.dump();
        EXPECT_FALSE(log.contains("Unable to claim")) << log.dump();
        if (c.statusLeft) {
            EXPECT_EQ(itemField(id, "Status"), c.statusLeft) << "left to the sender that holds it";
            exec("DELETE FROM SMSQueue WHERE SMSQID = " + id);
        } else {
            EXPECT_EQ(queueCount(), 0) << log.dump();
        }
        outbound.reset();
    }
}

// A pass that finds nothing due takes no write lock: it ends without waiting
// while another program holds it, and reports nothing.
TEST_P(CarrierRoad, APassWithNothingDueNeitherTakesNorWaitsForTheWriteLock)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    start(8);
    log.lines.clear();
    QSqlQuery other(direct());
    ASSERT_TRUE(other.exec(isSQLite() ? "BEGIN IMMEDIATE" : "BEGIN"));
    if (!isSQLite()) {
        ASSERT_TRUE(other.exec("LOCK TABLE SMSQueue IN SHARE MODE")); // no writes beside it
    }
    outbound->PollOutQueue();
    ASSERT_TRUE(other.exec("ROLLBACK"));
    QStringList said;
    for (const ServiceLine& line : log.lines)
        said.append(line.message);
    EXPECT_EQ(said.join(" | ").toStdString(), "Checking for new outbound messages | 0 outbound message(s) found");
    EXPECT_TRUE(gateway.requests.isEmpty());
}

// ---- Send status of the modem driver, handled directly ----------------------

TEST_P(CarrierRoad, AFailedPartIsRequeuedAndEachPartLogged)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString id = queueItem(kXml1, "a long message", kMsg);
    start(8);
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    outbound->MessageStatus(now, "Remote", id, kMsg, kXml1, "part 2/3", "", "77", true, 1);
    outbound->MessageStatus(now, "Remote", id, kMsg, kXml1, "/enc:raw/0011000B", "", "", true, 4);
    EXPECT_TRUE(log.has(5, "Concatenated message part 2/3 sent successfully to " + kXml1)) << log.dump();
    EXPECT_TRUE(log.has(4, "Unable to send concatenated message fragment to " + kXml1 +
                               ". Message part has been re-queued"));
    ASSERT_EQ(queueCount(), 2);
    const QString part = scalar("SELECT max(SMSQID) FROM SMSQueue").toString();
    EXPECT_EQ(itemField(part, "Source"), "TesselServer");
    EXPECT_EQ(itemField(part, "Content"), "Encoded PDU");
    EXPECT_EQ(itemField(part, "Body"), "/enc:raw/0011000B");
    EXPECT_EQ(itemField(part, "Connector"), "0");
    const QString sendDT = itemField(part, "SendDT").replace('T', ' ').left(19);
    EXPECT_GT(QDateTime::fromString(sendDT, "yyyy-MM-dd HH:mm:ss"),
              QDateTime::currentDateTime().addSecs(4 * 60));
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE ParentID = '" + kMsg + "' AND Status = 1").toInt(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE ParentID = '" + kMsg + "' AND Status = 20").toInt(), 1);

    // A part whose message has no log entry is only reported.
    outbound->MessageStatus(now, "Remote", id, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", kXml1, "/enc:raw/00", "", "", true,
                            4);
    EXPECT_EQ(queueCount(), 2);
}

// The driver's "outcome unknown": set to retry with one try left at most
// (the network may have taken it), and the log says that the recipient may
// get it twice.
TEST_P(CarrierRoad, AnUnknownOutcomeIsTriedOnceMoreAtMostAndSaysItMayArriveTwice)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString whole = queueItem(kXml1, "did it go?", kMsg);
    start(8);
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    outbound->MessageStatus(now, "Remote", whole, kMsg, kXml1, "did it go?", "", "", false, 6);
    EXPECT_EQ(itemField(whole, "Status"), "2");
    EXPECT_EQ(itemField(whole, "Retries"), "4") << "its last try";
    EXPECT_EQ(logStatus(kMsg, kXml1), "20");
    outbound->MessageStatus(now, "Remote", whole, kMsg, kXml1, "/enc:raw/0011000B", "", "", true, 6);
    EXPECT_EQ(queueCount(), 2) << "the part is queued again";
    const QString note = ". The network did not answer after the modem took the text: it may have been sent already "
                         "and may arrive twice";
    EXPECT_TRUE(log.has(4, "Unable to send message ID: " + whole + " to " + kXml1 + note +
                               ". It is set to retry status and sent once more at most (none when this was its last "
                               "try: it is then dead and its sender is told); if the modem's answer comes late, it is "
                               "reported sent"))
        << log.dump();
    EXPECT_TRUE(log.has(4, "Unable to send concatenated message fragment to " + kXml1 +
                               ". Message part has been re-queued" + note))
        << log.dump();
    // The other failures keep their own lines.
    outbound->MessageStatus(now, "Remote", whole, kMsg, kXml1, "did it go?", "", "", false, 4);
    EXPECT_TRUE(log.has(4, "Unable to send message ID: " + whole + " to " + kXml1 + ". Will resend next retry period"));
}

// A flush relays its log lines once its commit is over, and relaying one
// may run the event loop, where more send statuses come: they wait for the
// next flush, which writes them; the flush under way neither drops them nor
// is entered a second time to write them.
TEST_P(CarrierRoad, StatusesThatComeWhileAFlushIsRelayedAreWrittenByTheNext)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    const QString secondMsg = QStringLiteral("E").repeated(32);
    const QString first = queueItem(kXml1, "one", kMsg);
    const QString second = queueItem(kXml2, "two", secondMsg);
    // The log entries cannot be marked: the first flush has a line to relay.
    dbSwitch->procedures.insert("SMS_SetTLItemStatus");
    start(8);
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    std::optional<bool> queuedAfterItsStatus;
    QObject::connect(outbound.get(), &SMSOutbound::EventLog, outbound.get(),
                     [&](const QString&, qint32, const QString&, const QString& message) {
                         if (queuedAfterItsStatus || !message.contains(kMsg))
                             return;
                         outbound->MessageStatus(now, "Remote", second, secondMsg, kXml2, "two", "", "", false, 1);
                         queuedAfterItsStatus = isQueued(second);
                     });
    outbound->MessageStatus(now, "Remote", first, kMsg, kXml1, "one", "", "", false, 1);
    ASSERT_TRUE(queuedAfterItsStatus.has_value()) << log.dump();
    EXPECT_TRUE(*queuedAfterItsStatus) << "no flush inside the flush under way";
    EXPECT_FALSE(isQueued(first));
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; })) << "the next flush writes it\n" << log.dump();
    EXPECT_EQ(gateway.requests.size(), 0) << "an outcome dropped sends its item again";
}

TEST_P(CarrierRoad, SentReceiptsWithTheTransactionLogOff)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Pallor\\BusObject_0\\Outbound",
                           "MsgSentReceipt", RegValueType::String, "1");
    const QString first = queueItem(kXml1, "one", kMsg);
    start(8);
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    outbound->MessageStatus(now, "Remote", first, kMsg, kXml1, "one", "", "", false, 1);
    EXPECT_EQ(rowCount("GWQueue"), 1) << "the originator is told: " << log.dump();

    writeDatabaseSetting("TLOff", "1");
    outbound.reset();
    start(8);
    const QString second = queueItem(kXml2, "two", "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE");
    log.lines.clear();
    outbound->MessageStatus(now, "Remote", second, "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE", kXml2, "two", "", "", false, 1);
    EXPECT_EQ(queueCount(), 0) << "sent items leave the queue with the log off too";
    for (const ServiceLine& line : log.lines)
        EXPECT_NE(line.type, 7) << line.message.toStdString();
    EXPECT_EQ(rowCount("GWQueue"), 1);
}

TESSEL_ON_BOTH_DATABASES(CarrierRoad);

// ---- Writes that fail after a send ----------------------------------------------

// A message that went out leaves the queue even when its log entry cannot be
// written, through a carrier or by the driver's status: the failure is logged
// and the message is never sent again.
TEST_P(CarrierRoad, ASentItemWhoseLogWriteFailsLeavesTheQueueAndIsNeverSentAgain)
{
    TestGateway gateway;
    configureXmlCarrier(gateway.url());
    queueItem(kXml1, "once", kMsg);
    dbSwitch->procedures.insert("SMS_SetTLItemStatus");
    start(8);
    outbound->PollOutQueue();
    ASSERT_EQ(gateway.requests.size(), 1) << log.dump();
    EXPECT_EQ(queueCount(), 0) << log.dump();
    EXPECT_EQ(logStatus(kMsg, kXml1), "0") << "the entry could not be written";
    EXPECT_TRUE(log.contains("Unable to change TransLog item status")) << "the failed write is reported\n"
                                                                       << log.dump();
    // The failure names the message and recipient once; so does the drop
    // of the write after its retries.
    const auto named = [](const QString& id, const QString& to) {
        return "The transaction log of message ID: " + id + " could not be marked as sent to " + to;
    };
    const auto givenUp = [](const QString& id, const QString& to) {
        return "The transaction log of message ID: " + id + " was not marked as sent to " + to +
               ": the write failed on every try and was given up";
    };
    EXPECT_EQ(log.count(named(kMsg, kXml1)), 1) << log.dump();
    EXPECT_EQ(log.count(givenUp(kMsg, kXml1)), 0) << "tried again first";
    for (int poll = 0; poll < 4; ++poll)
        outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 1) << "never sent a second time";
    EXPECT_EQ(log.count(named(kMsg, kXml1)), 1) << "named once, not at every try\n" << log.dump();
    EXPECT_EQ(log.count(givenUp(kMsg, kXml1)), 1) << log.dump();

    const QString second = queueItem(kXml2, "by the driver", "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE");
    log.lines.clear();
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    outbound->MessageStatus(now, "Remote", second, "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE", kXml2, "by the driver", "", "",
                            false, 1);
    EXPECT_EQ(queueCount(), 0) << log.dump();
    const QString driverID = "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE";
    EXPECT_TRUE(log.has(4, named(driverID, kXml2))) << log.dump();
    for (int poll = 0; poll < 4; ++poll)
        outbound->PollOutQueue();
    EXPECT_EQ(gateway.requests.size(), 1);
    EXPECT_EQ(log.count(named(driverID, kXml2)), 1) << log.dump();
    EXPECT_EQ(log.count(givenUp(driverID, kXml2)), 1) << log.dump();
}

// A poll whose scan fails, at the read of the queue or at the claim of its
// items, leaves the poll timer armed and the carrier usable: the item goes
// out at a later poll, once the database answers again.
TEST_P(CarrierRoad, AFailedScanNeverStopsThePollsNorTheCarrier)
{
    int round = 0;
    // A lone item is claimed by the single-item procedure, a list by the list's.
    const QSet<QString> failing[] = {{QStringLiteral("SMS_ScanSMSQueue")},
                                     {QStringLiteral("SMS_ClaimSMSItems"), QStringLiteral("SMS_ClaimSMSItem")}};
    for (const QSet<QString>& procedures : failing) {
        SCOPED_TRACE(procedures.values().join(u' ').toStdString());
        const QString messageID = QStringLiteral("%1").arg(++round, 32, 10, QLatin1Char('0'));
        TestGateway gateway;
        configureXmlCarrier(gateway.url());
        queueItem(kXml1, "after the failure", messageID);
        dbSwitch->procedures = procedures;
        log.lines.clear();
        // Polls every 1.2 s.
        start(8, 0, [](linkwell::OutboundOptions& options) { options.clock.msPerSecond = 20; });
        const QString poll = QStringLiteral("Checking for new outbound messages");
        ASSERT_TRUE(waitFor([&] { return log.count(poll) >= 2; }, 20000)) << "a poll after the failed one\n"
                                                                          << log.dump();
        EXPECT_TRUE(gateway.requests.isEmpty());
        EXPECT_TRUE(outbound->PollTimerActive());

        dbSwitch->procedures.clear();
        ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 20000)) << log.dump();
        EXPECT_EQ(gateway.requests.size(), 1);
        EXPECT_EQ(logStatus(messageID, kXml1), "1");
        EXPECT_TRUE(outbound->PollTimerActive());
        outbound.reset();
    }
}

} // namespace
} // namespace tessel::test
