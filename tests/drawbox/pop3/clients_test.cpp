// The POP3 server over the real mail-drop store, on SQLite and PostgreSQL,
// with real clients on loopback: python's poplib, curl and fetchmail.
#include "drawbox/pop3/drawbox.h"
#include "drawbox/pop3/pop3serverhandler.h"
#include "drawbox/pop3/sessionledger.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/dbfixture.h"
#include "common/text/utils.h"
#include "loopclient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

const QString kDate = QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200");

class Pop3ClientsTest : public DatabaseTest {
protected:
    std::unique_ptr<DataHandler> data;
    std::unique_ptr<Drawbox> server;
    QStringList logLines;
    quint16 port = 0;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        data = makeHandler();
        AddUser(QStringLiteral("bob"), QStringLiteral("secret"), QStringLiteral("bob@tessel.domain"));
        AddUser(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("ann@tessel.domain"));
        server = MakeServer();
    }

    void TearDown() override
    {
        server.reset();
        data.reset();
        DatabaseTest::TearDown();
    }

    std::unique_ptr<Drawbox> MakeServer()
    {
        auto made = std::make_unique<Drawbox>();
        made->SetMaxConnections(8);
        made->SetMyDomain(QStringLiteral("tessel.domain"));
        made->SetLoggingMode(2);
        QObject::connect(made.get(), &Drawbox::EventLog, made.get(),
                         [this](const QString&, qint32 type, const QString& source, const QString& message) {
                             logLines << QStringLiteral("%1 %2 %3").arg(type).arg(source, message);
                         });
        return made;
    }

    void AddUser(const QString& logon, const QString& password, const QString& email)
    {
        const QString userId = modUtils::CreateGUIDString();
        const QString hash = modCryptoFunctions::HashString(password + userId + cryptosettings::PasswordSalt());
        ASSERT_TRUE(data->WriteUser(QString(), userId, logon, logon, QString(), QString(), email, QString(), QString(),
                                    logon, hash, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                    QStringLiteral("0"), QStringLiteral("0")));
    }

    // An outbound gateway item for the address; its key.
    int AddMail(const QString& to, QString subject, QString body, const QString& date = kDate,
                QString messageId = QString())
    {
        if (messageId.isNull())
            messageId = modUtils::CreateGUIDString();
        QString content = QStringLiteral("Windows-1252");
        EXPECT_TRUE(data->WriteGWItem(date, QStringLiteral("TesselServer"), messageId, content,
                                      QStringLiteral("021555@tessel.domain"), QStringLiteral("Ann Mobile"), to, subject,
                                      body, QStringLiteral("O")));
        return scalar(QStringLiteral("SELECT MAX(GWQID) FROM GWQueue")).toInt();
    }

    qint64 Items() { return rowCount(QStringLiteral("GWQueue")); }
    QVariant Column(int id, const char* column)
    {
        return scalar(QStringLiteral("SELECT %1 FROM GWQueue WHERE GWQID = %2").arg(QLatin1String(column)).arg(id));
    }
    bool Exists(int id)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE GWQID = %1").arg(id)).toInt() == 1;
    }
    bool Free(int id) { return Column(id, "Status").toInt() == 0 && Column(id, "SessionID").toString().isEmpty(); }

    void Start()
    {
        port = FreePort();
        ASSERT_TRUE(server->StartListening(port)) << logLines.join(QLatin1Char('\n')).toStdString();
    }

    // Runs the poplib peer; its results after the greeting.
    QJsonArray Poplib(const QString& user, const QString& password, const QJsonArray& operations)
    {
        const ProcessResult run = RunProcess(
            pythonProgram(),
            {sourceDir() + QStringLiteral("/tests/drawbox/pop3/pop3peer.py"), QString::number(port), user, password,
             QString::fromUtf8(QJsonDocument(operations).toJson(QJsonDocument::Compact))});
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        QJsonArray results = QJsonDocument::fromJson(run.out).array();
        EXPECT_EQ(results.size(), operations.size() + 1) << run.out.toStdString();
        if (!results.isEmpty())
            results.removeFirst();
        return results;
    }

    QByteArray Curl(const QStringList& args)
    {
        const ProcessResult run =
            RunProcess(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                           QStringLiteral("30")} + args);
        EXPECT_TRUE(run.finished && run.exitCode == 0) << args.join(QLatin1Char(' ')).toStdString() << ": "
                                                       << run.err.toStdString();
        return run.out;
    }

    QString Url(const QString& path = QString()) const
    {
        return QStringLiteral("pop3://bob:secret@127.0.0.1:%1/%2").arg(port).arg(path);
    }

    void Login(LoopClient& client, const QByteArray& user = "bob", const QByteArray& password = "secret")
    {
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.ReadLine().value_or("").startsWith("+OK "));
        client.Send("USER " + user + "\r\n");
        ASSERT_EQ(client.ReadLine(), "+OK Prove your worthiness.");
        client.Send("PASS " + password + "\r\n");
        ASSERT_EQ(client.ReadLine(), "+OK Well howdy pilgrim.");
    }

    static QByteArray Say(LoopClient& client, const QByteArray& line)
    {
        client.Send(line + "\r\n");
        return client.ReadLine().value_or("<no reply>");
    }
};

QJsonArray Ops(std::initializer_list<QJsonArray> ops)
{
    QJsonArray all;
    for (const QJsonArray& op : ops)
        all.append(op);
    return all;
}

QStringList Strings(const QJsonValue& lines)
{
    QStringList out;
    for (const QJsonValue& line : lines.toArray())
        out << line.toString();
    return out;
}

TEST_P(Pop3ClientsTest, PoplibLogsInListsRetrievesAndDeletes)
{
    const int first = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("First"),
                              QStringLiteral("Hello Bob\r\n.a dotted line\r\n.\r\nbye"), kDate,
                              QStringLiteral("FIRSTID"));
    const int second = AddMail(QStringLiteral("BOB@tessel.domain"), QStringLiteral("Second"), QStringLiteral("two"));
    const int other = AddMail(QStringLiteral("ann@tessel.domain"), QStringLiteral("Not Bob's"), QStringLiteral("ann"));
    Start();

    const QJsonArray results =
        Poplib(QStringLiteral("bob"), QStringLiteral("secret"),
               Ops({{"stat"}, {"list"}, {"uidl"}, {"retr", 1}, {"top", 1, 0}, {"top", 1, 1}, {"dele", 1}, {"quit"}}));
    ASSERT_EQ(results.size(), 8);
    const QJsonArray stat = results[0].toArray();
    EXPECT_EQ(stat[0].toInt(), 2);
    const QStringList list = Strings(results[1].toObject()[QStringLiteral("lines")]);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].section(QLatin1Char(' '), 1).toInt() + list[1].section(QLatin1Char(' '), 1).toInt(),
              stat[1].toInt());
    const QStringList uidl = Strings(results[2].toObject()[QStringLiteral("lines")]);
    ASSERT_EQ(uidl.size(), 2);
    EXPECT_EQ(uidl[0], QStringLiteral("1 FIRSTID"));

    const QStringList message = Strings(results[3].toObject()[QStringLiteral("lines")]);
    const qsizetype blank = message.indexOf(QString());
    ASSERT_GT(blank, 0);
    EXPECT_EQ(message[0], QStringLiteral("Date: ") + kDate);
    EXPECT_TRUE(message.contains(QStringLiteral("Subject: First")));
    EXPECT_TRUE(message.contains(QStringLiteral("From: \"Ann Mobile\" <021555@tessel.domain>")));
    EXPECT_TRUE(message.contains(QStringLiteral("To: <bob@tessel.domain>")));
    EXPECT_EQ(message.mid(blank + 1),
              (QStringList{QStringLiteral("Hello Bob"), QStringLiteral(".a dotted line"), QStringLiteral("."),
                           QStringLiteral("bye")}));
    // The size LIST gave is what arrived (before the dots were stuffed),
    // with the line end of the last line.
    EXPECT_EQ(list[0].section(QLatin1Char(' '), 1).toInt(), message.join(QStringLiteral("\r\n")).size() + 2);
    EXPECT_EQ(list[0].section(QLatin1Char(' '), 1).toInt(), results[3].toObject()[QStringLiteral("octets")].toInt());

    EXPECT_EQ(Strings(results[4].toObject()[QStringLiteral("lines")]), message.mid(0, blank + 1));
    EXPECT_EQ(Strings(results[5].toObject()[QStringLiteral("lines")]).mid(blank + 1),
              QStringList{QStringLiteral("Hello Bob")});
    EXPECT_EQ(results[6].toObject()[QStringLiteral("resp")].toString(), QStringLiteral("+OK"));
    EXPECT_TRUE(results[7].toObject()[QStringLiteral("resp")].toString().endsWith(QStringLiteral("signing off.")));

    EXPECT_FALSE(Exists(first)) << "the deleted message is still stored";
    EXPECT_TRUE(Free(second));
    EXPECT_TRUE(Free(other));
}

TEST_P(Pop3ClientsTest, CurlListsRetrievesTakesTheTopAndDeletes)
{
    const int id = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("Curl"), QStringLiteral("line one\r\nline two"));
    AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("Other"), QStringLiteral("x"));
    Start();

    const QList<QByteArray> listing = Curl({Url()}).trimmed().split('\n');
    ASSERT_EQ(listing.size(), 2);
    EXPECT_TRUE(listing[0].startsWith("1 "));

    const QByteArray message = Curl({Url(QStringLiteral("1"))});
    EXPECT_TRUE(message.contains("Subject: Curl\r\n"));
    EXPECT_TRUE(message.endsWith("\r\n\r\nline one\r\nline two\r\n")) << message.toStdString();
    EXPECT_EQ(listing[0].trimmed(), "1 " + QByteArray::number(message.size()));

    const QByteArray top = Curl({QStringLiteral("-X"), QStringLiteral("TOP 1 0"), Url()});
    EXPECT_TRUE(top.startsWith("Date: ")) << top.toStdString();
    EXPECT_TRUE(top.endsWith("\r\n\r\n"));
    EXPECT_FALSE(top.contains("line one"));

    EXPECT_TRUE(Curl({QStringLiteral("-X"), QStringLiteral("UIDL"), Url()}).startsWith("1 "));

    Curl({QStringLiteral("-X"), QStringLiteral("DELE"), QStringLiteral("-I"), Url(QStringLiteral("1"))});
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(Items(), 1);
}

TEST_P(Pop3ClientsTest, FetchmailCollectsAndDeletesEverything)
{
    AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("Fetch one"), QStringLiteral("first body"));
    AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("Fetch two"), QStringLiteral("second body"));
    AddMail(QStringLiteral("ann@tessel.domain"), QStringLiteral("Ann's"), QStringLiteral("stays"));
    Start();

    QTemporaryDir dir;
    const QString mbox = dir.filePath(QStringLiteral("mbox"));
    const QString rc = dir.filePath(QStringLiteral("fetchmailrc"));
    {
        QFile file(rc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("set no syslog\n"
                                  "poll 127.0.0.1 with protocol pop3 port %1 auth password timeout 30\n"
                                  "  user \"bob\" there with password \"secret\" is \"bob\" here\n"
                                  "  fetchall nokeep sslproto ''\n"
                                  "  mda \"cat >> %2\"\n")
                       .arg(port)
                       .arg(mbox)
                       .toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const ProcessResult run =
        RunProcess(QStringLiteral("env"), {QStringLiteral("HOME=") + dir.path(), QStringLiteral("FETCHMAILHOME=") + dir.path(),
                                           QStringLiteral("fetchmail"), QStringLiteral("-f"), rc,
                                           // As root its lock is one for the machine, which another run
                                           // of this test (another build's suite) may hold.
                                           QStringLiteral("--pidfile"), dir.filePath(QStringLiteral("fetchmail.pid")),
                                           QStringLiteral("-v")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    QFile delivered(mbox);
    ASSERT_TRUE(delivered.open(QIODevice::ReadOnly));
    const QByteArray text = delivered.readAll();
    EXPECT_TRUE(text.contains("Subject: Fetch one") && text.contains("first body"));
    EXPECT_TRUE(text.contains("Subject: Fetch two") && text.contains("second body"));
    EXPECT_FALSE(text.contains("stays"));
    EXPECT_EQ(Items(), 1);
}

TEST_P(Pop3ClientsTest, ADropWithoutQuitDeletesNothing)
{
    const int a = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("A"), QStringLiteral("a"));
    const int b = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("B"), QStringLiteral("b"));
    server->SetForceDelete(true);
    Start();
    const QJsonArray results =
        Poplib(QStringLiteral("bob"), QStringLiteral("secret"), Ops({{"dele", 1}, {"retr", 2}, {"drop"}}));
    ASSERT_EQ(results.size(), 3);
    ASSERT_TRUE(SpinUntil([&] { return Free(a) && Free(b); })) << "status " << Column(a, "Status").toInt();
    EXPECT_EQ(Items(), 2);

    // The next session finds both again.
    const QJsonArray again = Poplib(QStringLiteral("bob"), QStringLiteral("secret"), Ops({{"stat"}, {"quit"}}));
    EXPECT_EQ(again[0].toArray()[0].toInt(), 2);
}

TEST_P(Pop3ClientsTest, TwoSessionsForOneUserNeverShareAnItem)
{
    for (int i = 0; i < 3; ++i)
        AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("M%1").arg(i), QStringLiteral("m"));
    Start();
    LoopClient first, second;
    Login(first);
    Login(second);
    EXPECT_TRUE(Say(first, "STAT").startsWith("+OK 3 "));
    EXPECT_EQ(Say(second, "STAT"), "+OK 0 0");
    EXPECT_EQ(Say(second, "RETR 1"), "-ERR The specified message is out of range.");

    // Once the first has quit without deleting, a new session gets them all.
    EXPECT_TRUE(Say(first, "QUIT").startsWith("+OK "));
    ASSERT_TRUE(first.WaitForClose());
    LoopClient third;
    Login(third);
    EXPECT_TRUE(Say(third, "STAT").startsWith("+OK 3 "));
}

TEST_P(Pop3ClientsTest, StoppingTheServerReleasesWhatItsSessionsHeld)
{
    const int id = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("A"), QStringLiteral("a"));
    Start();
    LoopClient client;
    Login(client);
    ASSERT_EQ(Say(client, "DELE 1"), "+OK");
    ASSERT_EQ(Column(id, "Status").toInt(), 5);
    ASSERT_TRUE(server->StopListening());
    EXPECT_TRUE(Free(id));
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_TRUE(SessionLedger(SessionLedger::PathForPort(port)).Entries().isEmpty());
}

TEST_P(Pop3ClientsTest, HoldsLeftByAnEarlierRunAreReleasedAtStart)
{
    const int held = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("A"), QStringLiteral("a"));
    const int marked = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("B"), QStringLiteral("b"));
    const int foreign = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("C"), QStringLiteral("c"));
    // A server that died with a session holding two items, one of them
    // marked; a third item is held by a session of another gateway host.
    exec(QStringLiteral("UPDATE GWQueue SET Status = 4, SessionID = 'DEADSESSION', LockDT = CURRENT_TIMESTAMP "
                        "WHERE GWQID = %1").arg(held));
    exec(QStringLiteral("UPDATE GWQueue SET Status = 5, SessionID = 'DEADSESSION', LockDT = CURRENT_TIMESTAMP "
                        "WHERE GWQID = %1").arg(marked));
    exec(QStringLiteral("UPDATE GWQueue SET Status = 4, SessionID = 'OTHERHOST', LockDT = CURRENT_TIMESTAMP "
                        "WHERE GWQID = %1").arg(foreign));
    port = FreePort();
    SessionLedger ledger(SessionLedger::PathForPort(port));
    ASSERT_TRUE(ledger.Add(QStringLiteral("DEADSESSION")));

    ASSERT_TRUE(server->StartListening(port));
    EXPECT_TRUE(Free(held));
    EXPECT_TRUE(Free(marked));
    EXPECT_EQ(Column(foreign, "SessionID").toString(), QStringLiteral("OTHERHOST"));
    EXPECT_TRUE(ledger.Entries().isEmpty());
    EXPECT_TRUE(logLines.filter(QStringLiteral("Released the mail-drop items of 1 of 1")).size() == 1)
        << logLines.join(QLatin1Char('\n')).toStdString();

    LoopClient client;
    Login(client);
    EXPECT_TRUE(Say(client, "STAT").startsWith("+OK 2 "));
}

// The pool with its listener error reachable from a test.
class RestartablePool : public Pop3ServerHandler {
public:
    using Pop3ServerHandler::OnListenerError;
};

TEST_P(Pop3ClientsTest, AListenerRestartReleasesWhatItsSessionsHeld)
{
    const int id = AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("A"), QStringLiteral("a"));
    RestartablePool pool;
    port = FreePort();
    ASSERT_TRUE(pool.StartServer(port));
    LoopClient client;
    Login(client);
    ASSERT_EQ(Say(client, "DELE 1"), "+OK");
    pool.OnListenerError(10050, QStringLiteral("Network is down"));
    EXPECT_TRUE(Free(id));
    EXPECT_TRUE(pool.IsListening());
    LoopClient again;
    Login(again);
    EXPECT_TRUE(Say(again, "STAT").startsWith("+OK 1 "));
}

TEST_P(Pop3ClientsTest, DateAndUniqueIdStayTheSameAcrossSessions)
{
    // Stored without a date and without an id.
    AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("Undated"), QStringLiteral("x"), QString(), QString(""));
    Start();
    QStringList seen;
    for (int session = 0; session < 2; ++session) {
        const QJsonArray results =
            Poplib(QStringLiteral("bob"), QStringLiteral("secret"), Ops({{"uidl", 1}, {"top", 1, 0}, {"quit"}}));
        const QString uid = results[0].toObject()[QStringLiteral("resp")].toString();
        const QString date = Strings(results[1].toObject()[QStringLiteral("lines")]).value(0);
        EXPECT_TRUE(date.startsWith(QStringLiteral("Date: "))) << date.toStdString();
        EXPECT_EQ(uid.size(), QStringLiteral("+OK 1 ").size() + 32) << uid.toStdString();
        seen << uid + QLatin1Char('|') + date;
        if (session == 0)
            SpinFor(1100); // a date made from the present time would change
    }
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_P(Pop3ClientsTest, NonAsciiHeadersArriveDecoded)
{
    const QString subject = QStringLiteral("Grüße – € 5 ") + QString(40, QChar(0x00E9));
    AddMail(QStringLiteral("bob@tessel.domain"), subject, QStringLiteral("body"));
    Start();
    const QJsonArray results = Poplib(QStringLiteral("bob"), QStringLiteral("secret"), Ops({{"parse", 1}, {"quit"}}));
    const QJsonObject parsed = results[0].toObject();
    EXPECT_EQ(parsed[QStringLiteral("subject")].toString(), subject);
    EXPECT_EQ(parsed[QStringLiteral("from")].toString(), QStringLiteral("Ann Mobile <021555@tessel.domain>"));
}

TEST_P(Pop3ClientsTest, QuitWhoseDeletionFailsSendsOneErrorReply)
{
    AddMail(QStringLiteral("bob@tessel.domain"), QStringLiteral("A"), QStringLiteral("a"));
    Start();
    LoopClient client;
    Login(client);
    ASSERT_EQ(Say(client, "DELE 1"), "+OK");
    exec(QStringLiteral("ALTER TABLE GWQueue RENAME TO GWQueueAway"));
    EXPECT_EQ(Say(client, "QUIT"), "-ERR Error deleting flagged messages");
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_FALSE(client.ReadLine(200).has_value());
    exec(QStringLiteral("ALTER TABLE GWQueueAway RENAME TO GWQueue"));
    EXPECT_EQ(Items(), 1);
}

TEST_P(Pop3ClientsTest, PasswordsNeverReachTheLog)
{
    AddMail(QStringLiteral("ann@tessel.domain"), QStringLiteral("A"), QStringLiteral("a"));
    Start();
    LoopClient good, bad;
    Login(good, "ann", "annpw");
    EXPECT_TRUE(Say(good, "STAT").startsWith("+OK 1 "));
    EXPECT_EQ(Say(good, "PASS annpw"), "-ERR Command is not valid in this state.");
    EXPECT_EQ(Say(good, "PASS annpw again"), "-ERR Command is not valid in this state.");
    ASSERT_TRUE(bad.Connect(port));
    bad.ReadLine();
    bad.Send("USER bob\r\nPASS wrongpass\r\n");
    EXPECT_TRUE(bad.WaitForClose());
    SpinFor(50);
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_FALSE(logLines.filter(QStringLiteral("Authentication of POP3 user 'bob' failed")).isEmpty());
    for (const QString& line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("annpw"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("wrongpass"))) << line.toStdString();
    }
}

TESSEL_ON_BOTH_DATABASES(Pop3ClientsTest);

} // namespace
} // namespace tessel::test
