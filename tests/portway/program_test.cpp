// tessel-portway as a program, on SQLite and PostgreSQL, with real clients:
// python's smtplib hands it mail, poplib collects mail drops through it.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "loopclient.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "portway/outboundmail.h"
#include "portway/portwaysettings.h"
#include "portway/upstream.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tessel::test {
namespace {

// The TCP ports process PID listens on now: its sockets' inodes among the
// listening entries of its network namespace. Empty once it has ended.
QSet<quint16> ListeningPorts(qint64 pid)
{
    // The inode numbers stay text, as both the links and the kernel's tables write them in
    // decimal, so the two can be compared as bytes.
    QSet<QByteArray> sockets;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    // The links point to names such as "socket:[48213]", which exist nowhere in the file system.
    // QDir counts them as broken links and lists those only with QDir::System.
    for (const QString& fd : QDir(fdFolder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        // readlink writes no terminating zero and gives -1 when the descriptor was closed since
        // the listing. The length is therefore taken from its result, and a failure gives an empty
        // link that matches nothing below.
        const ssize_t size = ::readlink(QFile::encodeName(fdFolder + u'/' + fd).constData(), target, sizeof target - 1);
        const QByteArray link(target, size > 0 ? size : 0);
        // "socket:[48213]" has 14 characters: from position 8, 14 - 9 = 5 characters are taken,
        // which leaves "48213".
        if (link.startsWith("socket:["))
            sockets.insert(link.mid(8, link.size() - 9));
    }
    QSet<quint16> ports;
    // A server listening on the IPv6 wildcard address, even when it takes IPv4 clients too, is
    // listed under tcp6 alone, so both tables are read.
    for (const char* table : {"tcp", "tcp6"}) {
        // The table covers the process's whole network namespace, other programs' sockets
        // included. That is why the inodes were gathered first.
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        // The process may have ended since its descriptors were read; its table is then gone and
        // adds no port.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            // sl local_address rem_address st ... inode; a listening socket's st is 0A.
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // A local address such as "0100007F:0019" ends in the port in hexadecimal: 0019 is
            // port 25. The size check comes first, because a short or empty line has no tenth
            // field to look at.
            if (fields.size() > 9 && fields[3] == "0A" && sockets.contains(fields[9]))
                ports.insert(quint16(fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(nullptr, 16)));
        }
    }
    return ports;
}

// For failure messages: a QSet has no fixed order, so neither do the texts.
QStringList Texts(const QSet<quint16>& ports)
{
    QStringList texts;
    for (const quint16 port : ports)
        texts << QString::number(port);
    return texts;
}

// Each test gets a database and two ports of its own. SetUp writes the settings but does not start
// the program, so that a test can change settings or queue mail first and then call Launch. The
// tests look at the program from outside: through its ports, its log, its exit code and the rows
// it leaves in GWQueue.
class PortwayProgramTest : public DatabaseTest {
protected:
    // The test's own way into the database, beside the program's: it adds users and queued mail.
    std::unique_ptr<DataHandler> data;
    QProcess program;
    quint16 smtpPort = 0;
    quint16 pop3Port = 0;

    // The settings are written before any test starts the program, since the program must find its
    // ports when it opens its servers.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A fatal failure in the base's SetUp returns from that function alone, so it has to be
        // asked for here before its database is used.
        if (HasFatalFailure())
            return;
        data = makeHandler();
        smtpPort = FreePort();
        // Nothing holds the first port once FreePort has returned, so a second call may give the
        // same number again. The loop goes on until the two servers have different ports.
        do {
            pop3Port = FreePort();
        } while (pop3Port == smtpPort);
        Setting(QStringLiteral("SMTPSvrPort"), QString::number(smtpPort));
        Setting(QStringLiteral("POP3SvrPort"), QString::number(pop3Port));
        Setting(QStringLiteral("DomainName"), QStringLiteral("tessel.domain"));
        // Fixed here so that these tests do not depend on the default; PortwayClientsTest removes
        // the value again to run on the default.
        Setting(QStringLiteral("ForceP3MsgDelete"), QStringLiteral("0"));
        // MailIsRefusedWhileTheServerIsAwayAndTakenOnceItIsBack counts log lines and allows for
        // those this mode adds; a change here changes its count.
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Logging"),
                                         QStringLiteral("LogMode"), RegValueType::String, QStringLiteral("2")),
                  0);
        program.setProgram(binDir() + QStringLiteral("/tessel-portway"));
        // The tests signal the process that QProcess started, and read its state and exit code, so
        // the program itself has to stay that process.
        program.setArguments({QStringLiteral("--foreground")});
    }

    // Ends a program the test left running, either on purpose or because an assertion returned
    // early. It is ended before the base takes the database away, so that it does not work on a
    // database that is going.
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            // The program gets ten seconds to end by itself after SIGTERM, then it is killed, so
            // that a hanging one does not outlive its test.
            if (!program.waitForFinished(10000))
                program.kill();
        }
        // The handler uses the fixture's database and so goes before the base's TearDown.
        data.reset();
        DatabaseTest::TearDown();
    }

    // Stores the value as a string, numbers too. A failed write is recorded as a failure, but the
    // assertion leaves this helper only: the calling test runs on unless it checks.
    void Setting(const QString& name, const QString& value)
    {
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, PortwaySettings::Key(), name, RegValueType::String, value),
                  0);
    }

    // Starts the program and waits until both servers take connections.
    void Launch()
    {
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        // The wait also ends when the program does, so a failed start is reported at once and not
        // after 20 seconds.
        const bool up = SpinUntil(
            [&] {
                if (program.state() == QProcess::NotRunning)
                    return true;
                const QString log = LogText();
                // Looks at the whole log, so a line left by an earlier run would satisfy it at
                // once. A test that launches more than once removes the log before each start.
                return log.contains(QStringLiteral("Mail gateway started"));
            },
            20000);
        // The wait succeeds for a program that has ended too, so the state is checked again here
        // to tell a start from an exit.
        ASSERT_TRUE(up && program.state() == QProcess::Running)
            << "tessel-portway did not start: " << program.readAllStandardError().toStdString();
    }

    // Sends SIGTERM and waits for the end; the exit code.
    int Terminate()
    {
        program.terminate();
        // Records a failure after 15 seconds but does not return: the exit code is still worked
        // out below, and TearDown ends a program that is still running.
        EXPECT_TRUE(SpinUntil([&] { return program.state() == QProcess::NotRunning; }, 15000));
        // An end by a signal gives -1, so that a crash during the shutdown cannot pass for exit
        // code 0.
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // Reads the file anew on each call, so that a waiting caller sees lines as they are added. A
    // log that does not exist yet reads as empty text, which lets callers poll before the program
    // has made it.
    static QString LogText()
    {
        QFile file(home::logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Runs the python client with the request as a single JSON argument and returns what it
    // prints. A mail refused by the server is a normal result, found in "ok" and "code"; the
    // script must exit with 0 for that as well.
    QJsonObject SendMail(const QJsonObject& request)
    {
        const ProcessResult run = RunProcess(
            pythonProgram(), {sourceDir() + QStringLiteral("/tests/portway/smtppeer.py"),
                                        QString::number(smtpPort),
                                        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))});
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        // Output that is no JSON object gives an empty object, in which "ok" reads as false and
        // "code" as 0. A broken run therefore never looks like a stored mail or a 451.
        return QJsonDocument::fromJson(run.out).object();
    }

    // The stored hash covers the password, the user's id and the salt together. The id is
    // therefore made first, and the same one is written to the row and hashed; with two different
    // ids the logon would fail.
    void AddUser(const QString& logon, const QString& password, const QString& email)
    {
        const QString userId = modUtils::CreateGUIDString();
        ASSERT_TRUE(data->WriteUser(QString(), userId, logon, logon, QString(), QString(), email, QString(), QString(),
                                    logon,
                                    modCryptoFunctions::HashString(password + userId + cryptosettings::PasswordSalt()),
                                    QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                    QStringLiteral("0")));
    }

    // Queues one outbound mail and returns its key. The key is the highest in the table, which is
    // the new row's only while nobody else adds rows, so the tests queue their mail before they
    // launch the program.
    int AddMailFor(const QString& to, const QString& subject, const QString& body)
    {
        EXPECT_TRUE(QueueOutboundMail(*data, to, subject, body));
        return scalar(QStringLiteral("SELECT MAX(GWQID) FROM GWQueue")).toInt();
    }

    // Counts received mail only; the items from AddMailFor have direction 'O' and do not disturb
    // it.
    qint64 Inbound() { return scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")).toLongLong(); }
};

// A basic request for SendMail. Tests add keys to it for special cases: "envelope_from" for
// another reverse path, "clients" for several senders at once.
QJsonObject MailRequest(const QString& subject, const QString& body)
{
    return QJsonObject{{"from", "sam@example.org"},
                       {"from_name", "Sam Sender"},
                       {"to", QJsonArray{"ann@tessel.domain", "0215551234@tessel.domain"}},
                       {"subject", subject},
                       {"body", body}};
}

TEST_P(PortwayProgramTest, SmtpMailBecomesAnInboundGatewayItem)
{
    Launch();
    // The umlauts and the euro sign exist in Windows-1252 but the check mark does not, so this
    // body cannot be kept in that character set. The Content column is expected to say "Unicode".
    const QString body = QStringLiteral("Grüße aus Zürich, € 5 ✓\nsecond line");
    const QJsonObject result = SendMail(MailRequest(QStringLiteral("Meeting at five"), body));
    EXPECT_TRUE(result[QStringLiteral("ok")].toBool()) << QJsonDocument(result).toJson().toStdString();

    // No wait is needed: the client has its answer only after the item was committed.
    ASSERT_EQ(Inbound(), 1);
    QSqlQuery row(direct());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT FromAddress, FromName, ToAddress, Subject, Body, Content, MessageID, "
                                        "Source, Status FROM GWQueue WHERE Direction = 'I'")) &&
                row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("sam@example.org"));
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("Sam Sender"));
    // Both recipients share one item, joined by a semicolon in the order they were given.
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("ann@tessel.domain;0215551234@tessel.domain"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("Meeting at five"));
    QString stored = row.value(4).toString();
    // Mail travels with CRLF line ends, and a last line end may be added on the way. Neither
    // belongs to the text that was sent, so both are evened out before the comparison.
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(stored.trimmed(), body);
    EXPECT_EQ(row.value(5).toString(), QStringLiteral("Unicode"));
    EXPECT_FALSE(row.value(6).toString().isEmpty());
    // The source is the address the client connected from, here the loopback address.
    EXPECT_EQ(row.value(7).toString(), QStringLiteral("127.0.0.1"));
    // Status 0 marks an item no session holds; SigtermStopsCleanlyAndReleasesHeldItems shows an
    // item going from 5 back to 0.
    EXPECT_EQ(row.value(8).toInt(), 0);
}

// A message with the null reverse path is a non-delivery report: taken and
// dropped by default, stored like other mail when DiscardNonDelivery is "1".
TEST_P(PortwayProgramTest, NonDeliveryReportsAreDroppedUnlessRouted)
{
    QJsonObject report = MailRequest(QStringLiteral("Undeliverable: Hello"), QStringLiteral("Delivery failed"));
    // Sets the envelope's sender alone to empty; the "from" of the request stays as MailRequest
    // made it.
    report[QStringLiteral("envelope_from")] = QString();
    for (const bool route : {false, true}) {
        SCOPED_TRACE(route ? "routed" : "discarded");
        exec(QStringLiteral("DELETE FROM GWQueue"));
        Setting(QStringLiteral("DiscardNonDelivery"), route ? QStringLiteral("1") : QStringLiteral("0"));
        // The second round would otherwise find the first round's lines: Launch would return
        // before the program is up, and the check for "was discarded" would see the earlier
        // report.
        QFile::remove(home::logPath());
        Launch();
        EXPECT_TRUE(SendMail(report)[QStringLiteral("ok")].toBool());
        EXPECT_EQ(Inbound(), route ? 1 : 0);
        EXPECT_EQ(LogText().contains(QStringLiteral("(\"Undeliverable: Hello\") was discarded")), !route)
            << LogText().toStdString();
        // Mail with a sender is stored either way.
        EXPECT_TRUE(SendMail(MailRequest(QStringLiteral("Hi"), QStringLiteral("B")))[QStringLiteral("ok")].toBool());
        // Counts on from the report: routed, it is the first item and this mail the second;
        // discarded, this mail is the only one.
        EXPECT_EQ(Inbound(), route ? 2 : 1);
        // The process has to end before the next round can start it again with the other setting.
        EXPECT_EQ(Terminate(), 0);
    }
}

TEST_P(PortwayProgramTest, ClientsSendingAtOnceAreAllStored)
{
    // Twice the number of clients below, so that the limit on connections turns none of them away.
    Setting(QStringLiteral("MaxSMTPCons"), QStringLiteral("32"));
    Launch();
    QJsonObject request = MailRequest(QStringLiteral("Crowd"), QStringLiteral("one of many"));
    request[QStringLiteral("clients")] = 16;
    const QJsonObject result = SendMail(request);
    EXPECT_TRUE(result[QStringLiteral("ok")].toBool()) << QJsonDocument(result).toJson().toStdString();
    // The 16 mails have the same sender, recipients and subject, so this also shows that none was
    // taken for a repeat of another.
    EXPECT_EQ(Inbound(), 16);
}

TEST_P(PortwayProgramTest, AMessageThatCannotBeStoredIsRefused)
{
    Launch();
    // The table is moved while the program runs, so the program starts normally and fails only
    // when it writes the item.
    exec(QStringLiteral("ALTER TABLE GWQueue RENAME TO GWQueueAway"));
    const QJsonObject result = SendMail(MailRequest(QStringLiteral("Lost?"), QStringLiteral("not stored")));
    // The table is put back before the first check, as Inbound reads it and the second mail below
    // needs it.
    exec(QStringLiteral("ALTER TABLE GWQueueAway RENAME TO GWQueue"));
    EXPECT_FALSE(result[QStringLiteral("ok")].toBool());
    // A passing failure: the client is told to try again later.
    EXPECT_EQ(result[QStringLiteral("code")].toInt(), 451) << QJsonDocument(result).toJson().toStdString();
    EXPECT_EQ(Inbound(), 0);
    // The cause is in the log at the default logging level.
    const QString refusal = LogText().section(QStringLiteral("was not stored and was refused"), 1);
    // The text after the phrase is cut at the first line end, so the cause must stand on the same
    // log line as the refusal. The case is ignored because PostgreSQL folds an unquoted GWQueue to
    // "gwqueue" in its messages.
    EXPECT_TRUE(refusal.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("GWQueue"), Qt::CaseInsensitive))
        << LogText().toStdString();

    // Once the store is back, mail is taken again.
    EXPECT_TRUE(SendMail(MailRequest(QStringLiteral("Again"), QStringLiteral("stored")))[QStringLiteral("ok")].toBool());
    EXPECT_EQ(Inbound(), 1);
}

TEST_P(PortwayProgramTest, MailDropsAreServedOverPop3)
{
    AddUser(QStringLiteral("ann"), QStringLiteral("secret"), QStringLiteral("ann@tessel.domain"));
    const int id = AddMailFor(QStringLiteral("ann@tessel.domain"), QStringLiteral("SMS from 021555"),
                              QStringLiteral("See you at 5"));
    Launch();
    // The script logs on as ann, then runs the listed commands in turn. The closing "quit"
    // matters: POP3 removes a message marked by DELE only when the session ends with QUIT.
    const ProcessResult run = RunProcess(
        pythonProgram(),
        {sourceDir() + QStringLiteral("/tests/drawbox/pop3/pop3peer.py"), QString::number(pop3Port),
         QStringLiteral("ann"), QStringLiteral("secret"), QStringLiteral("[[\"parse\", 1], [\"dele\", 1], [\"quit\"]]")});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    const QJsonArray results = QJsonDocument::fromJson(run.out).array();
    // Three commands give four results: one comes before theirs, so the parsed message is at index
    // 1.
    ASSERT_EQ(results.size(), 4) << run.out.toStdString();
    const QJsonObject parsed = results[1].toObject();
    EXPECT_EQ(parsed[QStringLiteral("subject")].toString(), QStringLiteral("SMS from 021555"));
    EXPECT_EQ(parsed[QStringLiteral("body")].toString().trimmed(), QStringLiteral("See you at 5"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE GWQID = %1").arg(id)).toInt(), 0);
}

TEST_P(PortwayProgramTest, SigtermStopsCleanlyAndReleasesHeldItems)
{
    // The password is a word that should turn up nowhere else, as the log is searched for it at
    // the end.
    AddUser(QStringLiteral("ann"), QStringLiteral("topsecret"), QStringLiteral("ann@tessel.domain"));
    const int id = AddMailFor(QStringLiteral("ann@tessel.domain"), QStringLiteral("Held"), QStringLiteral("x"));
    Launch();
    LoopClient client;
    ASSERT_TRUE(client.Connect(pop3Port));
    ASSERT_TRUE(client.ReadLine().value_or("").startsWith("+OK "));
    // The commands go out together without waiting for replies, and the server must still answer
    // each in order. There is no QUIT, so the session stays open with its deletion pending.
    client.Send("USER ann\r\nPASS topsecret\r\nDELE 1\r\n");
    EXPECT_EQ(client.ReadLine(), "+OK Prove your worthiness.");
    EXPECT_EQ(client.ReadLine(), "+OK Well howdy pilgrim.");
    EXPECT_EQ(client.ReadLine(), "+OK");
    // The item is still in the table: DELE only marks it, and status 5 shows it is held by the
    // session.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Status FROM GWQueue WHERE GWQID = %1").arg(id)).toInt(), 5);

    // The session is cut off by the shutdown, not ended by QUIT, so its deletion must not be
    // carried out. The item has to be free for the next session, with status 0 and no SessionID.
    EXPECT_EQ(Terminate(), 0);
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Status FROM GWQueue WHERE GWQID = %1").arg(id)).toInt(), 0);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT SessionID FROM GWQueue WHERE GWQID = %1").arg(id)).isNull());
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Mail gateway stopped."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Opened session for POP3 user 'ann'")));
    EXPECT_FALSE(log.contains(QStringLiteral("topsecret"))) << "a password reached the log";
}

// Killed while the upstream server has a message and has not answered: the
// messages it took before are recorded as sent, so that only the one on the
// wire goes out again.
TEST_P(PortwayProgramTest, AKilledRelaySendsAgainOnlyTheMessageOnTheWire)
{
    UpstreamSmtp upstream;
    ASSERT_NO_FATAL_FAILURE(upstream.Start());
    // Points the program's relay at the test's upstream server; the server name and the port are
    // all that is taken over.
    const PortwaySettings relay = upstream.RelaySettings();
    Setting(QStringLiteral("OutboundService"), QStringLiteral("1"));
    Setting(QStringLiteral("SMTPSrv"), relay.SMTPSrv);
    Setting(QStringLiteral("SMTPClntPort"), QString::number(relay.SMTPClntPort));
    // The order of queueing matters: the two mails for ann and bob must be finished before the
    // held one, and cy's must still be waiting behind it.
    const QList<int> sent = {AddMailFor(QStringLiteral("ann@example.org"), QStringLiteral("1"), QStringLiteral("x")),
                             AddMailFor(QStringLiteral("bob@example.org"), QStringLiteral("2"), QStringLiteral("x"))};
    const int onTheWire = AddMailFor(QStringLiteral("hold@example.org"), QStringLiteral("3"), QStringLiteral("x"));
    const int untried = AddMailFor(QStringLiteral("cy@example.org"), QStringLiteral("4"), QStringLiteral("x"));
    Launch();
    // The file appears once the upstream server holds a message unanswered. Killing the program
    // earlier could catch it between two messages and prove nothing.
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(upstream.Received() + QStringLiteral(".held")); }, 20000))
        << LogText().toStdString();
    // SIGKILL leaves the program no chance to tidy up, so the rows read below are what it had
    // recorded by then.
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));

    // The upstream server finished two messages; the third reached it but was not answered and
    // does not count as taken.
    EXPECT_EQ(upstream.Messages().size(), 2);
    for (const int id : sent)
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE GWQID = %1").arg(id)).toInt(), 0)
            << "item " << id << ", taken upstream, is still queued to go out again";
    // The held mail must stay queued although the upstream server may have it: with no answer,
    // sending it twice is preferred to losing it.
    for (const int id : {onTheWire, untried})
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE GWQID = %1").arg(id)).toInt(), 1)
            << "item " << id;
}

TEST_P(PortwayProgramTest, AServerThatCannotListenEndsTheProgram)
{
    // The port is taken on all addresses before the program starts and stays taken until the test
    // ends.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, pop3Port));
    // Started directly, since Launch would report the expected exit as a failure.
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(SpinUntil([&] { return program.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Cannot start POP3 server. Port number %1 is currently in use").arg(pop3Port)))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Mail gateway not started.")));
    // The administrator learns which setting to change, and how.
    EXPECT_TRUE(errors.contains(QStringLiteral("tessel-setting set 'Services\\Portway' POP3SvrPort")))
        << errors.toStdString();
    // The SMTP server it had started is closed again.
    LoopClient client;
    EXPECT_FALSE(client.Connect(smtpPort, 500));
}

// The Manager's SMTP/POP3 Server switch decides at start whether the two
// servers listen; the program runs either way.
TEST_P(PortwayProgramTest, TheServersSwitchDecidesWhetherTheServersListen)
{
    // Of the three values tried only "1" turns the servers on; "2" shows that being other than "0"
    // is not enough.
    for (const auto& [stored, on] : {std::pair{"0", false}, {"2", false}, {"1", true}}) {
        SCOPED_TRACE(stored);
        // Removes the previous round's start line and its note about the switch, as both are
        // looked for again.
        QFile::remove(home::logPath());
        Setting(QLatin1String(PortwaySettings::kServersSwitch), QString::fromLatin1(stored));
        Launch();
        LoopClient smtp;
        LoopClient pop3;
        // Half a second is allowed for the connection; Launch has already waited for the start, so
        // a server that is on is listening by now.
        EXPECT_EQ(smtp.Connect(smtpPort, 500), on);
        EXPECT_EQ(pop3.Connect(pop3Port, 500), on);
        EXPECT_EQ(LogText().contains(QStringLiteral("SMTP/POP3 Server connector is disabled")), !on) << LogText().toStdString();
        EXPECT_EQ(Terminate(), 0);
    }
}

TEST_P(PortwayProgramTest, AnUnparseableSettingsFileKeepsTheProgramFromStarting)
{
    {
        // The inner block closes the file, and so writes it out, before the program starts and
        // reads it.
        QFile hive(settings::hiveFilePath(settings::Hive::LocalMachine));
        // Truncating also drops the ports SetUp wrote, so a program that went on regardless would
        // open its default ports and not the two of this test.
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hive.write("half a hive, cut off by a full disk\n");
    }
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    // The program's own sockets, looked at until it ends: a port another
    // program holds (a mail server on 25) is none of its doing.
    QSet<quint16> listened;
    QDeadlineTimer deadline(20000);
    // Each pass waits a millisecond for the end and then looks at the ports, adding to what was
    // seen before. The state is asked as well because waitForFinished also gives false for a
    // process that has already ended.
    while (!program.waitForFinished(1) && program.state() != QProcess::NotRunning && !deadline.hasExpired())
        listened |= ListeningPorts(program.processId());
    // Tells the program's own end from the deadline, after which it would still be running.
    ASSERT_EQ(program.state(), QProcess::NotRunning);
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("cannot be parsed"))) << errors.toStdString();
    EXPECT_TRUE(LogText().contains(QStringLiteral("Mail gateway not started: its settings cannot be read.")));
    EXPECT_TRUE(listened.isEmpty()) << "it listened on port(s) " << Texts(listened).join(u' ').toStdString();
}

// A database that answers but holds other tables is named for what it is,
// not as one that cannot be reached.
TEST_P(PortwayProgramTest, ADatabaseWithoutTheSchemaIsNamedAsSuch)
{
    if (isSQLite())
        GTEST_SKIP() << "the Router makes a missing SQLite file with its schema";
    // The test's own connections are closed first: DROP SCHEMA needs exclusive locks on the tables
    // and would wait for another session's open transaction.
    data.reset();
    SqlDataAccess::CloseCachedConnections();
    exec(QStringLiteral("DROP SCHEMA public CASCADE"));
    exec(QStringLiteral("CREATE SCHEMA public"));
    // One foreign table makes this a database that holds something else; without it the database
    // would merely be empty.
    exec(QStringLiteral("CREATE TABLE Accounting (Entry INTEGER)"));
    // The program is expected to start and stay up even on the wrong database; the log tells what
    // is the matter.
    Launch();
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QLatin1String("holds other tables and not the TesselServer schema"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("cannot be reached"))) << log.toStdString();
}

// A gateway that started on database settings it never reached (a wrong
// port, a wrong file) takes the corrected settings on its next try, without
// a restart.
TEST_P(PortwayProgramTest, ACorrectedDatabaseSettingIsTakenWithoutARestart)
{
    const QString key = QStringLiteral("Software\\Quillon\\TesselServer\\Database");
    const QString name = isSQLite() ? QStringLiteral("ODBJETFile") : QStringLiteral("ODBSQLServer");
    const QString right = isSQLite() ? home::databasePath() : QUrl(postgresUri()).host() + QStringLiteral(":") +
                                                                   QString::number(QUrl(postgresUri()).port(5432));
    // A file that does not exist, or a port nobody listens on, so the attempt fails at once and
    // does not run into a long timeout.
    const QString wrong = isSQLite() ? home::databasePath() + QStringLiteral(".missing")
                                     : QStringLiteral("127.0.0.1:%1").arg(FreePort());
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, wrong), 0);
    Launch();
    EXPECT_TRUE(LogText().contains(QStringLiteral("The database cannot be reached"))) << LogText().toStdString();
    const QJsonObject refused = SendMail(MailRequest(QStringLiteral("while wrong"), QStringLiteral("x")));
    EXPECT_EQ(refused[QStringLiteral("code")].toInt(), 451) << LogText().toStdString();

    // Written while the program runs, which is not told of it. The next mail has to be taken on
    // the first try, so the program must look at the setting again by itself.
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, right), 0);
    const QJsonObject taken = SendMail(MailRequest(QStringLiteral("once corrected"), QStringLiteral("x")));
    EXPECT_TRUE(taken[QStringLiteral("ok")].toBool()) << LogText().toStdString();
}

// The database server refuses the gateway's sessions at its start, takes
// them later, ends them, and refuses them again: mail is refused with a
// passing failure while the store is away, never answered "250" unstored,
// and taken again once the store is back, without a restart.
TEST_P(PortwayProgramTest, MailIsRefusedWhileTheServerIsAwayAndTakenOnceItIsBack)
{
    if (isSQLite())
        GTEST_SKIP() << "only a database server refuses sessions";
    const QString database = scalar(QStringLiteral("SELECT current_database()")).toString();
    const QUrl adminUri(postgresUri());
    // This connection must be to another database than the test's own. The one under test is
    // closed to new sessions, and its open ones are ended except the fixture's, so an
    // administrator connected there would cut itself off.
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("outage_admin"));
    admin.setHostName(adminUri.host());
    admin.setPort(adminUri.port(5432));
    admin.setUserName(adminUri.userName());
    // The path of the URI starts with a slash, which is not part of the name: "/postgres" gives
    // "postgres".
    admin.setDatabaseName(adminUri.path().mid(1));
    ASSERT_TRUE(admin.open()) << admin.lastError().text().toStdString();
    // With false, new sessions are refused first and the open ones ended after that. The other way
    // round, the program could connect again between the two steps. With true, new sessions are
    // simply allowed again.
    const auto serverTakesSessions = [&](bool take) {
        QSqlQuery q(admin);
        ASSERT_TRUE(q.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS %2")
                               .arg(database, take ? QStringLiteral("true") : QStringLiteral("false"))))
            << q.lastError().text().toStdString();
        if (take)
            return;
        // The sessions open now end, as at a restart; the fixture's own stays.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                          "'%1' AND pid <> %2")
                               .arg(database)
                               .arg(scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt())));
    };
    // The code is checked too: 451 tells the client to try again later, where a 5xx code would
    // make it give the mail up.
    const auto refused = [](const QJsonObject& result) {
        return !result[QStringLiteral("ok")].toBool() && result[QStringLiteral("code")].toInt() == 451;
    };

    // The database is closed before the program starts, so the program has never had a session
    // when the first mail arrives.
    serverTakesSessions(false);
    Launch();
    EXPECT_TRUE(LogText().contains(QStringLiteral("The database cannot be reached"))) << LogText().toStdString();
    // What to do, and no error number the administrator cannot use.
    EXPECT_TRUE(LogText().contains(QStringLiteral("tessel-setting set Database "))) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(QString::number(error::GenericFailure))) << LogText().toStdString();
    EXPECT_TRUE(refused(SendMail(MailRequest(QStringLiteral("away at start"), QStringLiteral("x")))));
    serverTakesSessions(true);
    EXPECT_TRUE(SendMail(MailRequest(QStringLiteral("back"), QStringLiteral("x")))[QStringLiteral("ok")].toBool())
        << LogText().toStdString();
    // This time the program loses a session it has already used, a different case from never
    // having had one.
    serverTakesSessions(false);
    EXPECT_TRUE(refused(SendMail(MailRequest(QStringLiteral("away again"), QStringLiteral("x")))));
    serverTakesSessions(true);
    EXPECT_TRUE(SendMail(MailRequest(QStringLiteral("back again"), QStringLiteral("x")))[QStringLiteral("ok")].toBool())
        << LogText().toStdString();

    QSqlQuery stored(direct());
    ASSERT_TRUE(stored.exec(QStringLiteral("SELECT Subject FROM GWQueue WHERE Direction = 'I' ORDER BY GWQID")));
    QStringList subjects;
    while (stored.next())
        subjects << stored.value(0).toString();
    // Compared as a whole list: the two refused mails must not turn up later either, as their
    // clients will send them again.
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("back"), QStringLiteral("back again")}));
    EXPECT_EQ(LogText().count(QStringLiteral("was not stored and was refused")), 2) << LogText().toStdString();
    // Each refusal is told once, with its cause (the most detailed level,
    // on in this fixture, repeats the store's own line).
    const QStringList told = LogText().split(u'\n').filter(QStringLiteral("is not currently accepting connections"));
    // Three lines remain once the detailed ones marked [7] are taken off: one from the start and
    // one for each of the two refused mails.
    EXPECT_EQ(told.size() - told.filter(QStringLiteral(" [7] ")).size(), 3) << LogText().toStdString();
    // The refusals' lines, like the start's, name the settings and no number.
    const QStringList refusals = told.filter(QStringLiteral("no transaction could be begun"));
    // Two and not three, since the failure at the start came from no mail and so from no
    // transaction.
    EXPECT_EQ(refusals.size(), 2) << LogText().toStdString();
    for (const QString& line : refusals) {
        EXPECT_TRUE(line.contains(QStringLiteral("tessel-setting set Database ODBSQLServer"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::number(error::GenericFailure))) << line.toStdString();
    }
}

TESSEL_ON_BOTH_DATABASES(PortwayProgramTest);

// Mail clients as users run them, on the default settings of the mail servers
// (only the ports and the domain are set).
class PortwayClientsTest : public PortwayProgramTest {
protected:
    // Serves as the clients' home folder: it holds their configuration and the mailboxes they
    // write.
    QTemporaryDir dir;

    void SetUp() override
    {
        PortwayProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        // Takes back the value the base's SetUp wrote, so that the server's default applies to
        // real clients.
        ASSERT_EQ(RegLib().DeleteRegValue(RegHive::LocalMachine, PortwaySettings::Key(),
                                          QStringLiteral("ForceP3MsgDelete")),
                  0);
        // The space and the apostrophe in the password test how each client quotes it and how the
        // server reads the rest of the PASS line.
        AddUser(QStringLiteral("ann"), QStringLiteral("ann's secret"), QStringLiteral("ann@tessel.domain"));
    }

    // Writes a file into the clients' home and returns its path; an empty text makes an empty
    // mailbox.
    QString WriteFile(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // Mail clients may refuse a configuration file with a password in it that other users can
        // read.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    // A missing file reads as empty, so a client that delivered nothing fails the check of the
    // mailbox's contents.
    QByteArray ReadFile(const QString& name)
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Sets HOME to the test's folder, so that the clients do not pick up the configuration of the
    // user who runs the tests.
    ProcessResult Run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray())
    {
        return RunProcess(QStringLiteral("env"),
                          QStringList{QStringLiteral("HOME=") + dir.path(), program} + args, input);
    }

    // Two mails for ann, the mail gateway started; their keys.
    QList<int> MailForAnn()
    {
        // Queued before the program starts, as AddMailFor needs for the keys to be right.
        QList<int> ids{AddMailFor(QStringLiteral("ann@tessel.domain"), QStringLiteral("First SMS"), QStringLiteral("one")),
                       AddMailFor(QStringLiteral("ann@tessel.domain"), QStringLiteral("Second SMS"), QStringLiteral("two"))};
        Launch();
        return ids;
    }

    // The mail still on the server; 0 after a client's run shows that its deletions were carried
    // out and not just marked.
    qint64 Outbound() { return scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'O'")).toLongLong(); }
};

TEST_P(PortwayClientsTest, MpopRetrievesAndDeletes)
{
    MailForAnn();
    // "keep off" makes mpop delete what it has fetched. The server is spoken to in plain text with
    // USER and PASS.
    const QString rc = WriteFile(QStringLiteral("mpoprc"),
                                 QStringLiteral("account ann\nhost 127.0.0.1\nport %1\nauth user\ntls off\n"
                                                "user ann\npassword ann's secret\ndelivery mbox %2\nkeep off\n")
                                     .arg(pop3Port)
                                     .arg(dir.filePath(QStringLiteral("mbox"))));
    const ProcessResult run = Run(QStringLiteral("mpop"), {QStringLiteral("-C"), rc, QStringLiteral("-q"), QStringLiteral("ann")});
    ASSERT_TRUE(run.finished) << LogText().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QByteArray mbox = ReadFile(QStringLiteral("mbox"));
    EXPECT_TRUE(mbox.contains("Subject: First SMS") && mbox.contains("Subject: Second SMS")) << mbox.toStdString();
    EXPECT_EQ(Outbound(), 0);
}

TEST_P(PortwayClientsTest, GetmailRetrievesAndDeletes)
{
    MailForAnn();
    WriteFile(QStringLiteral("mbox"), QString());
    // getmail does not run an external delivery command as root unless allow_root_commands is set,
    // and the tests may run as root in a container.
    const QString rc = WriteFile(QStringLiteral("getmailrc"),
                                 QStringLiteral("[retriever]\ntype = SimplePOP3Retriever\nserver = 127.0.0.1\nport = %1\n"
                                                "username = ann\npassword = ann's secret\n\n"
                                                // getmail watches for its delivery child's end only after
                                                // the fork: a child that ends sooner is missed and getmail
                                                // waits a minute. The pause keeps it from ending sooner.
                                                "[destination]\ntype = MDA_external\npath = /bin/sh\n"
                                                "arguments = (\"-c\", \"sleep 1; cat >> %2\")\nallow_root_commands = true\n\n"
                                                "[options]\ndelete = true\nread_all = true\nverbose = 0\n")
                                     .arg(pop3Port)
                                     .arg(dir.filePath(QStringLiteral("mbox"))));
    const ProcessResult run = Run(QStringLiteral("getmail"), {QStringLiteral("--rcfile=") + rc,
                                                              QStringLiteral("--getmaildir=") + dir.path()});
    // The server's log shows where a session that never ended stopped.
    ASSERT_TRUE(run.finished) << run.out.toStdString() << run.err.toStdString() << LogText().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QByteArray mbox = ReadFile(QStringLiteral("mbox"));
    EXPECT_TRUE(mbox.contains("Subject: First SMS") && mbox.contains("Subject: Second SMS")) << mbox.toStdString();
    EXPECT_EQ(Outbound(), 0);
}

TEST_P(PortwayClientsTest, MuttRetrievesAndDeletes)
{
    // mutt has no batch mode for reading mail (it sends only): it runs on a
    // pseudo-terminal with its keys pushed at start, fetches into an mbox
    // and deletes on the server.
    MailForAnn();
    // The file is mutt's spoolfile, opened at its start before any mail is fetched, so it has to
    // exist although it is empty.
    WriteFile(QStringLiteral("mbox"), QString());
    // pop_delete is set to yes because mutt would otherwise ask whether to delete, and the pushed
    // keys hold no answer.
    const QString rc = WriteFile(
        QStringLiteral("muttrc"),
        QStringLiteral("set pop_host=\"pop://ann@127.0.0.1:%1\"\nset pop_pass=\"ann's secret\"\nset pop_delete=yes\n"
                       "set pop_authenticators=\"user\"\nset spoolfile=\"%2\"\nset folder=\"%3\"\nset mbox_type=mbox\n"
                       "set ssl_starttls=no\nset ssl_force_tls=no\nset header_cache=\"\"\nset message_cachedir=\"\"\n")
            .arg(pop3Port)
            .arg(dir.filePath(QStringLiteral("mbox")), dir.path()));
    // pty.spawn returns a wait status, not an exit code: an exit with 1 is status 256. Passed on
    // as it is, 256 would be cut to its low eight bits and come out as 0, so a failed mutt would
    // look successful.
    const QString onTerminal =
        QStringLiteral("import os, pty, sys; sys.exit(os.waitstatus_to_exitcode(pty.spawn(sys.argv[1:])))");
    // Called without Run because mutt needs TERM as well to draw its screen. "-n" leaves out the
    // system-wide configuration, and the run gets three minutes.
    const ProcessResult run = RunProcess(
        QStringLiteral("env"), {QStringLiteral("HOME=") + dir.path(), QStringLiteral("TERM=xterm"), pythonProgram(),
                                QStringLiteral("-c"), onTerminal, QStringLiteral("mutt"), QStringLiteral("-n"),
                                QStringLiteral("-F"), rc, QStringLiteral("-e"), QStringLiteral("push \"<fetch-mail><quit>\"")},
        QByteArray(), 180000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QByteArray mbox = ReadFile(QStringLiteral("mbox"));
    EXPECT_TRUE(mbox.contains("Subject: First SMS") && mbox.contains("Subject: Second SMS"))
        << mbox.toStdString() << run.out.toStdString();
    EXPECT_EQ(Outbound(), 0);
}

TEST_P(PortwayClientsTest, SmtpClientsSendOnTheDefaults)
{
    Launch();
    // A client without a configuration file leaves the last two fields empty, and no file is
    // written for it.
    struct Client {
        const char* name;
        QString program;
        QStringList args;
        QString config = {};
        QString configText = {};
    };
    // Both places marked %1 are filled with the client's name, so the subject later tells which
    // client sent the item.
    const QString body = QStringLiteral("Subject: %1\nFrom: Sam <sam@example.org>\nTo: ann@tessel.domain\n\nSent by %1\n");
    // The recipient comes in two ways: msmtp is given it as an argument, while mutt with "-H -"
    // and s-nail with "-t" take it from the headers of the message on their standard input.
    const QList<Client> clients = {
        {"msmtp", QStringLiteral("msmtp"),
         {QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(smtpPort), QStringLiteral("--tls=off"),
          QStringLiteral("--auth=off"), QStringLiteral("--from=sam@example.org"), QStringLiteral("ann@tessel.domain")}},
        {"mutt", QStringLiteral("mutt"),
         {QStringLiteral("-n"), QStringLiteral("-F"), dir.filePath(QStringLiteral("muttrc")), QStringLiteral("-H"),
          QStringLiteral("-")},
         QStringLiteral("muttrc"),
         QStringLiteral("set smtp_url=\"smtp://127.0.0.1:%1\"\nset from=\"sam@example.org\"\nset ssl_starttls=no\n"
                        "set ssl_force_tls=no\nset record=\"\"\nset charset=\"utf-8\"\n")
             .arg(smtpPort)},
        {"s-nail", QStringLiteral("s-nail"),
         {QStringLiteral("-:/"), QStringLiteral("-Sv15-compat"), QStringLiteral("-Smta=smtp://127.0.0.1:%1").arg(smtpPort),
          QStringLiteral("-Ssmtp-auth=none"), QStringLiteral("-Snosave"), QStringLiteral("-Sttycharset=utf-8"), QStringLiteral("-r"), QStringLiteral("sam@example.org"), QStringLiteral("-t")}},
    };
    qint64 expected = 0;
    for (const Client& client : clients) {
        SCOPED_TRACE(client.name);
        if (!client.config.isEmpty())
            WriteFile(client.config, client.configText);
        const ProcessResult run =
            Run(client.program, client.args, body.arg(QString::fromLatin1(client.name)).toUtf8());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        // Each client adds exactly one item, so the count is 1, 2 and 3 in turn; a mail sent twice
        // would show here.
        EXPECT_EQ(Inbound(), ++expected);
        // The total alone does not say whose mail arrived; the subject ties the new item to this
        // client.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Subject = '%1'").arg(QLatin1String(client.name)))
                      .toInt(),
                  1);
    }
}

// Tests with parameters are registered for each fixture class by itself; the line for
// PortwayProgramTest does not cover the class derived from it.
TESSEL_ON_BOTH_DATABASES(PortwayClientsTest);

} // namespace
} // namespace tessel::test
