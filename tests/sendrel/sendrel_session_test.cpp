// The SMTP client against a server whose replies the test writes: the
// conversation's exact lines, odd greetings, replies in pieces, silence,
// hang-ups, and the log filter.
#include "sendrel/sendrel.h"

#include "common/settings/reglib.h"
#include "platform/net/logcapture.h"
#include "common/text/qstringprint.h"
#include "scriptedsmtp.h"
#include "smtppeers.h"
#include "support/testenv.h"

#include <QRegularExpression>
#include "loopclient.h"


#include <gtest/gtest.h>

namespace tessel {
namespace {

using test::LogCapture;
using test::ScriptedSmtpServer;
using Reply = ScriptedSmtpServer::Reply;

// The same address stands written out in the expected Helo line and in the expected log texts, so
// a change here has to be made there too.
const QString kSessionHost = QStringLiteral("127.0.0.1");

// Members are built in this order and destroyed in reverse: home exists before the server and the
// client are made, and the client goes before the server it talks to.
class SendrelSession : public ::testing::Test {
protected:
    test::TempHome home;
    ScriptedSmtpServer server;
    Sendrel client;
    // Takes the client in its constructor, so it has to be declared after it, and it is destroyed
    // before it.
    LogCapture log{client};

    void SetUp() override
    {
        // Mode 2 is the one that lets entries of type 7 through (see LogFilterFollowsLoggingMode);
        // the checks for closed connections look for that type.
        client.SetLoggingMode(2);
        client.setTimeUnit(std::chrono::milliseconds(1)); // a 60-second tick becomes 60 ms
    }

    bool connect() { return client.Connect(kSessionHost, server.port()); }

    // The recipient list comes first here because it varies most, while SendMessage takes the
    // sender before it. Recipients are separated by semicolons, and failures receives the ones
    // that were not served in the same form.
    bool send(const QString& to, QString* failures, const QString& from = QStringLiteral("77@gw.test"),
              const QString& body = QStringLiteral("Hello"))
    {
        return client.SendMessage(QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200"), QString(), from, to,
                                  QStringLiteral("Subject"), body, QString(), failures);
    }
};

// The whole list of commands is compared, so an extra, missing or moved line fails the test. Two
// recipients in one call give two Rcpt lines under one Mail From. Rset appears only between the
// messages, and its 500 reply must not stop the second one. Quit comes from Disconnect.
TEST_F(SendrelSession, ConversationLinesAndRsetBeforeTheSecondMessage)
{
    server.onCommand = [](const QByteArray& line) {
        if (line == "Rset")
            return Reply{{"500 no reset here\r\n"}}; // its reply is not examined
        return ScriptedSmtpServer::standardReply(line);
    };
    ASSERT_TRUE(connect());
    QString failures;
    EXPECT_TRUE(send(QStringLiteral("1@c.test;2@c.test"), &failures));
    EXPECT_TRUE(send(QStringLiteral("3@c.test"), &failures));
    EXPECT_EQ(failures, QString());
    EXPECT_TRUE(client.Disconnect());
    EXPECT_EQ(server.commandTexts(), (QStringList{"Helo 127.0.0.1", "Mail From: <77@gw.test>", "Rcpt To: <1@c.test>",
                                           "Rcpt To: <2@c.test>", "Data", "Rset", "Mail From: <77@gw.test>",
                                           "Rcpt To: <3@c.test>", "Data", "Quit"}));
    EXPECT_TRUE(log.has(7, QStringLiteral("Connection to:127.0.0.1:") + server.port() + QStringLiteral(" is closed")));
}

// The body mixes three line ends: a lone LF, a lone CR and a CRLF pair. Each must arrive as CRLF.
// The dot of ".three" follows the lone CR, so it starts a line only once that CR counts as a line
// end, and it must then be doubled.
TEST_F(SendrelSession, MessageGoesOutWithCRLFLineEndsOnly)
{
    ASSERT_TRUE(connect());
    QString failures;
    ASSERT_TRUE(send(QStringLiteral("1@c.test"), &failures, QStringLiteral("77@gw.test"),
                     QStringLiteral("one\ntwo\r.three\r\n")));
    // Asserted rather than expected, because first() below needs a list that is not empty.
    ASSERT_TRUE(test::waitUntil([&] { return server.messages.size() == 1; }));
    const QByteArray data = server.messages.first();
    EXPECT_TRUE(data.endsWith("\r\n\r\none\r\ntwo\r\n..three\r\n\r\n")) << data.toStdString();
    // Every pair holds one CR and one LF, so equal counts mean that neither stands alone. A single
    // bare LF would raise the first count and leave the count of pairs as it is.
    EXPECT_EQ(data.count('\n'), data.count("\r\n"));
    EXPECT_EQ(data.count('\r'), data.count("\r\n"));
    // The line ends at both sides make the match a whole header line, and the host part may hold
    // neither a line end nor a second "@".
    const QRegularExpression messageId(
        QStringLiteral("\r\nMessage-ID: <[0-9A-F]{32}@[^\r\n@]+\\.tesselserver\\.domain>\r\n"));
    EXPECT_TRUE(messageId.match(QString::fromLatin1(data)).hasMatch()) << data.toStdString();
}

// A hyphen after the code says that more lines follow, so only the line with "220 " ends the
// greeting. A client that went on after the first piece would read a later 220 line as the answer
// to its Helo.
TEST_F(SendrelSession, GreetingInSeveralPiecesIsReadWhole)
{
    server.greeting = Reply{{"220-scripted.test\r\n", "220-second line\r\n", "220 ready\r\n"}};
    EXPECT_TRUE(connect()) << log.dump().toStdString();
    EXPECT_EQ(server.commandTexts(), QStringList{"Helo 127.0.0.1"});
}

TEST_F(SendrelSession, ReplyInPiecesBelongsToOneCommand)
{
    // Taken piece by piece, the second "250" would accept the refused
    // recipient and the "550" would fail Data.
    server.onCommand = [](const QByteArray& line) {
        if (line == "Rcpt To: <1@c.test>")
            return Reply{{"250-noted\r\n", "250 ok\r\n"}};
        if (line == "Rcpt To: <2@c.test>")
            return Reply{{"550 no such user\r\n"}};
        return ScriptedSmtpServer::standardReply(line);
    };
    ASSERT_TRUE(connect());
    QString failures;
    // One accepted recipient is enough for the message to go out and for the call to return true;
    // the refused one shows up only in failures.
    EXPECT_TRUE(send(QStringLiteral("1@c.test;2@c.test"), &failures)) << log.dump().toStdString();
    EXPECT_EQ(failures, QStringLiteral("2@c.test"));
}

TEST_F(SendrelSession, GreetingOtherThan220ClosesTheSocket)
{
    server.greeting = Reply{{"554 go away\r\n"}};
    EXPECT_FALSE(connect());
    EXPECT_TRUE(log.has(4, QStringLiteral("Unable to establish connection with 127.0.0.1:") + server.port()));
    // After such a greeting the client says nothing more, not even Helo.
    EXPECT_TRUE(server.commands.isEmpty());
}

// A false result from Connect does not mean that the socket is closed. A wrong greeting closes it
// and logs type 4, but a refused Helo does neither, and a message can still be sent.
TEST_F(SendrelSession, RefusedHeloLeavesTheConnectionOpen)
{
    server.onCommand = [](const QByteArray& line) {
        if (line.startsWith("Helo"))
            return Reply{{"501 who are you\r\n"}};
        return ScriptedSmtpServer::standardReply(line);
    };
    EXPECT_FALSE(connect());
    EXPECT_FALSE(log.hasType(4));
    QString failures;
    EXPECT_TRUE(send(QStringLiteral("1@c.test"), &failures)); // the same connection still serves
}

// A refused sender ends the message before any recipient is tried, so the entire list comes back
// in its original order.
TEST_F(SendrelSession, RefusedSenderFailsTheWholeList)
{
    server.onCommand = [](const QByteArray& line) {
        if (line.startsWith("Mail From"))
            return Reply{{"553 sender refused\r\n"}};
        return ScriptedSmtpServer::standardReply(line);
    };
    ASSERT_TRUE(connect());
    QString failures;
    EXPECT_FALSE(send(QStringLiteral("1@c.test;2@c.test"), &failures));
    EXPECT_EQ(failures, QStringLiteral("1@c.test;2@c.test"));
    EXPECT_FALSE(server.commands.contains("Rcpt To: <1@c.test>"));
}

// Which refused recipients are refused for good (5xx, or an address that can
// never be sent) and which only for a while (4xx, silence): the relay retries
// only the second kind, and reports only the first.
TEST_F(SendrelSession, RefusalsForGoodAreToldApartFromPassingOnes)
{
    // In each row, failures lists the recipients not served, whatever the reason, and forGood is
    // what PermanentFailures should return: the same list after a 5xx, nothing after a 4xx or
    // silence. The prefix "Rcpt To: <2" hits only the second recipient, so the message still goes
    // to the first and taken is true; a refusal at the sender or after the data hits both.
    const struct {
        const char* name;
        QByteArray refusedCommand; // the command that gets REPLY; "" for none
        QByteArray reply;
        bool taken;
        const char* failures;
        const char* forGood;
        const char* finalRefusal;
    } cases[] = {
        {"550 at a recipient", "Rcpt To: <2", "550 5.1.1 No such user\r\n", true, "2@c.test", "2@c.test",
         "550 5.1.1 No such user"},
        {"450 at a recipient", "Rcpt To: <2", "450 4.2.1 Busy\r\n", true, "2@c.test", "", ""},
        {"251 is taken", "Rcpt To: <2", "251 will forward\r\n", true, "", "", ""},
        {"553 at the sender", "Mail From", "553 5.7.1 Sender refused\r\n", false, "1@c.test;2@c.test",
         "1@c.test;2@c.test", "553 5.7.1 Sender refused"},
        {"451 at the sender", "Mail From", "451 4.3.0 Later\r\n", false, "1@c.test;2@c.test", "", ""},
        {"554 after the data", ".", "554 5.6.0 Content refused\r\n", false, "1@c.test;2@c.test",
         "1@c.test;2@c.test", "554 5.6.0 Content refused"},
        {"452 after the data", ".", "452 4.3.1 Full\r\n", false, "1@c.test;2@c.test", "", ""},
        {"no answer after the data", ".", "", false, "1@c.test;2@c.test", "", ""},
    };
    // Each case has its own server and client, so that refusals remembered from one case cannot
    // show up in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer peer;
        Sendrel sender;
        // SetUp shortens the time unit of the fixture's client only. Without this line the case
        // with no answer would wait for the full timeout.
        sender.setTimeUnit(std::chrono::milliseconds(1));
        peer.onCommand = [&c](const QByteArray& line) {
            // The commands are matched by their beginning, but the dot that ends the data has to
            // be the whole line.
            if (line.startsWith(c.refusedCommand) && (c.refusedCommand != "." || line == "."))
                return c.reply.isEmpty() ? Reply{} : Reply{{c.reply}};
            return ScriptedSmtpServer::standardReply(line);
        };
        ASSERT_TRUE(sender.Connect(kSessionHost, peer.port()));
        QString failures;
        EXPECT_EQ(sender.SendMessage(QString(), QString(), QStringLiteral("77@gw.test"),
                                     QStringLiteral("1@c.test;2@c.test"), QStringLiteral("S"), QStringLiteral("B"),
                                     QString(), &failures),
                  c.taken);
        EXPECT_EQ(failures, QString::fromLatin1(c.failures));
        EXPECT_EQ(sender.PermanentFailures(), QString::fromLatin1(c.forGood));
        // With true, LastRefusal gives the server's line without its line end if the refusal was
        // for good, and an empty text if it was only for a while.
        EXPECT_EQ(sender.LastRefusal(true), QString::fromLatin1(c.finalRefusal));
    }
}

// A recipient that can never be written into a command is refused for good.
// An alphanumeric SMS sender makes the local part of the envelope sender:
// one that is no dot-string goes as a quoted string (RFC 5321).
TEST_F(SendrelSession, SenderLocalPartThatIsNoDotStringIsQuoted)
{
    struct Case {
        const char* from;
        const char* command;
    };
    // A comma, a space or a dot at the end each force the quotes, and a quote inside gets a
    // backslash. Dots between other characters and a plus sign are allowed in a dot-string, so the
    // last sender goes out as it is.
    const Case cases[] = {
        {"Smith, John@gw.test", "Mail From: <\"Smith, John\"@gw.test>"},
        {"Say \"hi\"@gw.test", "Mail From: <\"Say \\\"hi\\\"\"@gw.test>"},
        {"Shop.@gw.test", "Mail From: <\"Shop.\"@gw.test>"},
        {"ann.b+sms@gw.test", "Mail From: <ann.b+sms@gw.test>"},
    };
    ASSERT_TRUE(connect());
    for (const Case& c : cases) {
        QString failures;
        EXPECT_TRUE(send(QStringLiteral("1@c.test"), &failures, QString::fromLatin1(c.from)));
        // The commands of all rows pile up on the one connection, so this check works only as long
        // as each row expects a different line.
        EXPECT_TRUE(server.commandTexts().contains(QString::fromLatin1(c.command)))
            << c.from << "\n" << server.commandTexts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(SendrelSession, AnUnsafeRecipientIsRefusedForGood)
{
    ASSERT_TRUE(connect());
    QString failures;
    // Holds no semicolon, so it counts as one recipient of the list.
    const QString bad = QStringLiteral("x@c.test>\r\nRcpt To: <y@c.test");
    EXPECT_TRUE(send(QStringLiteral("1@c.test;") + bad, &failures));
    // No server reply is involved here: the client itself refuses the address and files it under
    // the permanent failures, while the first recipient is still served.
    EXPECT_EQ(client.PermanentFailures(), bad);
}

TEST_F(SendrelSession, AddressesThatWouldAddCommandsAreNeverSent)
{
    ASSERT_TRUE(connect());
    QString failures;
    const QString bad = QStringLiteral("x@c.test>\r\nRcpt To: <y@c.test");
    EXPECT_TRUE(send(QStringLiteral("1@c.test;") + bad, &failures));
    EXPECT_EQ(failures, bad);
    EXPECT_FALSE(server.commands.contains("Rcpt To: <y@c.test>"));

    // The client adds to whatever failures already holds, so it has to be emptied before the next
    // comparison.
    failures.clear();
    EXPECT_FALSE(send(QStringLiteral("1@c.test"), &failures, QStringLiteral("a@b>\r\nRcpt To: <z@c.test")));
    EXPECT_EQ(failures, QStringLiteral("1@c.test"));
    EXPECT_FALSE(server.commands.contains("Rcpt To: <z@c.test>"));
}

// Silence is treated differently from a refusal: a refused recipient is skipped, but after a
// timeout the whole message is given up.
TEST_F(SendrelSession, SilentServerTimesOutAndTheConnectionIsDropped)
{
    server.onCommand = [](const QByteArray& line) {
        if (line.startsWith("Rcpt To: <2"))
            return Reply{};
        return ScriptedSmtpServer::standardReply(line);
    };
    ASSERT_TRUE(connect());
    QString failures;
    EXPECT_FALSE(send(QStringLiteral("1@c.test;2@c.test;3@c.test"), &failures));
    // 1 was taken but the message never went: it fails with the rest.
    EXPECT_EQ(failures, QStringLiteral("2@c.test;3@c.test;1@c.test"));
    EXPECT_FALSE(server.commands.contains("Data"));
}

TEST_F(SendrelSession, OversizedReplyEndsTheWaitAndClosesTheSocket)
{
    server.onCommand = [](const QByteArray& line) {
        // This reply has no line end, so apart from the timeout only its size can end the wait.
        if (line.startsWith("Mail From"))
            return Reply{{QByteArray("250 ") + QByteArray(4093, 'x')}}; // 4097 characters
        return ScriptedSmtpServer::standardReply(line);
    };
    ASSERT_TRUE(connect());
    QString failures;
    EXPECT_FALSE(send(QStringLiteral("1@c.test"), &failures));
    EXPECT_EQ(failures, QStringLiteral("1@c.test"));
    EXPECT_TRUE(log.hasType(3)) << log.dump().toStdString();
    // The socket is gone: the next command fails at once with a report.
    EXPECT_FALSE(send(QStringLiteral("2@c.test"), &failures));
    // Neither a Rcpt after the oversized reply nor anything from the second message may reach the
    // server.
    EXPECT_EQ(server.commands.size(), 2); // Helo and the first Mail From
}

TEST_F(SendrelSession, HangUpAfterARecipientFailsEveryRecipient)
{
    server.onCommand = [](const QByteArray& line) {
        // No pieces and a true second member: the server hangs up without answering.
        if (line.startsWith("Rcpt To: <2"))
            return Reply{{}, true};
        return ScriptedSmtpServer::standardReply(line);
    };
    ASSERT_TRUE(connect());
    // Filled beforehand to show that the client appends with a semicolon and keeps what the caller
    // had collected.
    QString failures = QStringLiteral("earlier@c.test");
    EXPECT_FALSE(send(QStringLiteral("1@c.test;2@c.test;3@c.test"), &failures));
    EXPECT_EQ(failures, QStringLiteral("earlier@c.test;2@c.test;3@c.test;1@c.test"));
    // Has to follow the client's log text letter by letter, and that text differs from the one
    // logged after Disconnect.
    EXPECT_TRUE(log.has(7, QStringLiteral("Connection to 127.0.0.1:") + server.port() +
                               QStringLiteral(" closed sucessfully")));
}

// The log keeps growing through the three attempts. Each kind of failure has its own type (1 for
// no address, 3 for a port that is no number, 4 for no listener), so an earlier entry cannot
// satisfy a later check.
TEST_F(SendrelSession, ConnectFailures)
{
    EXPECT_FALSE(client.Connect(QString(), server.port()));
    EXPECT_TRUE(log.has(1, QStringLiteral("SMTP client connection failed. No target IP address defined")));

    EXPECT_FALSE(client.Connect(kSessionHost, QStringLiteral("smtp")));
    EXPECT_TRUE(log.hasType(3));

    const quint16 nobody = test::FreePort(); // nothing listens there, and no other test will
    ASSERT_NE(nobody, 0);
    const QString deadPort = QString::number(nobody);
    EXPECT_FALSE(client.Connect(kSessionHost, deadPort));
    EXPECT_TRUE(log.has(4, QStringLiteral("Unable to connect to server: The host machine is not responding on the "
                                          "requested port")));
    EXPECT_TRUE(log.has(4, QStringLiteral("Unable to establish connection with 127.0.0.1:") + deadPort));
}

TEST_F(SendrelSession, LogFilterFollowsLoggingMode)
{
    struct Case {
        qint16 mode;
        std::vector<int> passed; // types that may appear
        std::vector<int> seen;   // types that must appear
    };
    // The rows describe a session without errors. In mode 2 the types 1, 3 and 4 get through as
    // well, as other tests here show, but nothing in this session should log them. Type 5 may
    // appear without having to. Modes outside 1 and 2 let nothing through.
    const Case cases[] = {
        {0, {}, {}},
        {1, {5, 6}, {6}},
        {2, {5, 6, 7}, {6, 7}},
        {3, {}, {}},
        {-1, {}, {}},
    };
    for (const Case& c : cases) {
        ScriptedSmtpServer peer;
        Sendrel sender;
        LogCapture capture(sender);
        // Set before Connect, so that the entries made while connecting are filtered as well.
        sender.SetLoggingMode(c.mode);
        ASSERT_TRUE(sender.Connect(kSessionHost, peer.port()));
        QString failures;
        ASSERT_TRUE(sender.SendMessage(QString(), QString(), QStringLiteral("a@b"), QStringLiteral("c@d"), QString(),
                                       QStringLiteral("x"), QString(), &failures));
        sender.Disconnect();
        for (const test::LogEntry& e : capture.entries) {
            // With an empty list find returns the end at once, so in modes 0, 3 and -1 a single
            // entry fails the test.
            EXPECT_NE(std::find(c.passed.begin(), c.passed.end(), e.type), c.passed.end())
                << "mode " << c.mode << " passed type " << e.type;
            EXPECT_TRUE(e.source == QStringLiteral("SMTP Client: (Sendrel Class)") ||
                        e.source == QStringLiteral("SMTP Client: (WinSockController Class)"));
        }
        for (int type : c.seen)
            EXPECT_TRUE(capture.hasType(type)) << "mode " << c.mode << " type " << type;
    }
}

TEST_F(SendrelSession, SenderDomainOverrideFromTheGatewaySettings)
{
    const QString key = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");
    RegLib reg;
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("OverrideDomain"), RegValueType::String,
                                QStringLiteral("1")),
              RegStatus::Success);
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("OverrideDN"), RegValueType::String,
                                QStringLiteral("carrier.test")),
              RegStatus::Success);
    ASSERT_TRUE(connect());
    QString failures;
    ASSERT_TRUE(send(QStringLiteral("1@other.test"), &failures)); // Mode 0: untouched
    // The mode is changed on an open connection and counts from the next message on.
    client.SetMode(1);
    ASSERT_TRUE(send(QStringLiteral("1@other.test"), &failures));
    ASSERT_TRUE(send(QStringLiteral("1@carrier.test"), &failures));
    const QStringList froms = server.commandTexts().filter(QStringLiteral("Mail From"));
    EXPECT_EQ(froms, (QStringList{"Mail From: <77@gw.test>", "Mail From: <77@carrier.test>",
                                  "Mail From: <77@gw.test>"}));
}

} // namespace
} // namespace tessel
