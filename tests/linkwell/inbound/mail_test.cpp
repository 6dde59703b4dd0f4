// The inbound half polling the e-mail carrier's mailbox on a throwaway dovecot.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "fetchel/dovecotserver.h"
#include "fetchel/scriptedpop3.h"
#include "linkwell/filequeue/inboundtestdb.h"
#include "linkwell/inbound/inboundservice.h"
#include "platform/rpc/eventwait.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace tessel::test {
namespace {

using linkwell::InboundService;
using namespace std::chrono_literals;

// Runs the inbound half against a POP3 mailbox and compares what reaches SMSQueue with what stays
// on the server. A test starts a mail server, passes its port to configure(), which writes the
// settings, and then calls start(), which loads them and begins polling. The half's log lines are
// collected in the fixture, and the wait helpers count them to learn how far the polling has come.
// Anything that must affect the first poll, such as counting or refusing commits, has to be set up
// before start().
QByteArray mail(const QByteArray& id, const QByteArray& from, const QByteArray& body)
{
    QByteArray m = "Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n";
    // An empty argument leaves the header out altogether, which is how the tests get a mail
    // without a sender or without a Message-ID.
    if (!from.isEmpty())
        m += "From: \"Carrier\" <" + from + ">\r\n";
    m += "To: 77@gw.test\r\nSubject: SMS " + id + "\r\n";
    if (!id.isEmpty())
        m += "Message-ID: <" + id + "@carrier.test>\r\n";
    return m + "\r\n" + body + "\r\n";
}

// An upper limit only: the waits end as soon as their condition holds, so the full time is spent
// just on failure.
constexpr int kPatienceMs = 120000;

// Owns the mail server, the service under test and, for the kill test, a child process. The
// service may be null, either because start() was not called or because a test handed it to
// Release.
class MailIn : public InboundDatabaseTest {
protected:
    DovecotServer server;
    std::unique_ptr<DataHandler> dh;
    std::unique_ptr<InboundService> service;
    QStringList log;
    QProcess child;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        dh = makeHandler();
    }
    // A failed ASSERT leaves only this helper; ASSERT_NO_FATAL_FAILURE around the call is what
    // ends the test.
    void startServer() { ASSERT_TRUE(server.start()) << server.failure().toStdString(); }
    // The child goes first, so that it no longer works on the database while the rest is taken
    // down. The service is stopped before it is destroyed, and both it and the handler are gone
    // before the base fixture cleans up.
    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
        if (service)
            service->StopService();
        service.reset();
        dh.reset();
        DatabaseTest::TearDown();
    }

    // Writes the carrier's settings for GetConfig to read, so it belongs before start() and after
    // the mail server has its port. With leave set, collected mails stay in the mailbox; domain is
    // the one whose senders are accepted.
    void configure(const QString& port, bool leave, const QString& domain = "carrier.test")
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
        set("DomainName", domain);
        set("Configured", "1");
    }

    // Needs configure() first, since GetConfig must succeed. Log lines left by an earlier service
    // are kept, so a test that starts a second one clears them itself.
    void start()
    {
        service = std::make_unique<InboundService>();
        // The same number that stored items carry in their Connector column, which the queries
        // below select on.
        service->SetConnectorMask(16);
        service->SetLoggingMode("2");
        // PollingIn is set to 30, and 30 units of 30 ms make 900 ms.
        service->setTimeUnits(30ms, 60000ms); // a poll every 0.9 s
        // Connected before GetConfig, so that lines logged while the settings load are caught too.
        QObject::connect(service.get(), &InboundService::EventLog,
                         [this](QString, int, QString, QString text) { log << text; });
        ASSERT_TRUE(service->GetConfig());
        ASSERT_TRUE(service->StartService());
    }

    // Counts polls that have begun. The search text has to match the service's log line exactly,
    // as must the one below with its spelling.
    int polls() const { return int(log.filter("Checking for new messages").size()); }
    // Polls that have ended: the client logs its closed connection last.
    int pollsDone() const { return int(log.filter("closed sucessfully").size()); }
    // For checks on the mailbox after a session: POP3 removes deleted messages only when the
    // session ends with QUIT, so seeing a poll begin is not enough.
    bool waitForPollsDone(int n)
    {
        return rpc::waitUntil([&] { return pollsDone() >= n; }, 5, QDeadlineTimer(kPatienceMs));
    }
    qint64 mailItems() { return scalar("SELECT COUNT(*) FROM SMSQueue WHERE Connector = 16").toLongLong(); }
    qint64 distinctMailIDs() { return scalar("SELECT COUNT(DISTINCT MessageID) FROM SMSQueue").toLongLong(); }
    void failedCommitThenCollectedAgain(bool leave);
    void addReplies(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Number 7 gives the id "m7" and the sender 6421000007. The ids all differ, so the
            // count of distinct MessageIDs can be compared with the count of mails.
            const QByteArray n = QByteArray::number(i);
            server.addMessage(mail("m" + n, "642100" + n.rightJustified(4, '0') + "@carrier.test", "reply " + n));
        }
    }
    // Waits for the n-th poll to begin. Tests that look at the results of the first poll wait for
    // the second.
    bool waitForPolls(int n)
    {
        return rpc::waitUntil([&] { return polls() >= n; }, 10, QDeadlineTimer(90000));
    }
    // Bodies in the order they were stored, trimmed because mail() ends the text with a line
    // break.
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
    ASSERT_NO_FATAL_FAILURE(startServer());
    server.addMessage(mail("r1", "6421555@carrier.test", "first reply"));
    // The upper-case domain shows that the carrier's domain is compared without regard to case.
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
    ASSERT_NO_FATAL_FAILURE(startServer());
    server.addMessage(mail("k1", "6421555@carrier.test", "kept one"));
    // Without a Message-ID this mail has to be recognised in some other way when the later polls
    // meet it again.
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
    ASSERT_NO_FATAL_FAILURE(startServer());
    server.addMessage(mail("s1", "6421555@carrier.test", "during a stop"));
    configure(server.port(), false);
    start();
    // A QPointer turns null when its object is destroyed, so it shows that the half is really gone
    // and not merely moved out of the fixture.
    QPointer<InboundService> watch = service.get();
    bool stopped = false;
    // The slot runs inside the service's own logging call, with the poll still on the stack. The
    // flag is set before StopService, so that lines logged during the stop do not enter the branch
    // again. Release takes over the pointer, since destroying the object here would pull it from
    // under its running code; the fixture's pointer is then null and TearDown skips it.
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
    // Three failures, not one, show that a failed poll does not end the polling.
    ASSERT_TRUE(rpc::waitUntil([&] { return log.filter("Unable to establish connection").size() >= 3; }, 10,
                               QDeadlineTimer(90000)))
        << log.join('\n').toStdString();
}

TEST_P(MailIn, WithoutSettingsTheHalfDoesNotStart)
{
    // A service of its own, because start() asserts that GetConfig succeeds.
    InboundService s;
    s.SetConnectorMask(16);
    QStringList seen;
    QObject::connect(&s, &InboundService::EventLog, [&](QString, int, QString, QString text) { seen << text; });
    EXPECT_FALSE(s.GetConfig());
    EXPECT_EQ(seen, QStringList{"No service settings found"});
}

// A mail without a Message-ID that stays on the server (its DELE refused) is
// known by its text when it comes again, whatever the server's status line
// says.
TEST_P(MailIn, AMailWithoutAnIdCollectedTwiceIsStoredOnce)
{
    ScriptedPop3Server scripted;
    scripted.mailbox = {QByteArray("From: <6421555@carrier.test>\r\nSubject: no id\r\n\r\nonly once\r\n")};
    int deliveries = 0;
    scripted.onCommand = [&](const QByteArray& line) -> std::optional<ScriptedPop3Server::Reply> {
        if (line.startsWith("DELE"))
            return ScriptedPop3Server::Reply{{"-ERR not now\r\n"}};
        // The status line differs at each delivery ("+OK delivery 1", then "+OK delivery 2") while
        // the mail stays the same. The mail ends in CR LF, so the added dot stands alone on its
        // line and ends the reply.
        if (line == "RETR 1")
            return ScriptedPop3Server::Reply{{"+OK delivery " + QByteArray::number(++deliveries) + "\r\n" +
                                              scripted.mailbox.first() + ".\r\n"}};
        return std::nullopt;
    };
    configure(scripted.port(), false);
    start();
    ASSERT_TRUE(waitForPollsDone(2));
    // Without a second delivery, the single stored item below would prove nothing.
    EXPECT_GE(deliveries, 2);
    EXPECT_EQ(bodies(), QStringList{"only once"});
}

// One poll of many mails: a few commits, counted by the database, each mail
// stored once and only then removed from the server.
TEST_P(MailIn, APollOfManyMailsIsStoredInAFewCommitsEachOnce)
{
    constexpr int kMails = 250;
    ASSERT_NO_FATAL_FAILURE(startServer());
    addReplies(kMails);
    configure(server.port(), false);
    // Taken before start(): the first call also puts the counter in place, and the baseline leaves
    // out what was committed before the polling.
    const qint64 before = committedTransactions();
    start();
    ASSERT_TRUE(waitForPollsDone(1)) << log.join('\n').right(3000).toStdString();
    const qint64 commits = committedTransactions() - before;
    EXPECT_EQ(mailItems(), kMails);
    EXPECT_EQ(distinctMailIDs(), kMails);
    EXPECT_TRUE(server.messages().isEmpty());
    // The lower bound keeps the upper one from passing merely because nothing was counted. Five
    // commits for 250 mails means at least 50 mails to a commit on average.
    EXPECT_GE(commits, 1);
    EXPECT_LE(commits, 5) << commits << " commits for " << kMails << " mails";
}

// A commit that fails keeps its mails on the server, and with "leave
// messages on server" their unique ids are not remembered: the next poll
// collects them again and stores each once; with the ids remembered only
// then, a third poll fetches none of them.
void MailIn::failedCommitThenCollectedAgain(bool leave)
{
    constexpr int kMails = 5;
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (int i = 0; i < kMails; ++i)
        server.addMessage(mail("f" + QByteArray::number(i), "6421555@carrier.test", "kept " + QByteArray::number(i)));
    configure(server.port(), leave);
    // In place before the first poll, so that its inserts succeed and only the commit fails.
    refuseCommits();
    start();
    ASSERT_TRUE(waitForPollsDone(1));
    EXPECT_EQ(mailItems(), 0);
    EXPECT_EQ(server.messages().size(), kMails);
    EXPECT_FALSE(log.filter("the commit failed").isEmpty()) << log.join('\n').toStdString();

    acceptCommits();
    // The second poll stores the mails; the third is there to show that it fetches nothing more.
    ASSERT_TRUE(waitForPollsDone(3));
    EXPECT_EQ(mailItems(), kMails);
    EXPECT_EQ(distinctMailIDs(), kMails);
    EXPECT_EQ(server.messages().size(), leave ? kMails : 0);
    // Five mails fetched twice make 10 lines. Ids remembered in spite of the failed commit would
    // give 5 with leave set, and ids still forgotten after the good one would give 15.
    EXPECT_EQ(log.filter("New message recieved from").size(), 2 * kMails)
        << "fetched in the failed poll, then once more";
}

TEST_P(MailIn, AFailedCommitLeavesItsMailsToBeCollectedAgainAndStoredOnce)
{
    failedCommitThenCollectedAgain(false);
}

TEST_P(MailIn, AFailedCommitLeavesTheUniqueIdsOfMailsLeftOnTheServerUnremembered)
{
    failedCommitThenCollectedAgain(true);
}

// Ended with SIGKILL after a group was committed and before the session's
// deletions: nothing left the server, and the next poll stores the rest
// without storing any mail twice.
TEST_P(MailIn, KilledBetweenStoreAndDeletionItStoresNothingTwice)
{
    // Many mails, so that the first committed group is seen while the session still has others to
    // fetch.
    constexpr int kMails = 2000;
    ASSERT_NO_FATAL_FAILURE(startServer());
    addReplies(kMails);
    configure(server.port(), false);
    const QString childLog = home().filePath("child.log");
    const auto childLogTail = [&] {
        QFile file(childLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000).toStdString() : std::string();
    };
    // Standard output carries the "ready" line, so the child's log goes to a file whose end is
    // shown on failure.
    child.setStandardErrorFile(childLog);
    child.start(QCoreApplication::applicationDirPath() + "/inbound_child", {"mail"});
    ASSERT_TRUE(child.waitForReadyRead(kPatienceMs)) << childLogTail();
    ASSERT_EQ(child.readAllStandardOutput().trimmed(), "ready");
    // Ends at the first stored item, or early if the child dies; the assertion after it tells the
    // two apart.
    ASSERT_TRUE(rpc::waitUntil([&] { return mailItems() > 0 || child.state() != QProcess::Running; }, 2,
                               QDeadlineTimer(kPatienceMs)))
        << childLogTail();
    ASSERT_EQ(child.state(), QProcess::Running) << childLogTail();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));

    const qint64 storedBeforeKill = mailItems();
    EXPECT_GT(storedBeforeKill, 0);
    // Deletions take effect only at the end of a POP3 session, so a full mailbox proves that the
    // kill came before it. Otherwise the second half of the test would have nothing to show.
    ASSERT_EQ(server.messages().size(), kMails) << "the session reached its end before the kill";

    // The test's own service now meets all 2000 mails again, including those the child has already
    // stored.
    start();
    ASSERT_TRUE(waitForPollsDone(1)) << log.join('\n').right(3000).toStdString();
    EXPECT_EQ(mailItems(), kMails);
    EXPECT_EQ(distinctMailIDs(), kMails);
    EXPECT_TRUE(server.messages().isEmpty());
}

// Mail as clients write it (python's e-mail package and the shapes of common
// mail programs, tests/dropbay/clients/mime_cases.py): the SMS item holds the
// text, subject, sender's name and content marker the mail road gives.
TEST_P(MailIn, MailAsClientsWriteItGivesTheTextTheMailRoadGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess python;
    python.start(pythonProgram(), {sourceDir() + "/tests/dropbay/clients/mime_cases.py", "write", dir.path()});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile listing(dir.filePath("cases.json"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(listing.readAll()).array();
    // An empty or unreadable listing would let the loops below pass without checking anything.
    ASSERT_GE(cases.size(), 10);

    ASSERT_NO_FATAL_FAILURE(startServer());
    for (const QJsonValue& value : cases) {
        QFile file(dir.filePath(value.toObject()["file"].toString()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        server.addMessage(file.readAll());
    }
    configure(server.port(), false, "x.test");
    start();
    ASSERT_TRUE(waitForPollsDone(1));
    EXPECT_TRUE(server.messages().isEmpty()) << log.join('\n').right(3000).toStdString();

    // The subject comes first because rows() joins the fields with "|" and the search below takes
    // the part before the first bar.
    const QStringList stored = rows("SELECT Subject, Body, Content, FromName, FromAddress, ToAddress FROM SMSQueue "
                                    "WHERE Connector = 16");
    EXPECT_EQ(stored.size(), cases.size());
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        const QString subject = c["subjectText"].toString();
        // The order must follow the columns of the query, as both sides are compared as joined
        // text.
        const QStringList expected{subject,
                                   c["text"].toString(),
                                   c["content"].toString(),
                                   c["fromName"].toString(),
                                   "jane@x.test",
                                   "bob@dom.test"};
        // Found by subject and not by position, since the query sets no order.
        const auto found = std::find_if(stored.begin(), stored.end(),
                                        [&](const QString& row) { return row.section('|', 0, 0) == subject; });
        ASSERT_NE(found, stored.end()) << "no item with the subject " << subject.toStdString();
        EXPECT_EQ(*found, expected.join('|')) << subject.toStdString();
    }
}

// gtest expands parameterised tests when it starts, so the MailIn tests defined further down are
// covered as well.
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
    // A line for each sender shows that the mail was looked at and refused, not just missed.
    for (const char* sender : {"6421557@evilcarrier.test", "6421558@carrier.test.example", "carrier.test@elsewhere.test"})
        EXPECT_FALSE(log.filter(QStringLiteral("A mail from %1 was left on the server").arg(sender)).isEmpty())
            << sender;
}

// A server that refuses the QUIT or hangs up on it: the next polls still come.
TEST_P(MailIn, PollingGoesOnAfterAFailedDisconnect)
{
    // Each round has its own server on its own port, so the settings are written again and a new
    // service is started.
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hung up" : "refused");
        ScriptedPop3Server pop3;
        pop3.onCommand = [hangUp](const QByteArray& line) -> std::optional<ScriptedServer::Reply> {
            if (line != "QUIT")
                return std::nullopt;
            // An empty reply with the flag set closes the connection without answering.
            if (hangUp)
                return ScriptedServer::Reply{{}, true};
            return ScriptedServer::Reply{{"-ERR not now\r\n"}, false};
        };
        configure(pop3.port(), false);
        log.clear();
        start();
        // The third QUIT can come only after two polls have followed a failed disconnect.
        ASSERT_TRUE(rpc::waitUntil([&] { return pop3.commands.count("QUIT") >= 3; }, 10, QDeadlineTimer(90000)))
            << log.join('\n').toStdString();
        // The half is stopped and released before this round's server goes out of scope.
        service->StopService();
        InboundService::Release(std::move(service));
    }
}

// A reply whose decoded text holds U+0000 (a base64 body) is stored once,
// with U+FFFD in its place, and removed from the server.
TEST_P(MailIn, AReplyWhoseTextHoldsNulIsStoredOnceWithTheReplacementCharacter)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // The body "YQBi" decodes to the bytes 61 00 62, which is "a", U+0000 and "b".
    server.addMessage("Date: Sun, 5 Aug 2007 14:05:09 +1200\r\nFrom: <6421555@carrier.test>\r\nTo: 77@gw.test\r\n"
                      "Subject: SMS\r\nMessage-ID: <nul@carrier.test>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                      "YQBi\r\n");
    configure(server.port(), false);
    start();
    // Two finished polls, so that a mail kept on the server and stored again would show as a
    // second body.
    ASSERT_TRUE(waitForPollsDone(2)) << log.join('\n').right(3000).toStdString();
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b")})
        << log.join('\n').right(3000).toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

} // namespace
} // namespace tessel::test
