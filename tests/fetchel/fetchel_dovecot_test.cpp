// The POP3 client against a throwaway dovecot on loopback.
#include "fetchel/fetchel.h"

#include "dovecotserver.h"
#include "pollhost.h"
#include "common/text/qstringprint.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace tessel {
namespace {

using test::DovecotServer;
using test::PollHost;

const QString kHost = QStringLiteral("127.0.0.1");

// The subject also forms the Message-ID, so different subjects give distinct mails. The final CR
// LF is added here, and the tests expect the client to hand the body over without it.
QByteArray mail(const char* subject, const QByteArray& body = "Hello from the carrier")
{
    return QByteArray("Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n"
                      "From: \"Carrier\" <6421555@carrier.test>\r\n"
                      "To: 77@gw.test\r\n"
                      "Subject: ") +
           subject +
           "\r\n"
           "Message-ID: <" +
           subject + "@carrier.test>\r\n\r\n" + body + "\r\n";
}

class FetchelDovecot : public ::testing::Test {
protected:
    // The host is built on the client and so must be declared after it: members are built in this
    // order and destroyed in reverse.
    DovecotServer server;
    Fetchel client;
    PollHost host{client};

    void SetUp() override { client.SetLoggingMode(2); }

    // Returns void because ASSERT_TRUE can be used only in functions that do.
    void startServer() { ASSERT_TRUE(server.start()) << server.failure().toStdString(); }

    // One poll as the transport service runs it.
    bool poll()
    {
        if (!client.Connect(kHost, server.port()))
            return false;
        // A refused log-on skips GetMessages() but not Disconnect(), so the connection is closed
        // either way and the result is kept across it.
        const bool ok = client.Authenticate(DovecotServer::kUser, DovecotServer::kPassword) && client.GetMessages();
        client.Disconnect();
        return ok;
    }

    QStringList subjects() const
    {
        QStringList list;
        for (const PollHost::Message& m : host.messages)
            list << m.Subject;
        return list;
    }
};

TEST_F(FetchelDovecot, MessagesReachTheHostAndOnlyStoredOnesAreDeleted)
{
    server.addMessage(mail("one"));
    server.addMessage(mail("two"));
    startServer();
    // The host's answer decides on the deletion: "one" is reported as stored, "two" is not and has
    // to stay.
    host.store = [](const PollHost::Message& m) { return m.Subject == QStringLiteral("one"); };

    EXPECT_TRUE(poll()) << host.dump().toStdString();
    ASSERT_EQ(host.messages.size(), 2);
    const PollHost::Message& m = host.messages.first();
    EXPECT_EQ(m.MsgDate, QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200"));
    EXPECT_EQ(m.FromName, QStringLiteral("Carrier"));
    EXPECT_EQ(m.FromAddress, QStringLiteral("6421555@carrier.test"));
    EXPECT_EQ(m.ToAddress, QStringLiteral("77@gw.test"));
    EXPECT_EQ(m.Body, QStringLiteral("Hello from the carrier"));
    // RawData runs from the server's status line to the closing dot, without the CR LF after that
    // dot.
    EXPECT_TRUE(m.RawData.startsWith(QStringLiteral("+OK")));
    EXPECT_TRUE(m.RawData.endsWith(QStringLiteral("\r\n.")));
    EXPECT_EQ(host.sessionsCompleted, 1);
    EXPECT_TRUE(host.checkedUIDs.isEmpty()); // no UIDL without LeaveMessages
    EXPECT_TRUE(host.has(6, QStringLiteral("New message recieved from: 6421555@carrier.test")));
    EXPECT_TRUE(host.has(7, QStringLiteral("Message number: 2 has been left on the server")));

    const QList<QByteArray> left = server.messages();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().contains("Subject: two"));

    EXPECT_TRUE(poll());
    // The host still refuses "two", so the second poll brings it again, while "one" is gone from
    // the server.
    EXPECT_EQ(subjects(), (QStringList{"one", "two", "two"}));
}

TEST_F(FetchelDovecot, LongMessageArrivesWholeWithItsDots)
{
    QByteArray body;
    // Twelve of the 600 lines, 0, 50 and so on to 550, begin with a dot, and the last line is a
    // lone dot. The server must stuff these and the client must undo it, or the text is changed or
    // cut short.
    for (int i = 0; i < 600; ++i)
        body += (i % 50 == 0 ? QByteArray(".") : QByteArray()) + "line " + QByteArray::number(i) + " of the text\r\n";
    body += ".";
    server.addMessage(mail("long", body));
    startServer();

    EXPECT_TRUE(poll()) << host.dump().toStdString();
    ASSERT_EQ(host.messages.size(), 1);
    // The body alone has 13,103 characters, so a message cut off early fails here.
    EXPECT_GT(host.messages.first().RawData.size(), 10000);
    EXPECT_EQ(host.messages.first().Body, QString::fromLatin1(body));
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST_F(FetchelDovecot, LeftMessagesAreCollectedOnceByTheirUniqueIds)
{
    server.addMessage(mail("one"));
    server.addMessage(mail("two"));
    startServer();
    // In this mode the client puts each unique id to the host before retrieving the message. The
    // second poll below relies on the host still knowing the ids of the first.
    client.SetLeaveMessages(1);

    EXPECT_TRUE(poll()) << host.dump().toStdString();
    EXPECT_EQ(subjects(), (QStringList{"one", "two"}));
    ASSERT_EQ(host.checkedUIDs.size(), 2);
    EXPECT_FALSE(host.checkedUIDs[0].isEmpty());
    EXPECT_NE(host.checkedUIDs[0], host.checkedUIDs[1]);
    EXPECT_EQ(host.messages[0].UID, host.checkedUIDs[0]);
    EXPECT_EQ(server.messages().size(), 2); // Remove was set, but messages stay

    // A new message behind two collected ones: the duplicate answer for the
    // second must not carry over to the third.
    server.addMessage(mail("three"));
    EXPECT_TRUE(poll());
    EXPECT_EQ(subjects(), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(server.messages().size(), 3);
}

TEST_F(FetchelDovecot, FailedPollStillQuitsSoStoredMessagesAreRemoved)
{
    server.addMessage(mail("one"));
    server.addMessage(mail("two"));
    startServer();
    // Once counted, the second vanishes: its RETR is refused.
    QObject::connect(&client, &Fetchel::EventLog, &client, [this](QString, int, QString, QString text) {
        // The count is logged when the session is open and the second message is not yet
        // retrieved, so the server has promised a message whose file is now gone.
        if (text.startsWith(QStringLiteral("Number of messages on server is")))
            server.removeMessagesContaining("Subject: two");
    });

    EXPECT_FALSE(poll());
    EXPECT_EQ(host.sessionsCompleted, 1);
    EXPECT_TRUE(host.has(7, QStringLiteral("Unable to retrieve message number: 2"))) << host.dump().toStdString();
    // POP3 deletions take effect at QUIT. The slot above removed "two" itself, so a file left here
    // would be "one", marked for deletion but never committed.
    EXPECT_TRUE(server.messages().isEmpty()) << "the deletion of the stored message was not committed";
    // dovecot's log process writes the line a moment after the session ends.
    QDeadlineTimer deadline(5000);
    while (!server.log().contains(QStringLiteral("Logged out")) && !deadline.hasExpired())
        QThread::msleep(20);
    // Dovecot logs these words for a session ended by QUIT, not for a dropped connection.
    EXPECT_TRUE(server.log().contains(QStringLiteral("Logged out"))) << server.log().toStdString();
}

TEST_F(FetchelDovecot, WrongPasswordFails)
{
    startServer();
    ASSERT_TRUE(client.Connect(kHost, server.port()));
    EXPECT_FALSE(client.Authenticate(DovecotServer::kUser, QStringLiteral("wrong")));
    EXPECT_TRUE(host.has(5, QStringLiteral("Authentication of user: 'alice' failed")));
    // The log must not reveal the password tried, even when reporting the failure.
    for (const test::LogEntry& l : host.entries)
        EXPECT_FALSE(l.message.contains(QStringLiteral("wrong"))) << l.message.toStdString();
    // A refused log-on leaves the connection open, so the first call has something to close and
    // the second has not.
    EXPECT_TRUE(client.Disconnect());
    EXPECT_FALSE(client.Disconnect());
}

} // namespace
} // namespace tessel
