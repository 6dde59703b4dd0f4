// The update check: reply parsing, and a real HTTPS server on loopback with a
// certificate made by openssl for the test.
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "drawbox/serverhandler/loopclient.h"
#include "router/updatecheck.h"
#include "support/testenv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::router;
using namespace tessel::test;

namespace {

// The local-machine key that holds the update check's settings and its record of the last check.
// Root and ReadRoot work on this key alone.
const QString kUpdateRoot = QStringLiteral("Software\\Quillon\\TesselServer");
// Compared as one whole list element, trailing line end included, so the check must hand the text
// over in a single UILog signal.
const QString kProblem = QStringLiteral("There was a problem connecting to the server. Please check your network settings "
                                        "are correct and that you are currently connected to the Internet.\r\n");

// The assertion leaves only this helper. A failed write marks the test as failed, but the caller
// runs on.
void Root(const QString& name, const QString& value)
{
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, kUpdateRoot, name, RegValueType::String, value), 0);
}

// An invalid QVariant turns into an empty string, so a read that leaves value untouched comes back
// as empty text.
QString ReadRoot(const QString& name)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, kUpdateRoot, name, RegValueType::String, QString(), value);
    return value.toString();
}

// The connected lambdas hold this object's address, so it has to stay in place for as long as the
// attached check can emit.
struct Recorded {
    QList<QPair<int, QString>> events;
    QStringList ui;
    void Attach(UpdateCheck& check)
    {
        // The source is checked here for each event, which is why events keeps only the type and
        // the message.
        QObject::connect(&check, &UpdateCheck::EventLog, [this](QString, int type, QString source, QString message) {
            EXPECT_EQ(source, QStringLiteral("Software Check"));
            events.append({type, message});
        });
        QObject::connect(&check, &UpdateCheck::UILog, [this](QString text) { ui << text; });
    }
};

// The rows fix the parsing rules: the tag matches in either case, blanks before the value go, and
// a value runs on over a tabbed line until the next tag, keeping its inner line break. A missing
// tag and a tag without text both give an empty string.
TEST(UpdateCheck, AttributeValues)
{
    struct Case {
        const char* data;
        const char* attrib;
        const char* value;
    } cases[] = {
        {"WARNING: Disk low\r\nINFO: x", "WARNING:", "Disk low"},
        {"warning:   spaced", "WARNING:", "spaced"},
        {"ALERT: one\r\n\ttwo\r\nINFO: x", "ALERT:", "one\r\n\ttwo"},
        {"INFO: last", "ALERT:", ""},
        {"INFO:", "INFO:", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheck::GetAttribValue(QString::fromLatin1(c.data), QString::fromLatin1(c.attrib)),
                  QString::fromLatin1(c.value))
            << c.data;
}

// WARNING becomes type 4, ALERT type 1 and INFO type 6. A closed reply without a tag counts as up
// to date, while a missing closing tag is a problem even when a WARNING was read.
TEST(UpdateCheck, RepliesGiveEventsOrProblemLines)
{
    test::TempHome home;
    struct Case {
        const char* reply;
        QList<QPair<int, QString>> events;
        bool upToDate;
        bool problem;
    } cases[] = {
        {"<IUC>\r\n</IUC>\r\n", {}, true, false},
        {"<IUC>\r\nWARNING: Update 2.0 is out\r\n</IUC>\r\n", {{4, QStringLiteral("Update 2.0 is out")}}, false, false},
        {"<IUC>\r\nALERT: a\r\nINFO: i\r\n</IUC>\r\n", {{1, QStringLiteral("a")}, {6, QStringLiteral("i")}}, false, false},
        {"<IUC>\r\nnothing tagged\r\n</IUC>\r\n", {}, true, false},
        {"<IUC>\r\nWARNING: no end", {}, false, true},
        {"HTTP error page", {}, false, true},
        {"", {}, false, true},
    };
    for (const Case& c : cases) {
        // The rows share one home. Without this reset the date stored by the first row would still
        // be there for the problem rows, which expect none.
        Root(QStringLiteral("IUCLast"), QString());
        UpdateCheck check;
        Recorded r;
        r.Attach(check);
        check.ProcessReply(QString::fromLatin1(c.reply));
        EXPECT_EQ(r.events, c.events) << c.reply;
        EXPECT_EQ(r.ui.contains(QStringLiteral("Your current version of Tessel:Server is up to date.")), c.upToDate) << c.reply;
        EXPECT_EQ(r.ui.contains(kProblem), c.problem) << c.reply;
        // A date is stored exactly when the reply was well formed, so a failed check does not put
        // off the next one.
        EXPECT_EQ(ReadRoot(QStringLiteral("IUCLast")).isEmpty(), c.problem) << c.reply;
    }
}

TEST(UpdateCheck, DueByDateAndSwitches)
{
    test::TempHome home;
    Root(QStringLiteral("IUCInterval"), QStringLiteral("30"));
    // One object serves the whole test, so IsCheckDue has to read the settings anew at each call.
    UpdateCheck check;
    EXPECT_FALSE(check.IsCheckDue(false)); // off by default
    EXPECT_TRUE(check.IsCheckDue(true));
    Root(QStringLiteral("IUC"), QStringLiteral("1"));
    // With the switch on and no last date stored, a check is due at once.
    EXPECT_TRUE(check.IsCheckDue(false));
    // 3 days is within the interval of 30, and the 31 days further down are past it.
    Root(QStringLiteral("IUCLast"), QDateTime::currentDateTime().addDays(-3).toString(Qt::ISODate));
    EXPECT_FALSE(check.IsCheckDue(false));
    Root(QStringLiteral("IUCLast"), QDateTime::currentDateTime().addDays(-31).toString(Qt::ISODate));
    EXPECT_TRUE(check.IsCheckDue(false));
    // A stored value that is no date does not stop the checks.
    Root(QStringLiteral("IUCLast"), QStringLiteral("8A3F00C2"));
    EXPECT_TRUE(check.IsCheckDue(false));
}

// SetUp makes the certificate, starts the server and points IUCAddress at it. A test then writes
// the reply and runs the check, so the script must read the reply file after it has started.
class UpdateServer : public ::testing::Test {
protected:
    test::TempHome home;
    QTemporaryDir dir;
    QProcess server;
    quint16 port = 0;

    void SetUp() override
    {
        // The address stands in subjectAltName because the URL names the host by IP. The -nodes
        // option leaves the key without a passphrase, so nothing has to prompt for one.
        const ProcessResult made = RunProcess(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
             QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
             dir.filePath(QStringLiteral("cert.pem"))});
        ASSERT_TRUE(made.finished && made.exitCode == 0) << made.err.toStdString();
        port = FreePort(20000);
        server.start(pythonProgram(),
                     {test::sourceDir() + QStringLiteral("/tests/router/httpsreply.py"), QString::number(port),
                      dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem")), Reply()});
        ASSERT_TRUE(server.waitForStarted());
        // The wait also ends when the script dies, so a failed start does not use up the 60
        // seconds. The next assertion tells the two endings apart.
        ASSERT_TRUE(SpinUntil([&] { return server.readAllStandardOutput().contains("ready")
                                           || server.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(server.state(), QProcess::Running) << server.readAllStandardError().toStdString();
        Root(QStringLiteral("IUCAddress"), QStringLiteral("https://127.0.0.1:%1/iuc/").arg(port));
    }

    void TearDown() override
    {
        server.kill();
        // Waiting lets the process end before its QProcess is destroyed.
        server.waitForFinished(5000);
    }

    QString Reply() const { return dir.filePath(QStringLiteral("reply.txt")); }

    // The file is closed when f goes out of scope, so the reply is on disk before a check asks for
    // it.
    void SetReply(const QByteArray& text)
    {
        QFile f(Reply());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    Recorded RunManualCheck()
    {
        Recorded r;
        UpdateCheck check;
        r.Attach(check);
        bool finished = false;
        // Connected before the check starts, so that a Finished sent at once is not missed.
        QObject::connect(&check, &UpdateCheck::Finished, [&] { finished = true; });
        check.CheckForUpdates(true);
        // EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(SpinUntil([&] { return finished; }, 30000));
        return r;
    }
};

TEST_F(UpdateServer, AWarningFromATrustedServerIsLogged)
{
    // A self-signed certificate is its own issuer, so naming it as the CA file lets the chain
    // verify.
    Root(QStringLiteral("IUCCAFile"), dir.filePath(QStringLiteral("cert.pem")));
    SetReply("<IUC>\r\nWARNING: Version 1.1 fixes the relay\r\n</IUC>\r\n");
    const Recorded r = RunManualCheck();
    EXPECT_EQ(r.events, (QList<QPair<int, QString>>{{4, QStringLiteral("Version 1.1 fixes the relay")}}));
    QFile path(Reply() + QStringLiteral(".path"));
    ASSERT_TRUE(path.open(QIODevice::ReadOnly));
    // The check appends its version to the configured address, which therefore ends in a slash.
    EXPECT_EQ(path.readAll(), QByteArray("/iuc/1.0.0"));
    EXPECT_FALSE(ReadRoot(QStringLiteral("IUCLast")).isEmpty());
}

TEST_F(UpdateServer, AMalformedAnswerGivesTheProblemLines)
{
    Root(QStringLiteral("IUCCAFile"), dir.filePath(QStringLiteral("cert.pem")));
    SetReply("<IUC>\r\nWARNING: cut short");
    const Recorded r = RunManualCheck();
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_TRUE(r.ui.contains(kProblem));
    EXPECT_TRUE(ReadRoot(QStringLiteral("IUCLast")).isEmpty());
}

// IUCCAFile stays unset here, which is what sets this apart from the accepted case.
TEST_F(UpdateServer, AnUntrustedSelfSignedCertificateIsRefused)
{
    SetReply("<IUC>\r\nWARNING: must not be seen\r\n</IUC>\r\n");
    const Recorded r = RunManualCheck();
    // Other events may be logged about the failure; only the reply's own text must not appear.
    for (const auto& e : r.events)
        EXPECT_NE(e.second, QStringLiteral("must not be seen"));
    EXPECT_TRUE(r.ui.contains(kProblem));
    EXPECT_TRUE(ReadRoot(QStringLiteral("IUCLast")).isEmpty());
    QFile path(Reply() + QStringLiteral(".path"));
    EXPECT_FALSE(path.exists()); // no request got through
}

} // namespace
