/*
 * Runs the tessel-modemsim program as a separate process and checks it from outside: its terminal,
 * its output, its exit code, the link it makes and the transcript it writes. A test puts scripts
 * or control lines in a temporary directory, starts the program, reads the terminal path from its
 * first output line and talks to it through a PortClient. Lines appended to the control file steer
 * the running program. Since they are handled in another process, tests wait for their effect on
 * the terminal or in the transcript before going on.
 */
#include "modemsim/directives.h"
#include "modemsim/transcript.h"
#include "portclient.h"
#include "support/testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace tessel::modemsim;
using tessel::modemsim::testing::PortClient;
using tessel::modemsim::testing::isCompleteReply;

namespace {

// Milliseconds, as a limit for each single wait and not for a whole test.
constexpr int kProgramWait = 10000;

// Wants the tag and the whole of the bytes to match. The bytes are compared unescaped, so callers
// write real CR and LF.
bool hasLine(const QList<TranscriptLine>& lines, const QByteArray& tag, const QByteArray& bytes)
{
    for (const TranscriptLine& line : lines) {
        if (line.tag == tag && line.bytes == bytes)
            return true;
    }
    return false;
}

// Holds the working directory and the one process of a test. The process is declared after the
// directory and so is destroyed before the directory is removed.
class ModemProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        // A failed ASSERT leaves a test early with the program still running; it is killed here so
        // that it does not outlive the test.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kProgramWait);
        }
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    void writeFile(const char* name, const QByteArray& content, bool append = false)
    {
        QFile file(path(name));
        // Append keeps what is there and creates a missing file, while WriteOnly empties it first.
        // The file is closed, and so flushed, when the function returns.
        ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        file.write(content);
    }

    // Starts the program and returns the terminal path it prints first.
    QString start(const QStringList& arguments)
    {
        process.start(tessel::test::binDir() + QStringLiteral("/tessel-modemsim"), arguments);
        if (!process.waitForStarted(kProgramWait))
            return {};
        // Reads on until a whole line is there. If the program ends or stays quiet for the full
        // wait, the loop stops too, and with nothing printed the result is an empty string.
        while (!process.canReadLine() && process.waitForReadyRead(kProgramWait)) {
        }
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    QTemporaryDir dir;
    QProcess process;
};

TEST_F(ModemProgram, RunsItsScriptFollowsItsControlFileAndKeepsATranscript)
{
    // The comment and the blank line must be passed over. "echo off" is why the replies below
    // carry no echo.
    writeFile("script", "# a modem that wants a PIN\necho off\npin 1234\n\nidentity ACME M1 R1 S1\n");
    writeFile("control", "");
    const QString port = start({"--script", path("script"), "--control", path("control"), "--transcript",
                                path("transcript"), "--link", path("ttyMODEM")});
    ASSERT_TRUE(port.startsWith(QLatin1String("/dev/pts/"))) << port.toStdString();
    EXPECT_EQ(QFileInfo(path("ttyMODEM")).symLinkTarget(), port);

    PortClient client;
    // Opened through the link and not through the printed path, so the link is shown to lead to a
    // working terminal.
    ASSERT_TRUE(client.open(path("ttyMODEM")));
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    // The PIN has not been entered, yet the modem still gives its name, the first word of the
    // identity line.
    EXPECT_EQ(client.command("AT+GMI"), "\r\nACME\r\n\r\nOK\r\n");

    // Appended while the program runs: it must pick the line up by itself and send the notice
    // without a command from the client.
    writeFile("control", "store pdu 0011000B911326880736F40000A70141 notify\n", true);
    EXPECT_EQ(client.readUntil([](const QByteArray& r) { return r.endsWith("\r\n"); }, kProgramWait),
              "\r\n+CMTI: \"SM\",1\r\n");

    writeFile("control", "quit\n", true);
    ASSERT_TRUE(process.waitForFinished(kProgramWait));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The link goes away when the program quits, so no name is left pointing at a closed terminal.
    EXPECT_FALSE(QFileInfo(path("ttyMODEM")).isSymLink());

    // Read after the process has ended, so the transcript can no longer grow.
    const QList<TranscriptLine> lines = readTranscriptFile(path("transcript"));
    EXPECT_TRUE(hasLine(lines, "RX", "AT+CPIN?"));
    EXPECT_TRUE(hasLine(lines, "TX", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"));
    EXPECT_TRUE(hasLine(lines, "CTL", "store pdu 0011000B911326880736F40000A70141 notify"));
    EXPECT_TRUE(hasLine(lines, "TX", "\r\n+CMTI: \"SM\",1\r\n"));
    // what the driver sends holds its PIN, so only the owner may read it
    EXPECT_EQ(QFile::permissions(path("transcript")) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(ModemProgram, HelpListsEveryDirectiveWithAnExampleAndVersionAnswers)
{
    for (const char* argument : {"--help", "--version"}) {
        QProcess program;
        // Run inside the empty temporary directory, so that a file left behind by either option is
        // caught by the isEmpty() check at the end of the round.
        program.setWorkingDirectory(dir.path());
        program.start(tessel::test::binDir() + QStringLiteral("/tessel-modemsim"), {QLatin1String(argument)});
        ASSERT_TRUE(program.waitForFinished(kProgramWait)) << argument;
        EXPECT_EQ(program.exitCode(), 0) << argument;
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        if (QLatin1String(argument) == QLatin1String("--version")) {
            EXPECT_TRUE(out.startsWith(QLatin1String("tessel-modemsim 1."))) << out.toStdString();
        } else {
            EXPECT_FALSE(out.startsWith(QLatin1String("/dev/"))) << "a terminal was opened";
            // Takes the names from the directive table itself, so a directive added without an
            // example in the help fails here. For "echo" the help must contain "e.g. echo " with
            // the blank after it.
            for (const QByteArray& name : directiveNames())
                EXPECT_TRUE(out.contains(QStringLiteral("e.g. %1 ").arg(QLatin1String(name)))) << name.toStdString();
        }
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << argument;
    }
}

TEST_F(ModemProgram, AnSmsDirectiveStoresAMessageBuiltFromNumberAndText)
{
    // The quotes keep the two words together as one text argument of the sms directive.
    const QString port = start({"--do", "sms +447700900123 \"Hello there\""});
    ASSERT_TRUE(port.startsWith(QLatin1String("/dev/pts/"))) << port.toStdString();
    PortClient client;
    ASSERT_TRUE(client.open(port));
    const QByteArray reply = client.command("AT+CMGR=1");
    // Echo is on in this run, so the reply is searched and not compared as a whole.
    EXPECT_TRUE(reply.contains("\r\n+CMGR: 0,,")) << reply.toStdString();
    // sender 447700900123 and the packed text "Hello there"
    EXPECT_TRUE(reply.contains("040C914477000910320000")) << reply.toStdString();
    // 0B is the length, 11 characters. At 7 bits each they take 77 bits, which fill the 10 octets
    // that follow.
    EXPECT_TRUE(reply.contains("0BC8329BFD06D1D1657919")) << reply.toStdString();
}

TEST_F(ModemProgram, ReportsABadControlLineAndRunsTheNextOne)
{
    // The control file does not exist yet. The append below creates it, and its lines must then
    // run as new ones.
    const QString port = start({"--do", "echo off", "--control", path("control"), "--transcript",
                                path("transcript")});
    ASSERT_FALSE(port.isEmpty());
    // The bad line comes first, so "signal 3 0" taking effect shows that the error did not stop
    // the reading.
    writeFile("control", "bogus words\nsignal 3 0\n", true);
    PortClient client;
    ASSERT_TRUE(client.open(port));
    // the transcript tells when the control lines have run
    QDeadlineTimer deadline(kProgramWait);
    while (!hasLine(readTranscriptFile(path("transcript")), "CTL", "signal 3 0") && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 3,0\r\n\r\nOK\r\n");
    // Sends SIGTERM, which also lets the program end with code 0; standard error is read once it
    // has finished.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(kProgramWait));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("unknown directive 'bogus'"));
    const QList<TranscriptLine> lines = readTranscriptFile(path("transcript"));
    bool reported = false;
    for (const TranscriptLine& line : lines)
        reported = reported || (line.tag == "ERR" && line.bytes.startsWith("bogus words"));
    EXPECT_TRUE(reported);
}

// A simulator started again on the control file of an earlier run: the old
// lines, its "quit" among them, are not run again; lines appended now are,
// and so is the rest of a line that was being written when it started.
TEST_F(ModemProgram, StartedAgainItRunsOnlyTheLinesAppendedSinceItsStart)
{
    writeFile("control", "signal 3 0\nquit\nsignal 4");
    const QString port = start({"--do", "echo off", "--control", path("control"), "--transcript",
                                path("transcript")});
    ASSERT_FALSE(port.isEmpty());
    // Appended only after start() has returned, so it falls after the program's start. The " 0"
    // completes the unfinished "signal 4" into "signal 4 0".
    writeFile("control", " 0\nsignal 9 0\n", true);
    QDeadlineTimer deadline(kProgramWait);
    // "signal 9 0" is the last line, so once it is in the transcript the lines before it have been
    // handled too.
    while (!hasLine(readTranscriptFile(path("transcript")), "CTL", "signal 9 0") && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(process.state(), QProcess::Running) << "an old quit was run";
    PortClient client;
    ASSERT_TRUE(client.open(port));
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 9,0\r\n\r\nOK\r\n");
    const QList<TranscriptLine> lines = readTranscriptFile(path("transcript"));
    EXPECT_TRUE(hasLine(lines, "CTL", "signal 4 0"));
    EXPECT_FALSE(hasLine(lines, "CTL", "signal 3 0"));
    EXPECT_FALSE(hasLine(lines, "CTL", "quit"));
}

TEST_F(ModemProgram, RefusesABadScriptBeforeOpeningATerminal)
{
    writeFile("script", "echo off\nfrobnicate\n");
    // Started directly and not through start(), because no terminal path is to be expected.
    process.start(tessel::test::binDir() + QStringLiteral("/tessel-modemsim"), {"--script", path("script")});
    ASSERT_TRUE(process.waitForFinished(kProgramWait));
    // A bad script gives code 2, while a link that cannot be made gives 1 in the test further
    // down.
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    const QByteArray error = process.readAllStandardError();
    EXPECT_TRUE(error.contains("script:2: unknown directive 'frobnicate'")) << error.constData();
}

TEST_F(ModemProgram, EndsCleanlyOnSigterm)
{
    const QString port = start({"--link", path("ttyMODEM")});
    ASSERT_FALSE(port.isEmpty());
    EXPECT_TRUE(QFileInfo(path("ttyMODEM")).isSymLink());
    // No control file is in use here, so the signal alone must bring about the normal exit and the
    // removal of the link.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(kProgramWait));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(path("ttyMODEM")).isSymLink());
}

TEST_F(ModemProgram, LeavesAFileInThePlaceOfItsLinkAlone)
{
    // A plain file already has the link's name. The program must give up with code 1 and not
    // replace it.
    writeFile("ttyMODEM", "not a link");
    process.start(tessel::test::binDir() + QStringLiteral("/tessel-modemsim"), {"--link", path("ttyMODEM")});
    ASSERT_TRUE(process.waitForFinished(kProgramWait));
    EXPECT_EQ(process.exitCode(), 1);
    QFile file(path("ttyMODEM"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not a link");
}

} // namespace
