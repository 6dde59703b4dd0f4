// Telecom_NZ against a gateway on loopback, with the reply table in a real
// database.
#include "carrow/telecom_nz.h"
#include "common/data/dbfixture.h"
#include "testgateway.h"

#include <QDomDocument>
#include <QFile>
#include <QSet>

namespace tessel::test {
namespace {

// Drives the client against a loopback gateway and checks three sides of each send: the requests
// the gateway got, the failures or outcomes handed back, and the rows left in NMQ. The fixture
// writes a request template, connects the client and collects its log signals. A test scripts the
// gateway through gateway.respond, where an empty optional leaves a request unanswered; without a
// script the gateway accepts. Single sends go through send(), batches through SendMessages, and
// both take a counter for the number before the request is built.
const QByteArray kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<request>
  <account><username/><password/></account>
  <message><from/><to/><text>placeholder</text></message>
</request>
)";
const QString kMessageID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
// The from element of a request is this id followed by the three-digit reply counter: TNZ1 with
// counter 001 gives TNZ1001.
const QString kPartner = QStringLiteral("TNZ1");

// One EventLog signal without its time, which differs from run to run and is only checked for not
// being empty.
struct LogLine {
    qint32 type;
    QString source, text;
};

// Returns the text of the first element of that name, at whatever depth. A missing element and an
// empty one both give an empty string, because item(0) is then a null node; a test that must tell
// them apart has to count the elements itself.
QString elementText(const QByteArray& xml, const QString& name)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return QStringLiteral("<not xml>");
    return document.elementsByTagName(name).item(0).toElement().text();
}

// The client is destroyed before the gateway, since members go in reverse order of declaration, so
// the gateway outlives the connections made to it.
class CarrowTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        templatePath = home().filePath(QStringLiteral("request.xml"));
        writeTemplate(kTemplate);
        client = std::make_unique<Telecom_NZ>();
        // Connected ahead of Connect so that the lines about opening the connection are collected
        // too. A test that counts on a fresh log therefore clears it first.
        QObject::connect(client.get(), &Telecom_NZ::EventLog, client.get(),
                         [this](const QString& dt, qint32 type, const QString& source, const QString& text) {
                             EXPECT_FALSE(dt.isEmpty());
                             log.append({type, source, text});
                         });
        // Mode 2 lets types 4 to 7 through. A lower mode would hide the type 7 "received OK" lines
        // that many tests look for.
        client->SetLoggingMode(2);
        client->SetXMLTemplate(templatePath);
        // Long enough that a slow machine does not turn an answer into a time-out. Tests that
        // leave a request unanswered set a shorter time.
        client->SetRequestTimeout(10000);
        client->Connect(gateway.url(), QStringLiteral("acct"), QStringLiteral("s3cret"));
    }

    // A failed ASSERT here leaves only this helper, not the calling test. The file is closed, and
    // so flushed, when the helper returns, which is before the client reads it.
    void writeTemplate(const QByteArray& xml)
    {
        QFile file(templatePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
    }

    // Fills failures with text first, so a test that expects an empty list also proves that the
    // client clears what the caller passed in. The result is true when every recipient was tried,
    // even if some or all failed; it is false when a request could not be built.
    bool send(const QString& to, QString& failures, const QString& body = QStringLiteral("Hello there"))
    {
        failures = QStringLiteral("left over from the caller");
        return client->SendMessage(QStringLiteral("from"), to, QStringLiteral("subject"), body, kMessageID,
                                   kPartner, QStringLiteral("Friendly"), failures);
    }

    // Matches type and whole text, then lets the first such line decide on the source: the right
    // text under another source name counts as not logged.
    bool logged(qint32 type, const QString& text) const
    {
        for (const LogLine& line : log)
            if (line.type == type && line.text == text)
                return line.source == QLatin1String("XML Client: (Telecom NZ Client Class)");
        return false;
    }

    // For lines whose ending varies, such as the reason a gateway gave. Unlike logged(), it does
    // not look at the source.
    bool loggedStart(qint32 type, const QString& start) const
    {
        for (const LogLine& line : log)
            if (line.type == type && line.text.startsWith(start))
                return true;
        return false;
    }

    std::string dump() const
    {
        QString out;
        for (const LogLine& line : log)
            out += QStringLiteral("  %1 | %2\n").arg(line.type).arg(line.text);
        return out.toStdString();
    }

    // The reply counter recorded for the message and number (kept without a
    // leading "+"), or -1 when none is.
    int nmqCounter(QString address)
    {
        if (address.startsWith(QLatin1Char('+')))
            address.remove(0, 1);
        // MAX over no rows still yields one row holding NULL, which COALESCE turns into -1. With
        // several rows for the same number and message the highest counter is returned, so this
        // cannot show how many there are.
        return scalar(QStringLiteral("SELECT COALESCE(MAX(Counter), -1) FROM NMQ "
                                     "WHERE TargetAddress = '%1' AND MessageID = '%2'")
                          .arg(address, kMessageID))
            .toInt();
    }

    TestGateway gateway;
    QString templatePath;
    std::unique_ptr<Telecom_NZ> client;
    QList<LogLine> log;
};

// The tests on this class check how counters and reply rows are stored, so they run on each
// database; the remaining tests are about the client's behaviour and run on SQLite alone.
class CarrowOnBothTest : public CarrowTest {};
TESSEL_ON_BOTH_DATABASES(CarrowOnBothTest);

class CarrowSendTest : public CarrowTest {};
INSTANTIATE_TEST_SUITE_P(Db, CarrowSendTest, ::testing::Values(Backend::SQLite),
                         [](const auto& info) { return backendName(info.param); });

// A refused recipient does not make the send fail: the result stays true and the refusal shows
// only in the failure list, in the log and in the missing NMQ row.
TEST_P(CarrowOnBothTest, OneRequestPerRecipientAndTheAcceptedOnesRecorded)
{
    gateway.respond = [](const GatewayRequest& request) {
        const bool refused = elementText(request.body, "to") == QLatin1String("+6421000002");
        return std::optional(TestGateway::returnCode(refused ? "7" : "0"));
    };
    QString failures;
    EXPECT_TRUE(send("+6421000001;+6421000002;+6421000003", failures)) << dump();
    EXPECT_EQ(failures, "+6421000002");

    ASSERT_EQ(gateway.requests.size(), 3);
    const QStringList recipients = {"+6421000001", "+6421000002", "+6421000003"};
    // A single send handles one recipient after the other, so the requests arrive in the order of
    // the list and can be compared by index.
    for (int i = 0; i < 3; ++i) {
        const GatewayRequest& request = gateway.requests[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/xmlgw");
        EXPECT_EQ(request.headers.value("content-type"), "text/xml");
        EXPECT_EQ(request.headers.value("content-length").toLongLong(), request.body.size());
        // The account travels inside the XML. An Authorization header appears only when the
        // gateway's URL itself carries an account.
        EXPECT_FALSE(request.headers.contains("authorization"));
        EXPECT_EQ(elementText(request.body, "username"), "acct");
        EXPECT_EQ(elementText(request.body, "password"), "s3cret");
        EXPECT_EQ(elementText(request.body, "from"), "TNZ1001") << "partner id and counter, nothing between";
        EXPECT_EQ(elementText(request.body, "to"), recipients[i]);
        EXPECT_EQ(elementText(request.body, "text"), "Hello there");
    }

    // Counters run per number, so each of the three starts at 001. The refused number used its
    // counter in the request but leaves no row, hence two rows for three requests.
    EXPECT_EQ(rowCount("NMQ"), 2);
    EXPECT_EQ(nmqCounter("+6421000001"), 1);
    EXPECT_EQ(nmqCounter("+6421000003"), 1);
    EXPECT_TRUE(logged(6, "Sending message for '+6421000001;+6421000002;+6421000003' to " + gateway.url()));
    EXPECT_TRUE(logged(7, "Message for '+6421000001' was received OK")) << dump();
    EXPECT_TRUE(logged(7, "Message for '+6421000003' was received OK"));
    EXPECT_FALSE(logged(7, "Message for '+6421000002' was received OK"));
    EXPECT_TRUE(logged(5, "Unable to send message for recipient(s) '+6421000002'"));

    // The next message to a number takes its next counter.
    EXPECT_TRUE(send("+6421000001", failures));
    EXPECT_EQ(failures, "");
    EXPECT_EQ(elementText(gateway.requests.last().body, "from"), "TNZ1002");
    // Addresses are stored without the leading "+", which this direct query has to leave out
    // itself. Both messages keep their row: the second does not replace the first.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM NMQ WHERE TargetAddress = '6421000001'").toInt(), 2);
}

// Five requests come from three messages: two for the first, three for the second and none for the
// third, which still gets an outcome.
TEST_P(CarrowOnBothTest, ABatchGivesEachRecipientItsOwnCounterAndAnswersPerMessage)
{
    gateway.respond = [](const GatewayRequest& request) -> std::optional<GatewayAnswer> {
        const QString to = elementText(request.body, "to");
        if (to == QLatin1String("+64slow"))
            return std::nullopt;
        return TestGateway::returnCode(to == QLatin1String("+64refused") ? "5" : "0");
    };
    // Must be long enough for the other four requests to end first, or the check that the first
    // message does not wait for +64slow would fail by chance.
    client->SetRequestTimeout(1500);
    // While +64slow holds one place, the others keep moving, so +64other is answered before
    // +64slow runs out of time. That gives the check on the order of the log lines something to
    // catch.
    client->SetRequestsInFlight(3);
    const QString other = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    const std::vector<CarrierMessage> messages = {
        {kMessageID, kPartner, "first", {"+64same", "+64refused"}},
        {other, kPartner, "second", {"+64same", "+64slow", "+64other"}},
        {kMessageID, kPartner, "third", {}},
    };
    // Each message's outcome is told as soon as its requests have ended: the
    // one with no request at once, the first before +64slow's time is up.
    std::vector<size_t> told;
    std::vector<QString> toldFailures(messages.size());
    const QString slowLine = QStringLiteral("The gateway gave no usable answer for the message to '+64slow'");
    // Starts as true so that the check below also fails if the callback never runs for the first
    // message.
    bool slowOverAtFirst = true;
    const std::vector<CarrierOutcome> outcomes =
        client->SendMessages(messages, [&](size_t message, const CarrierOutcome& outcome) {
            told.push_back(message);
            toldFailures[message] = outcome.FailureList;
            if (message == 0)
                slowOverAtFirst = loggedStart(4, slowLine);
        });
    EXPECT_EQ(told, std::vector<size_t>({2, 0, 1}));
    EXPECT_FALSE(slowOverAtFirst) << "the first message waited for the second's slow request";
    ASSERT_EQ(outcomes.size(), 3u);
    for (size_t m = 0; m < outcomes.size(); ++m)
        EXPECT_EQ(toldFailures[m], outcomes[m].FailureList) << m;
    EXPECT_TRUE(outcomes[0].Completed);
    EXPECT_EQ(outcomes[0].FailureList, "+64refused");
    EXPECT_TRUE(outcomes[1].Completed);
    EXPECT_EQ(outcomes[1].FailureList, "+64slow") << dump();
    EXPECT_TRUE(outcomes[2].Completed);
    EXPECT_EQ(outcomes[2].FailureList, "");
    // FailureList holds whatever was not accepted; UnknownList is the part of it that the gateway
    // may have taken all the same. A refusal is therefore in the first list only, a time-out in
    // both.
    EXPECT_EQ(outcomes[0].UnknownList, "") << "a refusal is known";
    EXPECT_EQ(outcomes[1].UnknownList, "+64slow") << "it may have been taken";

    ASSERT_EQ(gateway.requests.size(), 5);
    QStringList sameFrom;
    for (const GatewayRequest& request : gateway.requests)
        if (elementText(request.body, "to") == QLatin1String("+64same"))
            sameFrom.append(elementText(request.body, "from") + "/" + elementText(request.body, "text"));
    // Requests in flight together may arrive in either order, so the pairs are sorted before they
    // are compared. The counters themselves follow the order of the messages: 001 for the first,
    // 002 for the second.
    sameFrom.sort();
    EXPECT_EQ(sameFrom, QStringList({"TNZ1001/first", "TNZ1002/second"})) << "a number listed twice gets two counters";
    // nmqCounter looks only at rows under kMessageID, so the second message's row needs a query of
    // its own.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Counter FROM NMQ WHERE TargetAddress = '64same' AND MessageID = '%1'")
                         .arg(other))
                  .toInt(),
              2);
    EXPECT_EQ(nmqCounter("+64same"), 1);
    EXPECT_EQ(nmqCounter("+64refused"), -1);
    EXPECT_EQ(nmqCounter("+64slow"), -1);
    EXPECT_EQ(rowCount("NMQ"), 3) << "the two +64same sends and +64other";
    EXPECT_TRUE(logged(5, "Unable to send message for recipient(s) '+64slow'"));
    EXPECT_TRUE(loggedStart(4, "The gateway gave no usable answer for the message to '+64slow': no answer within"))
        << dump();
    // The lines keep the order of the requests, whatever order the answers came in.
    const auto at = [&](const QString& start) {
        for (qsizetype i = 0; i < log.size(); ++i)
            if (log[i].text.startsWith(start))
                return i;
        return qsizetype(-1);
    };
    EXPECT_LT(at(slowLine), at("Message for '+64other' was received OK"))
        << dump();
}

// The transport service records the reply links in its own result commit.
TEST_P(CarrowSendTest, ACallerThatRecordsReplyNumbersGetsThemWithTheOutcomes)
{
    gateway.respond = [](const GatewayRequest& request) {
        return TestGateway::returnCode(elementText(request.body, "to") == QLatin1String("+64refused") ? "5" : "0");
    };
    // The client now leaves NMQ alone and hands the number and counter of each accepted recipient
    // back in Accepted. It still takes the counters, as the 001 and 002 for +641 show.
    client->SetRecordsReplyNumbers(false);
    const std::vector<CarrierOutcome> outcomes =
        client->SendMessages({{kMessageID, kPartner, "x", {"+641", "+64refused"}}, {kMessageID, kPartner, "y", {"+641"}}});
    ASSERT_EQ(outcomes.size(), 2u);
    QStringList accepted;
    for (const CarrierOutcome& outcome : outcomes) {
        // Marks where each outcome begins, so the flat list still shows which message a reply
        // number belongs to.
        accepted.append(QStringLiteral("|"));
        for (const CarrierOutcome::ReplyNumber& number : outcome.Accepted)
            accepted.append(number.Recipient + "=" + number.Counter);
    }
    EXPECT_EQ(accepted, QStringList({"|", "+641=001", "|", "+641=002"}));
    QStringList sent;
    for (const GatewayRequest& request : gateway.requests)
        sent.append(elementText(request.body, "to") + "=" + elementText(request.body, "from"));
    sent.sort();
    EXPECT_EQ(sent, QStringList({"+641=TNZ1001", "+641=TNZ1002", "+64refused=TNZ1001"}));
    EXPECT_EQ(nmqCounter("+641"), -1) << "left to the caller";

    // Counters the caller took already are used as they are; the others are taken.
    gateway.requests.clear();
    // The given counters pair with the recipients by position: 042 for +641 and 043 for +642. The
    // second message brings none and takes the next for +641, which is 003 after the 001 and 002
    // above: a given 042 does not move the stored counter.
    const std::vector<CarrierOutcome> given = client->SendMessages(
        {{kMessageID, kPartner, "x", {"+641", "+642"}, {"042", "043"}}, {kMessageID, kPartner, "y", {"+641"}}});
    ASSERT_EQ(given.size(), 2u);
    sent.clear();
    for (const GatewayRequest& request : gateway.requests)
        sent.append(elementText(request.body, "to") + "=" + elementText(request.body, "from"));
    sent.sort();
    EXPECT_EQ(sent, QStringList({"+641=TNZ1003", "+641=TNZ1042", "+642=TNZ1043"}));
}

TEST_P(CarrowSendTest, ABatchThatCannotBeBuiltSendsNothingAndFailsEveryRecipient)
{
    // The cases build on each other. The counter table stays dropped when the template is removed,
    // so the second case also shows that the missing template is reported when both are gone.
    const struct {
        const char* name;
        bool dropTemplate;
        const char* message;
    } cases[] = {
        {"no counters", false, "Unable to create XML document. XML Send failed."},
        {"no template", true, "Unable open XML Template file"},
    };
    for (const auto& c : cases) {
        if (c.dropTemplate)
            QFile::remove(templatePath);
        else
            exec("DROP TABLE NMQCounter");
        log.clear();
        const std::vector<CarrierOutcome> outcomes =
            client->SendMessages({{kMessageID, kPartner, "x", {"+641", "+642"}}, {kMessageID, kPartner, "y", {"+643"}}});
        // An ASSERT, because the lines after it index into outcomes and would read past the end if
        // one were missing.
        ASSERT_EQ(outcomes.size(), 2u) << c.name;
        EXPECT_FALSE(outcomes[0].Completed) << c.name;
        EXPECT_EQ(outcomes[0].FailureList, "+641;+642") << c.name;
        EXPECT_FALSE(outcomes[1].Completed) << c.name;
        EXPECT_EQ(outcomes[1].FailureList, "+643") << c.name;
        EXPECT_TRUE(logged(4, c.message)) << c.name << "\n" << dump();
    }
    EXPECT_TRUE(gateway.requests.isEmpty());
}

// A refusal is known; an answer of status 200 that cannot be read leaves it
// open whether the gateway took the message.
TEST_P(CarrowSendTest, AnAnswerWithoutReturnCodeZeroFailsThatRecipientOnly)
{
    enum Verdict { Accepted, Refused, Unknown };
    // The status is judged before the body: a 500 with return-code 0 is a refusal. Under status
    // 200 the code is compared as a number, so " 0 " and "00" are accepted, while a missing, empty
    // or non-numeric code leaves the outcome unknown.
    const struct {
        const char* name;
        GatewayAnswer answer;
        Verdict verdict;
    } cases[] = {
        {"not XML", {200, "this is not xml"}, Unknown},
        {"no return-code", {200, "<response><status>0</status></response>"}, Unknown},
        {"empty return-code", {200, "<response><return-code/></response>"}, Unknown},
        {"return-code not a number", {200, "<r><return-code>OK</return-code></r>"}, Unknown},
        {"empty answer", {200, ""}, Unknown},
        {"non-zero", TestGateway::returnCode("1"), Refused},
        {"HTTP failure", {500, "<r><return-code>0</return-code></r>"}, Refused},
        {"zero with blanks", TestGateway::returnCode(" 0 "), Accepted},
        {"zero written 00", TestGateway::returnCode("00"), Accepted},
    };
    for (const auto& c : cases) {
        gateway.respond = [&c](const GatewayRequest& request) {
            return std::optional(elementText(request.body, "to") == QLatin1String("+64bad")
                                     ? c.answer
                                     : TestGateway::returnCode("0"));
        };
        // Without this, the lines that an earlier case logged for the same recipients would
        // satisfy the checks of this one.
        log.clear();
        const std::vector<CarrierOutcome> outcomes =
            client->SendMessages({{kMessageID, kPartner, "x", {"+64bad", "+64good"}}});
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].Completed) << c.name;
        EXPECT_EQ(outcomes[0].FailureList, c.verdict == Accepted ? "" : "+64bad") << c.name << "\n" << dump();
        EXPECT_EQ(outcomes[0].UnknownList, c.verdict == Unknown ? "+64bad" : "") << c.name;
        EXPECT_TRUE(logged(7, "Message for '+64good' was received OK")) << c.name;
        if (c.verdict == Refused) {
            EXPECT_TRUE(loggedStart(4, "The gateway did not accept the message for '+64bad': ")) << c.name;
        }
        if (c.verdict == Unknown) {
            EXPECT_TRUE(loggedStart(4, "The gateway gave no usable answer for the message to '+64bad': ")) << c.name;
        }

        // One recipient at a time, the same verdicts.
        QString failures;
        // A single send hands back only the failure list, so refused and unknown recipients look
        // alike here.
        EXPECT_TRUE(send("+64bad;+64good", failures)) << c.name;
        EXPECT_EQ(failures, c.verdict == Accepted ? "" : "+64bad") << c.name;
    }
}

// A carrier's answer is a few hundred bytes: one beyond the limit is cut off,
// however it would have read, and the outcome of its request is unknown.
TEST_P(CarrowSendTest, AnAnswerBeyondTheSizeLimitIsCutOffUnread)
{
    const QByteArray accepted = TestGateway::returnCode("0").body;
    // The padding sits in an XML comment, so the answer would read as return-code 0 at any length
    // and size alone decides. The comment marks add 7 bytes: the first case comes to the limit -
    // 16 + 7, 9 bytes below it, and the second passes it by the length of the accepted answer plus
    // 7.
    const struct {
        const char* name;
        qsizetype padding;
        bool cutOff;
    } cases[] = {
        {"within the limit", carrow::kMaxAnswerBytes - accepted.size() - 16, false},
        {"just beyond it", carrow::kMaxAnswerBytes, true},
        {"far beyond it", 8 * 1024 * 1024, true},
    };
    for (const auto& c : cases) {
        const QByteArray body = accepted + "<!--" + QByteArray(c.padding, 'x') + "-->";
        gateway.respond = [&body](const GatewayRequest&) { return std::optional<GatewayAnswer>(GatewayAnswer{200, body}); };
        log.clear();
        const std::vector<CarrierOutcome> outcomes = client->SendMessages({{kMessageID, kPartner, "x", {"+64big"}}});
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].FailureList, c.cutOff ? "+64big" : "") << c.name << "\n" << dump();
        EXPECT_EQ(outcomes[0].UnknownList, c.cutOff ? "+64big" : "") << c.name;
        if (c.cutOff) {
            EXPECT_TRUE(logged(4, "The gateway gave no usable answer for the message to '+64big': the answer was "
                                  "longer than 65536 bytes and was not read. It may have been sent all the same."))
                << c.name << "\n" << dump();
        }
    }
}

TEST_P(CarrowSendTest, AMissingTemplateIsReportedWhateverTheLoggingMode)
{
    client->SetXMLTemplate(home().filePath("no-such-template.xml"));
    // Modes 0 to 2 let type 4 through anyway; 9 is the telling case, since it is no known mode and
    // the line must still appear.
    for (const qint16 mode : {0, 1, 2, 9}) {
        client->SetLoggingMode(mode);
        log.clear();
        QString failures;
        EXPECT_FALSE(send("+641;+642", failures)) << mode;
        EXPECT_EQ(failures, "+641;+642") << mode;
        EXPECT_TRUE(logged(4, "Unable open XML Template file")) << mode << dump();
    }
    EXPECT_TRUE(gateway.requests.isEmpty());
    EXPECT_EQ(rowCount("NMQ"), 0);
}

// The batch send keeps the template it read while the file stays as it
// was; a changed or removed file is read again.
TEST_P(CarrowSendTest, ABatchSendUsesTheTemplateFileAsItIsNow)
{
    const auto sendOne = [this] { return client->SendMessages({{kMessageID, kPartner, "x", {"+641"}}}).at(0); };
    EXPECT_EQ(sendOne().FailureList, "");
    // This version has no to element, so the send fails only if the changed file was read again
    // instead of the kept copy.
    writeTemplate("<r><username/><password/><from/><text>t</text></r>");
    EXPECT_EQ(sendOne().FailureList, "+641") << "no <to> element now";
    writeTemplate(kTemplate);
    EXPECT_EQ(sendOne().FailureList, "");
    QFile::remove(templatePath);
    log.clear();
    EXPECT_EQ(sendOne().FailureList, "+641");
    EXPECT_TRUE(logged(4, "Unable open XML Template file")) << dump();
    // Only the first and third sends reached the gateway; those with the unusable and the missing
    // template stopped before a request went out.
    EXPECT_EQ(gateway.requests.size(), 2);
}

TEST_P(CarrowSendTest, ATemplateThatCannotBeFilledSendsNothing)
{
    // One flaw each: no username element, no to element, and a text element with nothing in it to
    // replace. The elements alone are not enough; text needs its placeholder content.
    const QByteArray templates[] = {
        "<r><password/><from/><to/><text>t</text></r>",
        "<r><username/><password/><from/><text>t</text></r>",
        "<r><username/><password/><from/><to/><text/></r>",
    };
    for (const QByteArray& xml : templates) {
        writeTemplate(xml);
        log.clear();
        QString failures;
        EXPECT_FALSE(send("+641;+642", failures)) << xml.toStdString();
        EXPECT_EQ(failures, "+641;+642");
        EXPECT_TRUE(logged(4, "Unable to create XML document. XML Send failed.")) << dump();
    }
    EXPECT_TRUE(gateway.requests.isEmpty());
}

TEST_P(CarrowSendTest, NoReplyCounterNoRequest)
{
    // The counter is part of the from element, so it must be taken before the request can be
    // built. Without the table no recipient gets a request.
    exec("DROP TABLE NMQCounter");
    QString failures;
    EXPECT_FALSE(send("+641;+642", failures));
    EXPECT_EQ(failures, "+641;+642");
    EXPECT_TRUE(logged(4, "Unable to create XML document. XML Send failed.")) << dump();
    EXPECT_TRUE(gateway.requests.isEmpty());
}

TEST_P(CarrowSendTest, BreakingOffLaterFailsOnlyTheRecipientsNotAccepted)
{
    // +641 is accepted, +642 refused, and then the template is gone, so
    // +643 cannot be built.
    gateway.respond = [this](const GatewayRequest& request) {
        const QString to = elementText(request.body, "to");
        // The file goes while the gateway is still answering +642, thus before the client turns to
        // +643. This works because a single send needs the template again for each recipient.
        if (to == QLatin1String("+642"))
            QFile::remove(templatePath);
        return std::optional(TestGateway::returnCode(to == QLatin1String("+642") ? "3" : "0"));
    };
    QString failures;
    EXPECT_FALSE(send("+641;+642;+643;+644", failures));
    // The list holds the refused +642, +643 whose request could not be built, and +644 which was
    // never tried. Listing +641 as well would make a caller that retries the failures send it
    // twice.
    EXPECT_EQ(failures, "+642;+643;+644") << "the accepted +641 is not sent again";
    EXPECT_EQ(gateway.requests.size(), 2);
    EXPECT_EQ(nmqCounter("+641"), 1);
    EXPECT_TRUE(logged(4, "Unable open XML Template file"));
}

TEST_P(CarrowSendTest, AGatewayThatNeverAnswersTimesOut)
{
    gateway.respond = [](const GatewayRequest& request) -> std::optional<GatewayAnswer> {
        if (elementText(request.body, "to") == QLatin1String("+64slow"))
            return std::nullopt;
        return TestGateway::returnCode("0");
    };
    client->SetRequestTimeout(300);
    QString failures;
    // The silent recipient comes first, to show that its time-out does not keep the next one from
    // being sent.
    EXPECT_TRUE(send("+64slow;+64fast", failures));
    EXPECT_EQ(failures, "+64slow");
    EXPECT_EQ(gateway.requests.size(), 2);
    EXPECT_TRUE(logged(7, "Message for '+64fast' was received OK"));
    EXPECT_TRUE(loggedStart(4, "The gateway gave no usable answer for the message to '+64slow': no answer within"))
        << dump();
    EXPECT_EQ(nmqCounter("+64slow"), -1);
    EXPECT_EQ(nmqCounter("+64fast"), 1);
}

TEST_P(CarrowSendTest, AGatewayThatCannotBeReachedFailsEachRecipient)
{
    // An empty address, a text that is no URL, and a port where nothing should be listening. Each
    // fails per recipient and not as a whole, so send() stays true.
    for (const QString& host : {QString(), QStringLiteral("not a url"), QStringLiteral("http://127.0.0.1:1/xmlgw")}) {
        client->Connect(host, "acct", "s3cret");
        log.clear();
        QString failures;
        EXPECT_TRUE(send("+641;+642", failures)) << host.toStdString();
        EXPECT_EQ(failures, "+641;+642") << host.toStdString();
        EXPECT_TRUE(logged(5, "Unable to send message for recipient(s) '+641;+642'")) << dump();
    }
    EXPECT_EQ(rowCount("NMQ"), 0);
}

// An account in the gateway's URL goes with each request and stays out of
// the log; a gateway that refuses it fails the recipients, and the log says
// why.
TEST_P(CarrowSendTest, AnAccountInTheUrlIsNotLoggedAndARefusalFailsTheRecipients)
{
    gateway.respond = [](const GatewayRequest&) { return std::optional(GatewayAnswer{401, ""}); };
    QUrl url(gateway.url());
    url.setUserName(QStringLiteral("tnz"));
    url.setPassword(QStringLiteral("hunter2"));
    // The log keeps the user name and drops the password.
    const QString shown = QStringLiteral("http://tnz@127.0.0.1:%1/xmlgw").arg(url.port());
    log.clear();
    client->Connect(url.toString(), "acct", "s3cret");
    QString failures;
    EXPECT_TRUE(send("+641;+642", failures));
    EXPECT_EQ(failures, "+641;+642");
    client->Disconnect();
    // One request per recipient: the account is sent at once, without waiting for a challenge, and
    // the 401 does not lead to a second try.
    ASSERT_EQ(gateway.requests.size(), 2);
    EXPECT_EQ(gateway.requests[0].headers.value("authorization"), "Basic " + QByteArray("tnz:hunter2").toBase64());
    EXPECT_TRUE(logged(6, "Opening connection with " + shown)) << dump();
    EXPECT_TRUE(logged(6, "Sending message for '+641;+642' to " + shown));
    EXPECT_TRUE(logged(4, "The gateway did not accept the message for '+641': the gateway answered HTTP 401 Failed."));
    EXPECT_TRUE(logged(7, "Connection to:" + shown + " is closed"));
    for (const LogLine& line : log)
        EXPECT_FALSE(line.text.contains(QLatin1String("hunter2"))) << line.text.toStdString();
    EXPECT_EQ(rowCount("NMQ"), 0);
}

TEST_P(CarrowSendTest, TextsReachTheGatewayUnchangedAndCannotAddElements)
{
    // Pasted in as raw text, this would close the text element and add a second recipient; "]]>"
    // would likewise end a CDATA section early. The accented letter and the euro sign check the
    // encoding on the way.
    const QString body = QStringLiteral("</text><to>+64999</to><text>&amp; ]]> caf\u00e9 \u20ac");
    const QString recipient = QStringLiteral("+64<1>&");
    QString failures;
    EXPECT_TRUE(send(recipient, failures, body));
    EXPECT_EQ(failures, "");
    ASSERT_EQ(gateway.requests.size(), 1);
    QDomDocument sent;
    ASSERT_TRUE(sent.setContent(gateway.requests[0].body));
    // The counts catch an added element, which elementText would miss because it reads only the
    // first.
    EXPECT_EQ(sent.elementsByTagName("to").size(), 1);
    EXPECT_EQ(sent.elementsByTagName("text").size(), 1);
    EXPECT_EQ(elementText(gateway.requests[0].body, "to"), recipient);
    EXPECT_EQ(elementText(gateway.requests[0].body, "text"), body);
    EXPECT_EQ(nmqCounter(recipient), 1);
}

TEST_P(CarrowSendTest, AReplyNumberThatCannotBeRecordedIsReported)
{
    // NMQCounter stays, so a counter can still be taken and the request goes out. Only the
    // recording that follows the gateway's acceptance fails.
    exec("DROP TABLE NMQ");
    QString failures;
    EXPECT_TRUE(send("+641", failures));
    EXPECT_EQ(failures, "") << "the gateway has the message: sending it again would duplicate it";
    EXPECT_TRUE(logged(4, "Unable to record reply number 001 for '+641': replies to it will not be linked to the "
                          "message."))
        << dump();
}

TEST_P(CarrowSendTest, TheLogFilterFollowsTheLoggingMode)
{
    // A refusal makes each run produce all four types: 4 for the refusal, 5 for the failed
    // recipients, 6 for opening and sending, and 7 for the closed connection. A type missing from
    // seen was therefore filtered out.
    gateway.respond = [](const GatewayRequest&) { return std::optional(TestGateway::returnCode("2")); };
    // Each mode from 0 to 2 lets through more types than the one before; values outside that
    // range, such as 3 and -1, let none of these through.
    const struct {
        qint16 mode;
        QSet<qint32> types;
    } cases[] = {
        {0, {4}}, {1, {4, 5, 6}}, {2, {4, 5, 6, 7}}, {3, {}}, {-1, {}},
    };
    for (const auto& c : cases) {
        client->SetLoggingMode(c.mode);
        log.clear();
        client->Connect(gateway.url(), "acct", "s3cret");
        QString failures;
        send("+641", failures);
        client->Disconnect();
        QSet<qint32> seen;
        for (const LogLine& line : log)
            seen.insert(line.type);
        EXPECT_EQ(seen, c.types) << "mode " << c.mode << "\n" << dump();
    }
    client->SetLoggingMode(2);
    log.clear();
    // The client was already disconnected in the loop; a further call still logs both lines with
    // the gateway's URL.
    client->Disconnect();
    EXPECT_TRUE(logged(6, "Closing connection to " + gateway.url()));
    EXPECT_TRUE(logged(7, "Connection to:" + gateway.url() + " is closed"));
}

} // namespace
} // namespace tessel::test
