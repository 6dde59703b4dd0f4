/*
 * Runs a real Dropbay on a local port and drives it as mail clients do, from raw SMTP lines sent
 * by LoopClient up to programs such as swaks, curl and mutt. The fixture listens to two signals:
 * MessageReceived records the message and answers whether it was stored, and EventLog records the
 * log line. A test then compares three things: the replies the client read, the recorded messages
 * and the log. Settings such as the domain are taken over by StartListening, so tests make them
 * before Start, while the logging mode counts at once. The later tests cover hosts that answer
 * slowly, from another thread, or after the client has gone.
 */
#include "dropbay/server/dropbay.h"

#include "common/text/qstringprint.h"
#include "loopclient.h"
#include "support/testenv.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace tessel {
namespace {

using test::LoopClient;

// The fields stand in the order of the signal's arguments, because the handler fills them by
// position. All are QString, so a swapped pair would still compile.
struct Received {
    QString MsgDate, ServerIP, MsgID, ContentType, FromAddress, FromName, ToAddress, Subject, Body, RawData;
};

// The tests below meet type 3 for failed starts and stops, 4 for refused clients and recipients, 6
// for events such as a new message, and 7 for session traces.
struct LogLine {
    qint32 type;
    QString source;
    QString message;
};

// A Dropbay on a free port with a host that records what it is handed and
// answers SafeStored as told.
class DropbayTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so home exists before the server
    // is built and until after it is destroyed.
    test::TempHome home;
    Dropbay server;
    quint16 port = 0;
    // The recording handler writes this into SafeStored. A handler that a test connects itself
    // runs after the recording one and may overwrite the value.
    bool storeAnswer = true;
    std::vector<Received> received;
    std::vector<LogLine> logs;

    void SetUp() override
    {
        server.SetMaxConnections(4);
        server.SetMyDomain(QStringLiteral("dom.test"));
        // Mode 2 lets lines of types 4, 6 and 7 through, so a test can look for any of them unless
        // it chooses another mode.
        server.SetLoggingMode(2);
        // SafeStored is a reference through which the answer goes back to the server, so it must
        // be set before the handler returns.
        QObject::connect(&server, &Dropbay::MessageReceived, &server,
                         [this](const QString& MsgDate, const QString& ServerIP, const QString& MsgID,
                                const QString& ContentType, const QString& FromAddress, const QString& FromName,
                                const QString& ToAddress, const QString& Subject, const QString& Body,
                                const QString& RawData, bool& SafeStored) {
                             received.push_back({MsgDate, ServerIP, MsgID, ContentType, FromAddress, FromName,
                                                 ToAddress, Subject, Body, RawData});
                             SafeStored = storeAnswer;
                         });
        QObject::connect(&server, &Dropbay::EventLog, &server,
                         [this](const QString&, qint32 type, const QString& source, const QString& message) {
                             logs.push_back({type, source, message});
                         });
    }

    void TearDown() override
    {
        // The records are declared after the server and so are destroyed before it, while the
        // handlers still point to them; the server must stop first. The check is needed because
        // stopping a server that does not listen logs an error.
        if (server.IsListening())
            server.StopListening();
    }

    // Keeps the chosen port, since clients need it and some tests start the server again on the
    // same one. Settings that count only at a start must be made before this call.
    bool Start()
    {
        port = test::FreePort();
        return server.StartListening(port);
    }

    // All three fields must match exactly. LoggedContaining is for lines of which only a part
    // matters, whatever their type and source.
    bool Logged(qint32 type, const QString& source, const QString& message) const
    {
        for (const LogLine& l : logs) {
            if (l.type == type && l.source == source && l.message == message)
                return true;
        }
        return false;
    }

    bool LoggedContaining(const QString& part) const
    {
        for (const LogLine& l : logs) {
            if (l.message.contains(part))
                return true;
        }
        return false;
    }

    // Connects and reads the greeting.
    void Open(LoopClient& client)
    {
        // A failed ASSERT leaves only this function. The calling test goes on with a client that
        // was not greeted, so its later failures may only be results of this one.
        ASSERT_TRUE(client.Connect(port));
        const auto greeting = client.ReadLine();
        ASSERT_TRUE(greeting.has_value());
        ASSERT_TRUE(greeting->startsWith("220 ")) << greeting->toStdString();
    }

    // Reads exactly one line, so it fits commands with a one-line reply and needs all earlier
    // replies to have been read; otherwise it returns the oldest unread one. The text for a
    // missing reply looks like no SMTP reply, so a comparison fails and shows it.
    static QByteArray Say(LoopClient& client, const QByteArray& line)
    {
        client.Send(line + "\r\n");
        return client.ReadLine().value_or("<no reply>");
    }

    // One transaction on an open connection; the reply to the end of data.
    static QByteArray Deliver(LoopClient& client, const QByteArray& rcpt, const QByteArray& body)
    {
        // Each reply is checked before the next command goes out, so the returned text names the
        // step that was refused, and the body is never sent as if it were commands.
        if (Say(client, "MAIL FROM:<a@x.test>") != "250 a@x.test.....Sender OK")
            return "MAIL refused";
        if (!Say(client, "RCPT TO:<" + rcpt + ">").startsWith("250 "))
            return "RCPT refused";
        if (!Say(client, "DATA").startsWith("354 "))
            return "DATA refused";
        // The dot ends the data only at the start of a line, so body must end with CRLF. Nothing
        // is stuffed here: a body line that starts with a dot must already have it doubled.
        client.Send(body + ".\r\n");
        // Ten megabytes take a while under the sanitizers on a loaded machine.
        return client.ReadLine(90000).value_or("<no reply>");
    }

    // Sends a whole message in one go and reads the replies up to the
    // "354"; the reply to the end of data is the caller's to read.
    static void SendWholeMessage(LoopClient& client, const QByteArray& subject)
    {
        // Nothing follows the final dot. The test of replies from another thread depends on this,
        // because such a reply is refused when more input waits behind the message.
        client.Send("MAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: " + subject +
                    "\r\n\r\nb\r\n.\r\n");
        EXPECT_EQ(client.ReadLine(), "250 a@x.test.....Sender OK");
        EXPECT_EQ(client.ReadLine(), "250 b@dom.test ");
        EXPECT_TRUE(client.ReadLine().value_or("").startsWith("354"));
    }

    static QString Script(const char* name)
    {
        return test::sourceDir() + QStringLiteral("/tests/dropbay/clients/") + QLatin1String(name);
    }
};

// The two sources a log line can name in these tests. The pool's lines report listening, a port in
// use and refusals; the class's lines report new messages and bad port numbers. Logged compares
// them letter by letter.
const QString kPoolPart = QStringLiteral("SMTP Server: (ServerHandler Class)");
const QString kClassPart = QStringLiteral("SMTP Server: (Dropbay Class)");

TEST_F(DropbayTest, SmtplibDeliversEveryBodyForm)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Logged(6, kPoolPart, QStringLiteral("SMTP server listening on port %1, for domain: dom.test").arg(port)));

    // The script sends its messages in a fixed order and prints one line for each, so the output,
    // the records and the expected table can be compared by position.
    const test::ProcessResult run =
        test::RunProcess(test::pythonProgram(), {Script("smtplib_send.py"), QString::number(port)});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "plain ascii ok\nqp latin ok\nb64 cjk ok\nalt html ok\nlatin1 ok\n");

    struct Expected {
        QString subject, body, contentType;
    };
    // contentType is not the Content-Type header field here. It is "Windows-1252" when the text
    // fits that character set, as the accented letters do, and "Unicode" when it does not, as with
    // the Chinese text.
    const Expected expected[] = {
        {"plain ascii", "Hello plain\r\n.leading dot", "Windows-1252"},
        {"qp latin", QString::fromUtf8("Caf\u00e9 cr\u00e8me"), "Windows-1252"},
        {"b64 cjk", QString::fromUtf8("\u4e2d\u6587 text"), "Unicode"},
        {"alt html", "Plain part", "Windows-1252"},
        {"latin1", QString::fromUtf8("Gr\u00fc\u00dfe"), "Windows-1252"},
    };
    // Asserted, not just expected, because the loop below uses the index of received for expected
    // as well.
    ASSERT_EQ(received.size(), std::size(expected));
    for (size_t i = 0; i < received.size(); ++i) {
        const Received& r = received[i];
        EXPECT_EQ(r.Subject, expected[i].subject);
        EXPECT_EQ(r.Body.trimmed(), expected[i].body) << r.Subject.toStdString();
        EXPECT_EQ(r.ContentType, expected[i].contentType) << r.Subject.toStdString();
        EXPECT_EQ(r.FromAddress, QStringLiteral("jane@x.test"));
        EXPECT_EQ(r.FromName, QStringLiteral("Jane Roe"));
        // One message to two recipients is handed over once, with the addresses joined by a
        // semicolon.
        EXPECT_EQ(r.ToAddress, QStringLiteral("bob@dom.test;carol@dom.test"));
        EXPECT_EQ(r.ServerIP, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(r.MsgID, QString(expected[i].subject).replace(QLatin1Char(' '), QLatin1Char('-')) + "@x.test");
        // The raw text still has the CRLF and the dot that ended the data; Body no longer does.
        EXPECT_TRUE(r.RawData.endsWith(QStringLiteral("\r\n."))) << r.Subject.toStdString();
        EXPECT_TRUE(Logged(6, kClassPart, QStringLiteral("New message recieved from 'jane@x.test' via host: 127.0.0.1")));
    }
}

// Mail as clients write it (tests/dropbay/clients/mime_cases.py): whichever
// client carries it, the gateway hands on the text the user wrote.
TEST_F(DropbayTest, EveryClientHandsOnTheTextUsersWrote)
{
    ASSERT_TRUE(Start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The script first writes each case as a mail file, with a listing that holds the expected
    // subject, text, content type and sender's name. The three clients below then carry the same
    // cases.
    const test::ProcessResult written =
        test::RunProcess(test::pythonProgram(), {Script("mime_cases.py"), QStringLiteral("write"), dir.path()});
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    QFile listing(dir.filePath(QStringLiteral("cases.json")));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(listing.readAll()).array();
    // An unreadable listing gives an empty array, and then the loops would check nothing and pass;
    // the minimum count prevents that.
    ASSERT_GE(cases.size(), 10);

    // Messages are found by subject, not by position, so the subjects of the cases must differ.
    // The lambda empties the records at its end, ready for the next client. A failed ASSERT
    // returns before that, so the next client's count is then wrong as well.
    const auto expectEveryCase = [&](const char* client) {
        SCOPED_TRACE(client);
        ASSERT_EQ(received.size(), size_t(cases.size()));
        for (const QJsonValue& value : cases) {
            const QJsonObject c = value.toObject();
            const QString subject = c[QStringLiteral("subjectText")].toString();
            const auto found = std::find_if(received.begin(), received.end(),
                                            [&](const Received& r) { return r.Subject == subject; });
            ASSERT_NE(found, received.end()) << "no message with the subject " << subject.toStdString();
            EXPECT_EQ(found->Body, c[QStringLiteral("text")].toString()) << subject.toStdString();
            EXPECT_EQ(found->ContentType, c[QStringLiteral("content")].toString()) << subject.toStdString();
            EXPECT_EQ(found->FromName, c[QStringLiteral("fromName")].toString()) << subject.toStdString();
            EXPECT_EQ(found->FromAddress, QStringLiteral("jane@x.test"));
        }
        received.clear();
    };

    const test::ProcessResult smtplib = test::RunProcess(
        test::pythonProgram(), {Script("mime_cases.py"), QStringLiteral("smtplib"), QString::number(port)});
    ASSERT_EQ(smtplib.exitCode, 0) << smtplib.err.toStdString();
    expectEveryCase("smtplib");

    // swaks sends one message in each run, so it is started once for each case; the @ makes it
    // read the message from the file.
    for (const QJsonValue& value : cases) {
        const QString file = dir.filePath(value.toObject()[QStringLiteral("file")].toString());
        const test::ProcessResult swaks = test::RunProcess(
            QStringLiteral("swaks"),
            {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
             QStringLiteral("--from"), QStringLiteral("jane@x.test"), QStringLiteral("--to"),
             QStringLiteral("bob@dom.test"), QStringLiteral("--data"), QLatin1Char('@') + file,
             QStringLiteral("--timeout"), QStringLiteral("20"), QStringLiteral("--silent"), QStringLiteral("2")});
        EXPECT_EQ(swaks.exitCode, 0) << swaks.out.toStdString() << swaks.err.toStdString();
    }
    expectEveryCase("swaks");

    for (const QJsonValue& value : cases) {
        QFile file(dir.filePath(value.toObject()[QStringLiteral("file")].toString()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // msmtp takes the message from its standard input and the addresses from its arguments.
        // TLS and authentication are switched off, since the test speaks plain SMTP.
        const test::ProcessResult msmtp = test::RunProcess(
            QStringLiteral("msmtp"),
            {QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(port), QStringLiteral("--tls=off"),
             QStringLiteral("--auth=off"), QStringLiteral("--from=jane@x.test"), QStringLiteral("bob@dom.test")},
            file.readAll());
        EXPECT_EQ(msmtp.exitCode, 0) << msmtp.err.toStdString();
    }
    expectEveryCase("msmtp");
}

// swaks writes what it is given: UTF-8 in the header and body, no MIME.
TEST_F(DropbayTest, SwaksWithUtf8TextWithoutMimeHeaders)
{
    ASSERT_TRUE(Start());
    // No charset is named, so the server must recognise UTF-8 from the bytes. The é and the euro
    // sign of the body exist in Windows-1252, but the Cyrillic letters of the subject do not, and
    // the message is reported as Unicode.
    const test::ProcessResult run = test::RunProcess(
        QStringLiteral("swaks"),
        {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
         QStringLiteral("--from"), QStringLiteral("jane@x.test"), QStringLiteral("--to"), QStringLiteral("bob@dom.test"),
         QStringLiteral("--header"), QString::fromUtf8("Subject: Gr\u00fc\u00dfe \u041f\u0440\u0438\u0432\u0435\u0442"),
         QStringLiteral("--body"), QString::fromUtf8("Caf\u00e9 \u20ac5"), QStringLiteral("--silent"), QStringLiteral("2")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Subject, QString::fromUtf8("Gr\u00fc\u00dfe \u041f\u0440\u0438\u0432\u0435\u0442"));
    EXPECT_EQ(received[0].Body, QString::fromUtf8("Caf\u00e9 \u20ac5"));
    EXPECT_EQ(received[0].ContentType, QStringLiteral("Unicode"));
}

// Clients that compose the MIME message themselves from a draft.
TEST_F(DropbayTest, ComposingClientsHandOnTheirText)
{
    ASSERT_TRUE(Start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile muttrc(dir.filePath(QStringLiteral("muttrc")));
    ASSERT_TRUE(muttrc.open(QIODevice::WriteOnly));
    // mutt takes the first charset in send_charset that can hold the text, which here is utf-8
    // because of the Cyrillic letters. The empty record setting keeps it from saving a copy of the
    // sent mail.
    muttrc.write(QStringLiteral("set smtp_url=\"smtp://127.0.0.1:%1\"\nset from=\"jane@x.test\"\nset realname=\"Jane Roe\"\n"
                                "set ssl_starttls=no\nset ssl_force_tls=no\nset record=\"\"\nset charset=\"utf-8\"\n"
                                "set send_charset=\"us-ascii:iso-8859-1:utf-8\"\n")
                     .arg(port)
                     .toUtf8());
    // Closing writes the buffered text to disk; mutt would otherwise find an empty or partial
    // file.
    muttrc.close();
    // These lines are the ones mail programs tend to change. A lone dot would end the data if it
    // were not doubled, two dots must not become one or three, and some programs put a mark before
    // a line that starts with "From ".
    const QString text = QString::fromUtf8("Gr\u00fc\u00dfe aus K\u00f6ln \u2013 \u041f\u0440\u0438\u0432\u0435\u0442.\n"
                                           ".\n..two dots\nFrom here on\n");
    // The draft's LF line ends arrive as CRLF, and the last one is trimmed from the body.
    const QString expectedText = QString::fromUtf8("Gr\u00fc\u00dfe aus K\u00f6ln \u2013 \u041f\u0440\u0438\u0432\u0435\u0442.\r\n"
                                                   ".\r\n..two dots\r\nFrom here on");
    const QString subject = QString::fromUtf8("\u00dcbersicht \u20ac \u4e2d\u6587");
    struct Client {
        const char* name;
        QString program;
        QStringList args;
    };
    // Both programs read the draft from standard input and take the recipient and subject from its
    // header: mutt through -H with a dash, s-nail through -t.
    const Client clients[] = {
        {"mutt", QStringLiteral("mutt"),
         {QStringLiteral("-n"), QStringLiteral("-F"), muttrc.fileName(), QStringLiteral("-H"), QStringLiteral("-")}},
        {"s-nail", QStringLiteral("s-nail"),
         {QStringLiteral("-:/"), QStringLiteral("-Sv15-compat"), QStringLiteral("-Smta=smtp://127.0.0.1:%1").arg(port),
          QStringLiteral("-Ssmtp-auth=none"), QStringLiteral("-Snosave"), QStringLiteral("-Sttycharset=utf-8"),
          QStringLiteral("-r"), QStringLiteral("Jane Roe <jane@x.test>"), QStringLiteral("-t")}},
    };
    for (const Client& client : clients) {
        SCOPED_TRACE(client.name);
        // Each client's message must be the only one, since the checks below read received[0].
        received.clear();
        const QByteArray draft =
            (QStringLiteral("From: Jane Roe <jane@x.test>\nTo: bob@dom.test\nSubject: ") + subject + QStringLiteral("\n\n") + text)
                .toUtf8();
        const test::ProcessResult run = test::RunProcess(client.program, client.args, draft);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].Subject, subject);
        EXPECT_EQ(received[0].Body, expectedText) << received[0].RawData.toStdString();
        EXPECT_EQ(received[0].ContentType, QStringLiteral("Unicode"));
        EXPECT_EQ(received[0].FromName, QStringLiteral("Jane Roe"));
    }
}

TEST_F(DropbayTest, CurlDeliversAFile)
{
    ASSERT_TRUE(Start());
    QTemporaryFile mail;
    ASSERT_TRUE(mail.open());
    mail.write("From: Curl Sender <c@x.test>\r\nSubject: from curl\r\nContent-Type: text/plain\r\n\r\n"
               "curl body\r\n.starts with a dot\r\n");
    // Closing writes the text out so that curl can read it. The file itself stays until the
    // QTemporaryFile is destroyed, which is after the run.
    mail.close();
    // curl doubles the leading dot of the second body line while sending and the server takes one
    // away, so the body must come back as it was written. The path in the URL is the name curl
    // greets the server with.
    const test::ProcessResult run = test::RunProcess(
        QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--url"),
                                 QStringLiteral("smtp://127.0.0.1:%1/client.test").arg(port), QStringLiteral("--mail-from"),
                                 QStringLiteral("c@x.test"), QStringLiteral("--mail-rcpt"), QStringLiteral("b@dom.test"),
                                 QStringLiteral("-T"), mail.fileName()});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Subject, QStringLiteral("from curl"));
    EXPECT_EQ(received[0].FromName, QStringLiteral("Curl Sender"));
    EXPECT_EQ(received[0].Body, QStringLiteral("curl body\r\n.starts with a dot"));
    EXPECT_EQ(received[0].ToAddress, QStringLiteral("b@dom.test"));
}

TEST_F(DropbayTest, SmtpSourceDeliversOverParallelSessions)
{
    // smtp-source opens four sessions at a time, and the higher limit leaves slots for new
    // sessions while old ones are still closing. It must be set before Start.
    server.SetMaxConnections(8);
    ASSERT_TRUE(Start());
    const test::ProcessResult run = test::RunProcess(
        QStringLiteral("smtp-source"),
        {QStringLiteral("-s"), QStringLiteral("4"), QStringLiteral("-m"), QStringLiteral("40"), QStringLiteral("-l"),
         QStringLiteral("2048"), QStringLiteral("-f"), QStringLiteral("a@x.test"), QStringLiteral("-t"),
         QStringLiteral("b@dom.test"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The program may report trouble with single sessions on its error output, so that must be
    // empty as well as the exit code zero.
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    ASSERT_EQ(received.size(), 40u);
    for (const Received& r : received) {
        EXPECT_EQ(r.FromAddress, QStringLiteral("a@x.test"));
        EXPECT_EQ(r.ToAddress, QStringLiteral("b@dom.test"));
        // 2048 bytes were asked for. The bound is a little lower, so the check does not depend on
        // how line ends at the edges are trimmed.
        EXPECT_GE(r.Body.size(), 2000);
    }
}

// The runs differ only in the recipient, so a different outcome comes from the recipient or from
// the server's state.
QStringList SwaksArgs(quint16 port, const QString& to)
{
    return {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--from"),   QStringLiteral("s@x.test"),  QStringLiteral("--to"),   to,
            QStringLiteral("--header"), QStringLiteral("Subject: from swaks"), QStringLiteral("--body"),
            QStringLiteral("swaks body"), QStringLiteral("--timeout"), QStringLiteral("20")};
}

TEST_F(DropbayTest, SwaksDeliversAndSeesEachRefusal)
{
    server.SetAuthDomain(true);
    ASSERT_TRUE(Start());

    const test::ProcessResult ok = test::RunProcess(QStringLiteral("swaks"), SwaksArgs(port, "b@DOM.test"));
    ASSERT_TRUE(ok.finished);
    EXPECT_EQ(ok.exitCode, 0) << ok.out.toStdString();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Subject, QStringLiteral("from swaks"));
    EXPECT_EQ(received[0].Body, QStringLiteral("swaks body"));

    // This recipient is refused before any data is sent, so nothing is recorded. That is why the
    // count further down is 2 and not 3.
    const test::ProcessResult relay = test::RunProcess(QStringLiteral("swaks"), SwaksArgs(port, "b@far.test"));
    EXPECT_NE(relay.exitCode, 0);
    EXPECT_TRUE(relay.out.contains("550 Unable to relay for b@far.test")) << relay.out.toStdString();
    EXPECT_TRUE(Logged(4, kPoolPart,
                       "Failed relay attempt detected. Origin: 's@x.test'. Target: 'b@far.test'. Host: 127.0.0.1"));

    // The host is asked and says no. The message is therefore recorded, but the client gets the
    // 451 and must not take its mail as delivered.
    storeAnswer = false;
    const test::ProcessResult failed = test::RunProcess(QStringLiteral("swaks"), SwaksArgs(port, "b@dom.test"));
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(failed.out.contains("451 Requested action aborted: local error in processing"))
        << failed.out.toStdString();
    EXPECT_EQ(received.size(), 2u) << "the host was asked";
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const LogLine& l) { return l.message.startsWith(QStringLiteral("New message")); }),
              1)
        << "a refused store is not logged as new";
}

TEST_F(DropbayTest, AClientOutsideTheAcceptedAddressesIsRefused)
{
    server.SetAcceptAddresses(QStringLiteral("10.9.8.*;192.168.0.1"));
    ASSERT_TRUE(Start());
    const test::ProcessResult run = test::RunProcess(QStringLiteral("swaks"), SwaksArgs(port, "b@dom.test"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.out.contains("220 ")) << "a refused client gets no greeting";
    EXPECT_TRUE(Logged(4, kPoolPart, QStringLiteral("Unauthorised connection attempted by host: 127.0.0.1")));
    EXPECT_TRUE(received.empty());

    // The list is read at the start, so the server must stop and start again before the new one
    // counts.
    ASSERT_TRUE(server.StopListening());
    server.SetAcceptAddresses(QStringLiteral("10.9.8.*;127.0.0.*"));
    ASSERT_TRUE(server.StartListening(port));
    LoopClient client;
    Open(client);
}

TEST_F(DropbayTest, PipelinedCommandsAreAnsweredOneByOne)
{
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    // A whole session in one write. The commands behind the final dot must be kept and answered
    // after the message, in order. The stuffed "..x" must come out as ".x".
    client.Send("HELO me\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: p\r\n\r\n..x\r\n.\r\n"
                "NOOP\r\nQUIT\r\n");
    // The server names itself by the machine's host name and the configured domain, so the
    // expected lines are built at run time.
    const QString host = QHostInfo::localHostName() + QStringLiteral(".dom.test");
    const QByteArray expected[] = {"250 " + host.toLatin1() + " Hello [127.0.0.1]",
                                   "250 a@x.test.....Sender OK",
                                   "250 b@dom.test ",
                                   "354 Start mail input; end with <crlf>.<crlf>",
                                   "250 Queued mail for delivery",
                                   "250 OK",
                                   "221 " + host.toLatin1() + " Service closing transmission channel"};
    for (const QByteArray& line : expected)
        EXPECT_EQ(client.ReadLine(), line);
    EXPECT_TRUE(client.WaitForClose());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Body, QStringLiteral(".x"));
}

TEST_F(DropbayTest, ThousandRecipientsKeepTheFirstHundred)
{
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    ASSERT_EQ(Say(client, "MAIL FROM:<a@x.test>"), "250 a@x.test.....Sender OK");
    QByteArray rcpts;
    for (int i = 0; i < 1000; ++i)
        rcpts += "RCPT TO:<u" + QByteArray::number(i) + "@dom.test>\r\n";
    // All commands go out before one reply is read, so the server must answer a long backlog
    // without losing a line or changing the order.
    client.Send(rcpts);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray reply = client.ReadLine().value_or("");
        // A comparison counts as 1 when it is true, so each reply adds to one counter at most. The
        // sums 100 and 900 show that each of the 1000 replies was one of the two kinds.
        accepted += reply.startsWith("250 ");
        refused += reply == "452 Too many recipients";
    }
    EXPECT_EQ(accepted, 100);
    EXPECT_EQ(refused, 900);
    // The refused recipients do not spoil the transaction: the message still goes to the first
    // hundred.
    ASSERT_TRUE(Say(client, "DATA").startsWith("354"));
    client.Send("Subject: many\r\n\r\nhi\r\n.\r\n");
    EXPECT_EQ(client.ReadLine(), "250 Queued mail for delivery");
    ASSERT_EQ(received.size(), 1u);
    // 99 separators mean 100 addresses.
    EXPECT_EQ(received[0].ToAddress.count(QLatin1Char(';')), 99);
}

TEST_F(DropbayTest, OversizeInputGetsTheProtocolsErrorsAndNothingIsStored)
{
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    // 1 << 20 is 1048576 characters without a line end. They must bring exactly one error; a
    // second one would be read as the answer to the NOOP that follows.
    EXPECT_EQ(Say(client, QByteArray(1 << 20, 'L')), "500 Line too long");
    EXPECT_EQ(Say(client, "NOOP"), "250 OK");

    // Two ways past the size limit. The 250000 short lines make about 11.6 million bytes, and the
    // next message has 11534336 bytes in a single line. Both must be read to their end before the
    // 552, or the rest would be taken for commands.
    QByteArray big;
    for (int i = 0; i < 250000; ++i)
        big += "line " + QByteArray::number(i) + " of a message far beyond the limit\r\n";
    EXPECT_EQ(Deliver(client, "b@dom.test", "Subject: big\r\n\r\n" + big),
              "552 Message size exceeds fixed maximum message size");
    EXPECT_EQ(Deliver(client, "b@dom.test", QByteArray(11 << 20, 'x') + "\r\n"),
              "552 Message size exceeds fixed maximum message size");
    EXPECT_TRUE(received.empty());

    // The same connection is used once more, which shows that a rejected message leaves nothing
    // behind that would count against the next one.
    EXPECT_EQ(Deliver(client, "b@dom.test", "Subject: small\r\n\r\nfits\r\n"), "250 Queued mail for delivery");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Body, QStringLiteral("fits"));
}

TEST_F(DropbayTest, BinaryGarbageIsAnsweredAndTheSessionGoesOn)
{
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    QRandomGenerator random(99);
    QByteArray garbage;
    int lines = 0;
    for (int i = 0; i < 20000; ++i) {
        const char c = char(random.bounded(256));
        // Random CR and LF bytes are replaced, so the only line ends are those added on purpose.
        // 20000 bytes in lines of 400 make 50 lines, and exactly 50 replies are due.
        garbage.append(c == '\r' || c == '\n' ? 'x' : c);
        if (i % 400 == 399) {
            garbage.append("\r\n");
            ++lines;
        }
    }
    client.Send(garbage);
    for (int i = 0; i < lines; ++i) {
        const auto reply = client.ReadLine();
        ASSERT_TRUE(reply.has_value()) << "reply " << i;
        EXPECT_TRUE(*reply == "500 Unrecognized command" || *reply == "500 Line too long") << reply->toStdString();
    }
    // If the server had sent one reply too many, this would read it instead of the answer to NOOP.
    EXPECT_EQ(Say(client, "NOOP"), "250 OK");
    EXPECT_TRUE(received.empty());
}

TEST_F(DropbayTest, AClientThatStopsMidDataLeavesNothingAndFreesItsSlot)
{
    // With a single slot the second client can be greeted only if the first one's slot really
    // became free.
    server.SetMaxConnections(1);
    ASSERT_TRUE(Start());
    {
        LoopClient quitter;
        Open(quitter);
        ASSERT_EQ(Say(quitter, "MAIL FROM:<a@x.test>"), "250 a@x.test.....Sender OK");
        ASSERT_TRUE(Say(quitter, "RCPT TO:<b@dom.test>").startsWith("250"));
        ASSERT_TRUE(Say(quitter, "DATA").startsWith("354"));
        quitter.Send("Subject: half\r\n\r\nfirst half of the bo");
        // Gives the server time to read the half message, so that the close finds the session in
        // the middle of the data.
        test::SpinFor(100);
        quitter.Close();
    }
    // The next client must not connect before the slot is free, so the test waits for the log line
    // of the closed session. Slots are numbered from 0.
    ASSERT_TRUE(test::SpinUntil([&] { return LoggedContaining(QStringLiteral("SMTP server socket 0 destroyed")); }));
    EXPECT_TRUE(received.empty());

    LoopClient next; // the only slot is free again
    Open(next);
    EXPECT_EQ(Deliver(next, "b@dom.test", "Subject: whole\r\n\r\nall of it\r\n"), "250 Queued mail for delivery");
    // One message, "whole", shows that nothing of the first client's half message was carried
    // over.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Subject, QStringLiteral("whole"));
}

TEST_F(DropbayTest, AWaitingClientIsDroppedWhenItsTimeIsUpWhileOthersAreServed)
{
    // Long enough for the busy client to finish its delivery before the idle one is dropped.
    server.SetSessionTimerInterval(1500);
    ASSERT_TRUE(Start());
    LoopClient idle;
    Open(idle);

    LoopClient busy;
    Open(busy);
    EXPECT_EQ(Deliver(busy, "b@dom.test", "Subject: meanwhile\r\n\r\nserved\r\n"), "250 Queued mail for delivery");

    const QByteArray timeUp = idle.ReadLine(10000).value_or("");
    // The server's own name stands in the middle of the line and differs between machines, so only
    // the start and the end are compared.
    EXPECT_TRUE(timeUp.startsWith("421 ") && timeUp.endsWith(" Connection too long. Closing transmission channel"))
        << timeUp.toStdString();
    EXPECT_TRUE(LoggedContaining(QStringLiteral("SMTP session of host 127.0.0.1 reached its time limit")));
    EXPECT_TRUE(idle.WaitForClose());
    ASSERT_EQ(received.size(), 1u);
}

TEST_F(DropbayTest, ACompleteMessageSentWithTheCloseIsStillStored)
{
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    // The client closes without reading a single reply. The server must work through what has
    // already arrived before it acts on the close.
    client.Send("HELO me\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: s\r\n\r\nb\r\n.\r\n");
    client.Close();
    EXPECT_TRUE(test::SpinUntil([&] { return !received.empty(); }, 5000));
    // Waiting for the end of the session makes the count final: a message stored twice would show
    // here.
    ASSERT_TRUE(test::SpinUntil([&] { return LoggedContaining(QStringLiteral("SMTP server socket 0 destroyed")); }));
    EXPECT_EQ(received.size(), 1u);
}

// The host may run the event loop while it stores (a remote store does):
// other clients are served meanwhile, and the time limit waits for the reply.
TEST_F(DropbayTest, AHostThatWaitsInANestedLoop)
{
    // The handler below stays for 700, more than three times this limit, so the limit passes while
    // the host is still storing.
    server.SetSessionTimerInterval(200);
    ASSERT_TRUE(Start());
    LoopClient other;
    bool otherGreeted = false;
    // This handler runs after the recording one, so the message is already in received when the
    // wait begins. It connects a second client from inside the handler, which works only if the
    // server goes on serving in the nested loop.
    QObject::connect(&server, &Dropbay::MessageReceived, &server,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QString&, const QString&, const QString&, bool&) {
                         other.Connect(port);
                         otherGreeted = other.ReadLine().value_or("").startsWith("220 ");
                         test::SpinFor(700); // several ticks of the connection timer
                     });
    LoopClient client;
    Open(client);
    SendWholeMessage(client, "slow");
    // The reply to the message must come first and the time limit's line second. In the other
    // order the client would take a stored message as lost and send it again.
    EXPECT_EQ(client.ReadLine(), "250 Queued mail for delivery");
    EXPECT_TRUE(client.ReadLine().value_or("").endsWith(" Connection too long. Closing transmission channel"));
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_TRUE(otherGreeted) << "another client must be served while the host stores";
    EXPECT_EQ(received.size(), 1u);
}

// A host that stores in another thread answers after its handler has
// returned. The "250" waits for that answer, and so does what the client
// sent behind the message; other clients are served meanwhile, and an
// answer for a client that has gone reaches no one.
TEST_F(DropbayTest, AHostThatAnswersLaterHoldsTheReplyAndWhatFollows)
{
    ASSERT_TRUE(Start());
    // One answer function for each message, in order of arrival. Calling one with true or false
    // takes the place of SafeStored.
    std::vector<std::function<void(bool)>> answers;
    QObject::connect(&server, &Dropbay::MessageReceived, &server,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QString&, const QString&, const QString&,
                         bool& SafeStored) {
                         SafeStored = false; // not the answer: the deferred one is
                         answers.push_back(server.DeferStored());
                     });
    // Without a message being handed over, the returned function is empty and so tests as false.
    EXPECT_FALSE(server.DeferStored()) << "outside a handler there is nothing to defer";
    LoopClient client;
    Open(client);
    // Everything is sent at once, so the first NOOP and the whole second message already wait at
    // the server while the host still owes its first answer.
    client.Send("MAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: one\r\n\r\nb\r\n.\r\n"
                "NOOP\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: two\r\n\r\nb\r\n.\r\n"
                "NOOP\r\n");
    EXPECT_EQ(client.ReadLine(), "250 a@x.test.....Sender OK");
    EXPECT_EQ(client.ReadLine(), "250 b@dom.test ");
    EXPECT_TRUE(client.ReadLine().value_or("").startsWith("354"));
    EXPECT_EQ(client.ReadLine(300), std::nullopt) << "nothing before the host's answer";

    LoopClient other;
    Open(other); // served while the first waits
    EXPECT_EQ(Say(other, "NOOP"), "250 OK");

    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    // Frees the session, which then answers the first NOOP and goes on up to the end of the second
    // message, where it waits again.
    answers[0](true);
    EXPECT_EQ(client.ReadLine(), "250 Queued mail for delivery");
    EXPECT_EQ(client.ReadLine(), "250 OK");
    EXPECT_EQ(client.ReadLine(), "250 a@x.test.....Sender OK");
    EXPECT_EQ(client.ReadLine(), "250 b@dom.test ");
    EXPECT_TRUE(client.ReadLine().value_or("").startsWith("354"));
    EXPECT_EQ(client.ReadLine(300), std::nullopt);
    // The second handler could run only after the first answer, so the count was 1 before and is 2
    // now.
    ASSERT_EQ(answers.size(), 2u);
    // A deferred no gives the same 451 as a direct one, and the commands behind it are answered
    // all the same.
    answers[1](false);
    EXPECT_EQ(client.ReadLine(), "451 Requested action aborted: local error in processing");
    EXPECT_EQ(client.ReadLine(), "250 OK");
    EXPECT_TRUE(Logged(6, kClassPart, QStringLiteral("New message recieved from 'a@x.test' via host: 127.0.0.1")));

    // The client leaves before its answer.
    client.Send("MAIL FROM:<c@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: three\r\n\r\nb\r\n.\r\n");
    // The host must have the message before the client leaves; otherwise there would be no open
    // answer to test.
    ASSERT_TRUE(test::SpinUntil([&] { return answers.size() == 3; }));
    client.Close();
    ASSERT_TRUE(test::SpinUntil([&] { return LoggedContaining(QStringLiteral("SMTP server socket 0 destroyed")); }));
    // The session is gone, so this answer must do nothing. The short wait gives a misdirected
    // reply time to arrive at the other client, whose next line must be the answer to its own
    // NOOP.
    answers[2](true);
    test::SpinFor(50);
    EXPECT_EQ(received.size(), 3u);
    EXPECT_EQ(Say(other, "NOOP"), "250 OK");
}

// A host that stores in another thread may send the "250" from there, as
// soon as the message is stored, when nothing else of the session's is on
// its way: the client has it before the session's own answer comes, and the
// session sends it once, whether it went from the other thread or not. A
// client that sent more behind its message is answered by the session
// only: the session must be woken to answer what waits.
TEST_F(DropbayTest, AReplySentFromTheStoresThreadGoesOnceAndInOrder)
{
    ASSERT_TRUE(Start());
    std::vector<StoreAnswer> answers;
    // Starts as true, so the check for false below also shows that the handler ran.
    bool sentInHandler = true;
    QObject::connect(&server, &Dropbay::MessageReceived, &server,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QString&, const QString&, const QString&,
                         bool&) {
                         answers.push_back(server.DeferStored());
                         // The replies to what came before have not gone out yet.
                         sentInHandler = answers.back().ReplyStored && answers.back().ReplyStored();
                     });
    // The join makes the test's thread wait, so ReplyStored has to do its work without that
    // thread's event loop. An answer without a ReplyStored function counts as not sent.
    auto replyFromAnotherThread = [](const StoreAnswer& answer) {
        bool sent = false;
        if (answer.ReplyStored)
            std::thread([&] { sent = answer.ReplyStored(); }).join();
        return sent;
    };
    LoopClient client;
    Open(client);
    SendWholeMessage(client, "one");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(sentInHandler) << "the reply would have gone before the 354";
    // Nothing else waits in this session, so the reply may go out directly from the other thread.
    ASSERT_TRUE(replyFromAnotherThread(answers[0]));
    EXPECT_EQ(client.ReadLine(), "250 Queued mail for delivery") << "sent without the session's answer";
    EXPECT_FALSE(replyFromAnotherThread(answers[0])) << "once";
    // The client already has its 250, but the session does not yet know the outcome, so it must
    // not go on to the next command.
    client.Send("NOOP\r\n");
    EXPECT_EQ(client.ReadLine(300), std::nullopt) << "what follows waits for the session's answer";
    // Still needed after the direct reply: it wakes the session, which must notice that the 250
    // has gone and answer only the NOOP.
    answers[0](true);
    EXPECT_EQ(client.ReadLine(), "250 OK") << "the 250 is not sent twice";

    // Sent with more behind it, or asked before the session's replies went
    // out: the session's answer sends it.
    client.Send("MAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: two\r\n\r\nb\r\n.\r\nNOOP\r\n");
    EXPECT_EQ(client.ReadLine(), "250 a@x.test.....Sender OK");
    EXPECT_EQ(client.ReadLine(), "250 b@dom.test ");
    EXPECT_TRUE(client.ReadLine().value_or("").startsWith("354"));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(replyFromAnotherThread(answers[1])) << "a NOOP waits unread";
    EXPECT_EQ(client.ReadLine(300), std::nullopt);
    answers[1](true);
    EXPECT_EQ(client.ReadLine(), "250 Queued mail for delivery");
    EXPECT_EQ(client.ReadLine(), "250 OK");
    // ... or when more came while the host stored it.
    SendWholeMessage(client, "three");
    ASSERT_EQ(answers.size(), 3u);
    client.Send("NOOP\r\n");
    // The NOOP must have reached the server before ReplyStored is asked. Otherwise the reply could
    // go out directly and the check would fail by chance.
    ASSERT_TRUE(client.WaitUntilServerRead());
    EXPECT_FALSE(replyFromAnotherThread(answers[2])) << "a NOOP came meanwhile";
    answers[2](true);
    EXPECT_EQ(client.ReadLine(), "250 Queued mail for delivery");
    EXPECT_EQ(client.ReadLine(), "250 OK");

    // A client gone before its message is stored hears nothing more, and
    // no other connection does.
    client.Send("MAIL FROM:<c@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nSubject: four\r\n\r\nb\r\n.\r\n");
    ASSERT_TRUE(test::SpinUntil([&] { return answers.size() == 4; }));
    client.Close();
    ASSERT_TRUE(test::SpinUntil([&] { return LoggedContaining(QStringLiteral("SMTP server socket 0 destroyed")); }));
    LoopClient other;
    Open(other); // may get the gone client's descriptor
    // The session's old descriptor number may now belong to the other client, so a direct write
    // would reach the wrong one. The call must refuse, and the NOOP below shows that nothing
    // arrived there.
    EXPECT_FALSE(replyFromAnotherThread(answers[3]));
    answers[3](true);
    EXPECT_EQ(Say(other, "NOOP"), "250 OK");
}

// The time limit reached while the host has not answered yet closes the
// session after the answer's reply, not before it.
TEST_F(DropbayTest, ATimeLimitReachedWhileTheHostAnswersLaterComesAfterTheReply)
{
    server.SetSessionTimerInterval(200);
    ASSERT_TRUE(Start());
    std::function<void(bool)> answer;
    QObject::connect(&server, &Dropbay::MessageReceived, &server,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QString&, const QString&, const QString&,
                         bool&) { answer = server.DeferStored(); });
    LoopClient client;
    Open(client);
    SendWholeMessage(client, "slow");
    // The wait goes well past the limit of 200 with the answer still open, so the session has to
    // remember that its time is up.
    test::SpinFor(700); // several ticks of the connection timer
    // Calling an empty std::function throws, so the test stops here if the handler never ran.
    ASSERT_TRUE(answer);
    answer(true);
    EXPECT_EQ(client.ReadLine(), "250 Queued mail for delivery");
    EXPECT_TRUE(client.ReadLine().value_or("").endsWith(" Connection too long. Closing transmission channel"));
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(DropbayTest, AHostThatStopsTheServerWhileAnswering)
{
    ASSERT_TRUE(Start());
    QObject::connect(&server, &Dropbay::MessageReceived, &server,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QString&, const QString&, const QString&, bool&) {
                         // The session is still in the middle of handing over its message when the
                         // server stops. It must survive until the handler returns, even though
                         // the short wait lets pending events run in between.
                         server.StopListening();
                         test::SpinFor(50);
                     });
    LoopClient client;
    Open(client);
    client.Send("MAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nb\r\n.\r\nNOOP\r\n");
    // The client may only see the connection close. Whether a reply still reaches it is not
    // checked.
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_EQ(received.size(), 1u);
    EXPECT_FALSE(server.IsListening());
    test::SpinFor(50); // the released session goes away
    // The same port is used again, so this succeeds only if the stop inside the handler really
    // released it.
    ASSERT_TRUE(server.StartListening(port));
    LoopClient again;
    Open(again);
}

TEST_F(DropbayTest, PortsAcrossTheWholeRangeAndBadPortsAreReported)
{
    // A port above 32767 does not fit a signed 16-bit number, so this start fails if the port is
    // ever stored in one.
    port = test::FreePort(32768);
    if (port == 0)
        GTEST_SKIP() << "no port above the kernel's ephemeral range is free here";
    ASSERT_GT(port, 32767);
    EXPECT_TRUE(server.StartListening(port));
    EXPECT_TRUE(server.IsListening());
    server.StopListening();

    // The values lie just outside the valid range of 1 to 65535. Cut to 16 bits, 65536 would
    // become 0 and -1 would become 65535, so the check must come before any such conversion.
    for (qint32 bad : {0, -1, 65536}) {
        logs.clear();
        EXPECT_FALSE(server.StartListening(bad)) << bad;
        // One line for each failure: the error must not be reported a second time on its way up.
        ASSERT_EQ(logs.size(), 1u) << bad;
        EXPECT_EQ(logs[0].type, 3);
        EXPECT_EQ(logs[0].source, kClassPart);
        EXPECT_TRUE(logs[0].message.startsWith(QStringLiteral("SMS_Dropbay: 6. "))) << logs[0].message.toStdString();
        EXPECT_FALSE(server.IsListening());
    }
}

TEST_F(DropbayTest, StartFailuresAreReported)
{
    QTcpServer holder;
    const quint16 taken = test::FreePort();
    // Holds the port for the rest of the test, so the server's own attempt to listen on it must
    // fail.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, taken));
    EXPECT_FALSE(server.StartListening(taken));
    EXPECT_TRUE(Logged(3, kPoolPart, QStringLiteral("Cannot start SMTP server. Port number %1 is currently in use").arg(taken)));

    // Without a single slot the server could serve no one, so the start itself must fail, with one
    // error line and nothing left listening.
    server.SetMaxConnections(0);
    logs.clear();
    EXPECT_FALSE(server.StartListening(test::FreePort()));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].type, 3);
    EXPECT_TRUE(logs[0].message.startsWith(QStringLiteral("ServerHandler: 9. "))) << logs[0].message.toStdString();
    EXPECT_FALSE(server.IsListening());

    logs.clear();
    // The call still returns true, since the server is stopped as asked; the log line is the only
    // sign that there was nothing to stop.
    EXPECT_TRUE(server.StopListening());
    ASSERT_EQ(logs.size(), 1u) << "stopping a server that does not listen is reported";
    EXPECT_EQ(logs[0].type, 3);
}

TEST_F(DropbayTest, LoggingModesFilterThePoolsLines)
{
    struct Mode {
        qint16 mode;
        bool newMessage; // the type-6 "New message" line
        bool traces;     // type-7 session lines
        bool refusals;   // type-4 lines
    };
    // Mode 0 leaves the refusals, mode 1 adds new messages, mode 2 adds the session traces, and
    // mode 3 drops all three kinds.
    const Mode modes[] = {{0, false, false, true}, {1, true, false, true}, {2, true, true, true},
                          {3, false, false, false}};
    server.SetAuthDomain(true);
    for (const Mode& m : modes) {
        logs.clear();
        server.SetLoggingMode(m.mode);
        ASSERT_TRUE(Start());
        LoopClient client;
        Open(client);
        EXPECT_TRUE(Say(client, "MAIL FROM:<a@x.test>").startsWith("250"));
        EXPECT_TRUE(Say(client, "RCPT TO:<b@far.test>").startsWith("550"));
        // A transaction is open after the refused recipient, and Deliver starts with a MAIL
        // command of its own, so the session is reset first.
        EXPECT_EQ(Say(client, "RSET"), "250 Resetting");
        EXPECT_EQ(Deliver(client, "b@dom.test", "Subject: m\r\n\r\nb\r\n"), "250 Queued mail for delivery");
        // The checks look for each kind of line separately, because other lines of the same type,
        // such as the one about listening, are not what the table describes.
        const bool hasNew = std::any_of(logs.begin(), logs.end(), [](const LogLine& l) {
            return l.type == 6 && l.message.startsWith(QStringLiteral("New message recieved from 'a@x.test'"));
        });
        const bool hasTrace = std::any_of(logs.begin(), logs.end(), [](const LogLine& l) { return l.type == 7; });
        const bool hasRefusal = std::any_of(logs.begin(), logs.end(), [](const LogLine& l) { return l.type == 4; });
        EXPECT_EQ(hasNew, m.newMessage) << "mode " << m.mode;
        EXPECT_EQ(hasTrace, m.traces) << "mode " << m.mode;
        EXPECT_EQ(hasRefusal, m.refusals) << "mode " << m.mode;
        // The next round starts the server again, so this one must end here.
        server.StopListening();
    }
}

TEST_F(DropbayTest, ALoggingModeSetWhileListeningCountsForTheNextLine)
{
    // Sessions skip lines the filter would drop; the filter they ask must
    // be the server's current one, not the one of the start.
    const auto traced = [this](const char* command) {
        // A trace line's message is the command as the client sent it, so each check below uses a
        // different command to keep earlier lines from matching.
        return std::any_of(logs.begin(), logs.end(),
                           [command](const LogLine& l) { return l.type == 7 && l.message == QLatin1String(command); });
    };
    server.SetLoggingMode(0);
    ASSERT_TRUE(Start());
    LoopClient client;
    Open(client);
    EXPECT_EQ(Say(client, "NOOP"), "250 OK");
    EXPECT_FALSE(traced("NOOP"));
    // The connection stays open across the changes, so the same session has to follow the new
    // mode, first to more lines and then back to fewer.
    server.SetLoggingMode(2);
    EXPECT_EQ(Say(client, "RSET"), "250 Resetting");
    EXPECT_TRUE(traced("RSET"));
    server.SetLoggingMode(1);
    EXPECT_TRUE(Say(client, "HELO x").startsWith("250 "));
    EXPECT_FALSE(traced("HELO x"));
}

TEST_F(DropbayTest, SettingsTakeEffectAtTheNextStart)
{
    ASSERT_TRUE(Start());
    server.SetMyDomain(QStringLiteral("new.test"));
    // This client connects after the change and still sees the old domain, so the value is fixed
    // at the start of the server, not at the start of a session.
    LoopClient before;
    Open(before);
    EXPECT_TRUE(Say(before, "HELO x").contains(".dom.test Hello"));
    server.StopListening();
    ASSERT_TRUE(server.StartListening(port));
    LoopClient after;
    Open(after);
    EXPECT_TRUE(Say(after, "HELO x").contains(".new.test Hello"));
}

} // namespace
} // namespace tessel
