// The POP3 client against a server whose replies the test writes.
#include "fetchel/fetchel.h"

#include "pollhost.h"
#include "common/text/qstringprint.h"
#include "scriptedpop3.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace tessel {
namespace {

using test::PollHost;
using test::ScriptedPop3Server;
using Reply = ScriptedPop3Server::Reply;

const QString kHost = QStringLiteral("127.0.0.1");

// Makes a handler that refuses the commands starting with the prefix; nullopt leaves the others to
// the server's normal replies. As a prefix, "DELE 1" would also match "DELE 10", so it singles out
// one message only in a small mailbox. The prefix is captured by value, so the handler can outlive
// the caller's argument.
std::function<std::optional<Reply>(const QByteArray&)> refuse(const QByteArray& prefix)
{
    return [prefix](const QByteArray& line) -> std::optional<Reply> {
        if (line.startsWith(prefix))
            return Reply{{"-ERR refused\r\n"}};
        return std::nullopt;
    };
}

class FetchelSession : public ::testing::Test {
protected:
    ScriptedPop3Server server;
    Fetchel client;
    PollHost host{client};

    void SetUp() override
    {
        client.SetLoggingMode(2);
        client.setTimeUnit(std::chrono::milliseconds(2)); // 15-second ticks become 30 ms
        // POP3 counts messages from 1, so the first entry is message 1 and the second is message
        // 2. The tests that change or extend the mailbox build on these two.
        server.mailbox = {QByteArray("From: a@b.test\r\nSubject: one\r\n\r\nfirst body\r\n"),
                          QByteArray("From: a@b.test\r\nSubject: two\r\n\r\nsecond body\r\n")};
    }

    // Ends at the first step that fails, and fetches nothing yet. Handlers for RETR and the host's
    // behaviour can be set before it, as they matter only in GetMessages().
    bool logOn()
    {
        return client.Connect(kHost, server.port()) && client.Authenticate(QStringLiteral("alice"), QStringLiteral("pw"));
    }
};

TEST_F(FetchelSession, RefusedGreetingFailsWithoutATimeOut)
{
    server.greeting = Reply{{"-ERR too busy\r\n"}};
    EXPECT_FALSE(client.Connect(kHost, server.port()));
    EXPECT_TRUE(host.has(4, QStringLiteral("Unable to establish connection with 127.0.0.1:") + server.port()));
    // A refusal is an answer, so the client has to give up on reading it. A timeout entry would
    // show that it went on waiting after the -ERR line.
    for (const test::LogEntry& l : host.entries)
        EXPECT_FALSE(l.message.contains(QStringLiteral("timeout"))) << l.message.toStdString();
}

TEST_F(FetchelSession, MissingGreetingTimesOut)
{
    // With no greeting to send, the server stays silent, so the client's own time limit has to end
    // the wait.
    server.greeting.reset();
    EXPECT_FALSE(client.Connect(kHost, server.port()));
    EXPECT_TRUE(host.has(7, QStringLiteral("Connection to host 127.0.0.1:") + server.port() +
                                   QStringLiteral(" failed due to a timeout error")))
        << host.dump().toStdString();
}

TEST_F(FetchelSession, NothingIsSentWithoutAGreetedConnection)
{
    server.greeting = Reply{{"-ERR no\r\n"}};
    EXPECT_FALSE(client.Connect(kHost, server.port()));
    EXPECT_FALSE(client.Authenticate(QStringLiteral("alice"), QStringLiteral("pw")));
    EXPECT_FALSE(client.GetMessages());
    EXPECT_FALSE(client.Disconnect());
    // The host is told that the session is over even though GetMessages() failed before sending
    // anything, so a host waiting for that signal is not left hanging.
    EXPECT_EQ(host.sessionsCompleted, 1);
    EXPECT_TRUE(server.commands.isEmpty());
}

TEST_F(FetchelSession, RefusedUserGetsNoPassword)
{
    server.onCommand = refuse("USER");
    ASSERT_TRUE(client.Connect(kHost, server.port()));
    EXPECT_FALSE(client.Authenticate(QStringLiteral("alice"), QStringLiteral("pw")));
    // PASS must not follow a refused USER, or the password would go to a server that has already
    // turned the user down.
    EXPECT_EQ(server.commandTexts(), QStringList{"USER alice"});
    EXPECT_TRUE(host.has(5, QStringLiteral("Authentication of user: 'alice' failed")));
}

TEST_F(FetchelSession, LineBreaksInCredentialsAreNeverSent)
{
    ASSERT_TRUE(client.Connect(kHost, server.port()));
    // Sent as it stands, this name would put a DELE 1 line of its own into the command stream. In
    // the second call the name is fine and the password is not, yet no USER goes out either: both
    // are checked before the first command.
    EXPECT_FALSE(client.Authenticate(QStringLiteral("alice\r\nDELE 1"), QStringLiteral("pw")));
    EXPECT_FALSE(client.Authenticate(QStringLiteral("alice"), QStringLiteral("pw\nDELE 1")));
    EXPECT_TRUE(server.commands.isEmpty());
}

TEST_F(FetchelSession, EmptyMailboxStillQuits)
{
    server.mailbox.clear();
    ASSERT_TRUE(logOn());
    EXPECT_TRUE(client.GetMessages());
    // With a count of 0, QUIT follows STAT directly, with no CAPA, UIDL or RETR between them.
    // Disconnect() is not called in this test, so the QUIT comes from GetMessages() itself.
    EXPECT_EQ(server.commandTexts(), (QStringList{"USER alice", "PASS pw", "STAT", "QUIT"}));
    EXPECT_TRUE(host.has(7, QStringLiteral("Number of messages on server is: 0")));
    EXPECT_EQ(host.sessionsCompleted, 1);
}

TEST_F(FetchelSession, EveryFailedPollEndsWithQuit)
{
    // A refused RETR ends the download, but what came before it is still
    // deleted; the deletions follow the download.
    struct Case {
        const char* refused;
        const char* logged;
        int messagesSeen;
        QList<int> deleted;
    };
    // Refusing STAT leaves nothing to fetch. Refusing RETR 2 comes after message 1 has reached the
    // host, so that one is still deleted. Refusing DELE 1 comes when both messages are in, and
    // message 2 is deleted all the same.
    const Case cases[] = {
        {"STAT", nullptr, 0, {}},
        {"RETR 2", "Unable to retrieve message number: 2", 1, {1}},
        {"DELE 1", "Unable to remove message number: 1", 2, {2}}, // DELE 2 went with it
    };
    for (const Case& c : cases) {
        // Each case gets its own server, client and host, so that deletions, log entries and
        // session counts start from nothing; just the mailbox is copied from the fixture.
        ScriptedPop3Server peer;
        peer.mailbox = server.mailbox;
        peer.onCommand = refuse(c.refused);
        Fetchel fetcher;
        fetcher.setTimeUnit(std::chrono::milliseconds(2));
        fetcher.SetLoggingMode(2);
        PollHost poller(fetcher);
        ASSERT_TRUE(fetcher.Connect(kHost, peer.port()));
        ASSERT_TRUE(fetcher.Authenticate(QStringLiteral("alice"), QStringLiteral("pw")));
        EXPECT_FALSE(fetcher.GetMessages()) << c.refused;
        // The poll reports failure and still has to send QUIT, as the server carries out the
        // accepted deletions only then.
        EXPECT_TRUE(peer.quitReceived()) << c.refused;
        EXPECT_EQ(poller.sessionsCompleted, 1) << c.refused;
        EXPECT_EQ(poller.messages.size(), c.messagesSeen) << c.refused;
        EXPECT_EQ(peer.deleted, c.deleted) << c.refused;
        if (c.logged) {
            EXPECT_TRUE(poller.has(7, QString::fromLatin1(c.logged))) << poller.dump().toStdString();
        }
    }
}

TEST_F(FetchelSession, MessageInAwkwardPiecesArrivesOnceAndWhole)
{
    // Lines "line", ".", ".dot" dot-stuffed, broken where a naive end-line
    // check would stop early.
    server.onCommand = [](const QByteArray& line) -> std::optional<Reply> {
        // The first piece ends with a dot that joins the second piece to form "..", the stuffed
        // form of a lone dot. Seen by itself, the second piece looks like the end of the message.
        // "..dot" becomes ".dot", and the real end line is split between the last two pieces.
        if (line == "RETR 1")
            return Reply{{"+OK\r\nSubject: x\r\n\r\nline\r\n.", ".\r\n", "..dot\r\n", ".", "\r\n"}};
        return std::nullopt;
    };
    // Leaves one message, so the scripted RETR 1 is the only retrieval.
    server.mailbox.resize(1);
    ASSERT_TRUE(logOn());
    EXPECT_TRUE(client.GetMessages()) << host.dump().toStdString();
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages.first().Body, QStringLiteral("line\r\n.\r\n.dot"));
    EXPECT_EQ(server.deleted, QList<int>{1});
}

TEST_F(FetchelSession, HangUpDuringRetrievalDeletesNothing)
{
    // A tick of 15 units lasts 750 ms here, which leaves time to notice the hang-up before a time
    // limit ends the wait.
    client.setTimeUnit(std::chrono::milliseconds(50));
    server.onCommand = [](const QByteArray& line) -> std::optional<Reply> {
        // The true makes the server close the connection after this text. No end line is sent, so
        // the client is left with part of a message.
        if (line == "RETR 1")
            return Reply{{"+OK\r\nSubject: cut short\r\n"}, true};
        return std::nullopt;
    };
    ASSERT_TRUE(logOn());
    EXPECT_FALSE(client.GetMessages());
    EXPECT_TRUE(host.messages.isEmpty());
    // A message received in part is neither handed to the host nor deleted, so a later poll can
    // fetch it whole.
    EXPECT_TRUE(server.deleted.isEmpty());
    EXPECT_EQ(host.sessionsCompleted, 1);
    EXPECT_TRUE(host.has(7, QStringLiteral("Connection to 127.0.0.1:") + server.port() +
                                   QStringLiteral(" has been closed")));
}

// A server that never ends a line, or a message, is cut off at the limit
// instead of filling the client's memory; nothing is deleted.
TEST_F(FetchelSession, EndlessRepliesAreCutOffAtTheirLimits)
{
    // 16 MiB take a while under the sanitizers on a loaded machine: a tick of 7.5 s
    client.setTimeUnit(std::chrono::milliseconds(500));
    const QByteArray endless(64 * 1024, 'x');
    // The greeting begins with +OK but its line never ends, so Connect() has to fail on the length
    // and must not accept the prefix alone.
    server.greeting = Reply{{"+OK " + endless}};
    EXPECT_FALSE(client.Connect(kHost, server.port()));

    server.greeting = Reply{{"+OK ready\r\n"}};
    server.onCommand = [](const QByteArray& line) -> std::optional<Reply> {
        if (line == "RETR 1") {
            QList<QByteArray> chunks{"+OK\r\nSubject: big\r\n\r\n"};
            // Each block is one line of exactly 1 MiB with its CR LF. Seventeen of them make 17
            // MiB, past the 16 MiB the client takes, and no end line follows.
            const QByteArray block = QByteArray(1024 * 1024 - 2, 'y') + "\r\n";
            for (int i = 0; i < 17; ++i)
                chunks.append(block);
            return Reply{chunks};
        }
        return std::nullopt;
    };
    ASSERT_TRUE(logOn());
    EXPECT_FALSE(client.GetMessages());
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_TRUE(server.deleted.isEmpty());
    // An empty host and no deletions would also result from a time limit; the log entry shows that
    // the size was what ended the retrieval.
    bool reported = false;
    for (const test::LogEntry& l : host.entries)
        reported |= l.message.contains(QStringLiteral("The message runs past"));
    EXPECT_TRUE(reported) << host.dump().right(2000).toStdString();
}

TEST_F(FetchelSession, OnlyMessagesTheHostStoredAreDeleted)
{
    // The host refuses the first message (its store failed) and keeps the second.
    host.store = [](const PollHost::Message& message) { return message.Subject != QStringLiteral("one"); };
    ASSERT_TRUE(logOn());
    client.GetMessages();
    // Both messages are handed over, so it is the host's answer and not the retrieval that decides
    // which DELE is sent.
    ASSERT_EQ(host.messages.size(), 2) << host.dump().toStdString();
    EXPECT_EQ(server.deleted, QList<int>{2});
    EXPECT_TRUE(server.quitReceived());
}

TEST_F(FetchelSession, DuplicateAnswerSkipsOnlyThatMessage)
{
    client.SetLeaveMessages(1);
    // The host already knows the first id, so message 1 is asked about but not retrieved.
    host.seenUIDs = {QStringLiteral("uid-1")};
    ASSERT_TRUE(logOn());
    EXPECT_TRUE(client.GetMessages());
    EXPECT_EQ(host.checkedUIDs, (QList<QString>{"uid-1", "uid-2"})) << host.dump().toStdString();
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages.first().Subject, QStringLiteral("two"));
    EXPECT_EQ(host.messages.first().UID, QStringLiteral("uid-2"));
    EXPECT_TRUE(server.deleted.isEmpty());
    // One UIDL without a number fetches the ids of the whole mailbox. RETR 1 is missing because of
    // the duplicate, and no DELE appears because messages are left on the server.
    EXPECT_EQ(server.commandTexts(), (QStringList{"USER alice", "PASS pw", "STAT", "CAPA", "UIDL", "RETR 2", "QUIT"}));
}

// Commands go ahead of their replies only to a server that says it takes
// them; either way every mail arrives once, in order, and is deleted.
TEST_F(FetchelSession, CommandsArePipelinedOnlyWhenTheServerOffersIt)
{
    for (const bool offered : {true, false}) {
        ScriptedPop3Server peer;
        peer.offersPipelining = offered;
        // Twelve messages give the client enough commands to send several ahead; the numbered
        // subjects show whether the replies were matched to them in order.
        for (int i = 1; i <= 12; ++i)
            peer.mailbox.append("From: a@b.test\r\nSubject: m" + QByteArray::number(i) + "\r\n\r\nbody\r\n");
        Fetchel fetcher;
        fetcher.setTimeUnit(std::chrono::milliseconds(20));
        PollHost poller(fetcher);
        ASSERT_TRUE(fetcher.Connect(kHost, peer.port()));
        ASSERT_TRUE(fetcher.Authenticate(QStringLiteral("alice"), QStringLiteral("pw")));
        EXPECT_TRUE(fetcher.GetMessages()) << offered;
        QStringList subjects;
        for (const PollHost::Message& m : poller.messages)
            subjects << m.Subject;
        QStringList expected;
        QList<int> all;
        for (int i = 1; i <= 12; ++i) {
            expected << QStringLiteral("m%1").arg(i);
            all << i;
        }
        EXPECT_EQ(subjects, expected) << offered;
        EXPECT_EQ(peer.deleted, all) << offered;
        // A peak of 1 means that the client waited for each reply before sending its next command.
        if (offered)
            EXPECT_GT(peer.mostCommandsAtOnce, 1);
        else
            EXPECT_EQ(peer.mostCommandsAtOnce, 1);
    }
}

// A host that stores in groups answers after the download: nothing is
// deleted before every mail is in, then exactly the mails answered True.
TEST_F(FetchelSession, DeferredAnswersDecideTheDeletionsAfterTheDownload)
{
    // Adds m3 and m4 to the two messages of the fixture, so deferred[0] to deferred[3] belong to
    // messages 1 to 4.
    for (int i = 3; i <= 4; ++i)
        server.mailbox.append("From: a@b.test\r\nSubject: m" + QByteArray::number(i) + "\r\n\r\nbody\r\n");
    host.defer = true;
    QList<QByteArray> commandsWhenAwaited;
    // The slots use the test's locals by reference. They are still alive when the timer fires,
    // because GetMessages() is then waiting for the answers.
    QObject::connect(&client, &Fetchel::RemoveAnswersAwaited, &client, [&] {
        commandsWhenAwaited = server.commands;
        // Answered from the event loop, out of order, as a commit would.
        QTimer::singleShot(30, &client, [&] {
            host.deferred[3](true);
            host.deferred[0](true);
            host.deferred[1](false);
            host.deferred[2](true);
            host.deferred[2](false); // a second answer changes nothing
        });
    });
    ASSERT_TRUE(logOn());
    EXPECT_TRUE(client.GetMessages()) << host.dump().toStdString();
    EXPECT_EQ(host.answersAwaited, 1);
    ASSERT_EQ(host.deferred.size(), 4);
    // The copy was taken when the client began to wait, so a DELE sent during the download would
    // show up in it.
    for (const QByteArray& command : commandsWhenAwaited)
        EXPECT_FALSE(command.startsWith("DELE")) << command.toStdString();
    // Message 2 was answered false, and for message 3 the first answer, true, holds. The deletions
    // run in message order, although message 4 was answered first.
    EXPECT_EQ(server.deleted, (QList<int>{1, 3, 4}));
    EXPECT_TRUE(server.quitReceived());
}

TEST_F(FetchelSession, DeferredAnswersNeverGivenDeleteNothing)
{
    client.setTimeUnit(std::chrono::milliseconds(1)); // the wait ends after 0.3 s
    host.defer = true;
    ASSERT_TRUE(logOn());
    client.GetMessages();
    // The host received both messages and answered for neither; a missing answer counts as a
    // refusal, so the messages stay.
    EXPECT_EQ(host.deferred.size(), 2);
    EXPECT_TRUE(server.deleted.isEmpty());
    EXPECT_TRUE(server.quitReceived());
    EXPECT_TRUE(host.has(4, QStringLiteral("The host did not say in time whether to remove the messages it was given; "
                                           "those not answered stay on the server")))
        << host.dump().toStdString();
    // An answer after the poll reaches nothing.
    host.deferred[0](true);
    // The answer functions outlive the poll. A late call must have no effect, as the session has
    // already ended with QUIT.
    EXPECT_TRUE(server.deleted.isEmpty());
}

TEST_F(FetchelSession, RetrievedTextIsNotLoggedAndPasswordsNeverAre)
{
    ASSERT_TRUE(logOn());
    EXPECT_TRUE(client.GetMessages());
    // Shows that the server's status lines do get logged; without this, the checks below would
    // also pass on an empty log.
    EXPECT_TRUE(host.has(7, QStringLiteral("+OK scripted ready\r\n")));
    for (const test::LogEntry& l : host.entries) {
        EXPECT_FALSE(l.message.contains(QStringLiteral("first body"))) << l.message.toStdString();
        // The check is for the command word, so it would catch a logged PASS line whatever
        // password followed it.
        EXPECT_FALSE(l.message.contains(QStringLiteral("PASS"))) << l.message.toStdString();
    }
}

TEST_F(FetchelSession, EmptyPortMeansTheStandardPort)
{
    // The result is ignored because it depends on whether the machine has something listening on
    // port 110. The entry that names the port is expected in either case.
    client.Connect(kHost, QString());
    EXPECT_TRUE(host.has(7, QStringLiteral("Opening connection with 127.0.0.1:110")));
    client.Disconnect();
}

} // namespace
} // namespace tessel
