// Mail intake: postfix's smtp-source sends the same load, 2,000 messages of
// 2 KB over 20 parallel sessions, first to postfix's smtp-sink (which stores
// nothing) and then to tessel-portway storing into a fresh SQLite store.
// This is done in a few rounds, since a single burst of either is at the
// mercy of the machine's other work; prints each round's rates, the medians
// and, last, the ratio of our median to the sink's, the median of each
// round's ratio, and the gateway's process CPU (user + system) per message. Fails when a store does
// not hold exactly one item per message sent.
//
//   bench-mail [--messages N] [--sessions N] [--size BYTES] [--rounds N]
#include "common/settings/reglib.h"
#include "modem/simprocess.h"
#include "platform/cli/programhelp.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/home/installhome.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using namespace tessel;

// Compares the rate at which postfix's smtp-source gets messages accepted by a sink that discards
// them with the rate of a gateway that has to store them. In each round main calls SinkRate and
// then RunPortway, both of which go through Send, so one Load and one clock serve both sides. Each
// server is a child process on a free loopback port, and Send must wait until WaitForListener has
// seen it accept connections. RunPortway also redirects TESSEL_HOME for this process and its
// child, so the store, the settings and the gateway have to be set up in that order. Failures end
// the program through Fail instead of being returned.
const QString kSource = QStringLiteral("/usr/sbin/smtp-source");
const QString kSink = QStringLiteral("/usr/sbin/smtp-sink");

// Callers need no return after it. Since std::exit does not unwind the stack, destructors of the
// callers' locals do not run, so a QTemporaryDir they hold leaves its folder on disk.
[[noreturn]] void Fail(const QString& why)
{
    std::fprintf(stderr, "bench-mail: %s\n", qPrintable(why));
    std::exit(1);
}

// Listening on port 0 lets the system choose. The probe closes on return so that the child can
// bind the number, but nothing reserves it, so two calls in a row may yield the same port.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        Fail(QStringLiteral("no free port: ") + probe.errorString());
    return probe.serverPort();
}

// Polls by connecting, as a child's start says nothing about its socket. Call it after start(): a
// process that is not running ends the wait with false at once, without using up the timeout.
bool WaitForListener(quint16 port, const QProcess& owner, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (owner.state() == QProcess::NotRunning)
            return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) {
            // Drops the connection without a protocol exchange, as only the accept matters.
            probe.abort();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

struct Load {
    int messages = 2000;
    int sessions = 20;
    int size = 2048;
};

// Runs smtp-source against the port; messages per second.
double Send(const Load& load, quint16 port)
{
    // Standard error goes straight to the terminal, while standard output stays readable for the
    // failure message below.
    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    // Starts before the process does, so smtp-source's own startup counts in both servers' rates.
    clock.start();
    source.start(kSource, {QStringLiteral("-s"), QString::number(load.sessions), QStringLiteral("-m"),
                           QString::number(load.messages), QStringLiteral("-l"), QString::number(load.size),
                           QStringLiteral("-f"), QStringLiteral("bench@example.org"), QStringLiteral("-t"),
                           QStringLiteral("user@tessel.domain"), QStringLiteral("127.0.0.1:%1").arg(port)});
    // The -1 waits without limit, so a large load is not cut off.
    if (!source.waitForFinished(-1) || source.exitStatus() != QProcess::NormalExit || source.exitCode() != 0)
        Fail(QStringLiteral("smtp-source to port %1 failed (exit %2): %3")
                 .arg(port)
                 .arg(source.exitCode())
                 .arg(QString::fromLocal8Bit(source.readAllStandardOutput())));
    // Nanoseconds become seconds first: 2000 messages in 4 s give 500.0.
    return load.messages / (clock.nsecsElapsed() / 1e9);
}

// Asks for an orderly exit and kills the process after 15 s. A killed process reports CrashExit,
// which RunPortway treats as a failed round.
void Stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
}

void WriteSetting(const QString& key, const QString& name, const QString& value)
{
    if (RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value) != RegStatus::Success)
        Fail(QStringLiteral("cannot write the setting ") + name);
}

// Counts the inbound rows in the store at the current home path, so it must run while RunPortway's
// temporary folder still exists.
qint64 StoredItems()
{
    qint64 count = -1;
    {
        // The inner block destroys db and query before removeDatabase, which requires that no
        // object still uses the connection. Removing the name lets the next round add it again.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-count"));
        db.setDatabaseName(home::databasePath());
        if (!db.open())
            Fail(QStringLiteral("cannot open the store: ") + db.lastError().text());
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")) || !query.next())
            Fail(QStringLiteral("cannot count the stored items: ") + query.lastError().text());
        count = query.value(0).toLongLong();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-count"));
    return count;
}

// Sorts its own copy, leaving the caller's round order alone. The list must not be empty, which
// main ensures by requiring one round. For 100, 200, 300 it returns 200; for 100, 200, 300, 400 it
// averages the middle two to 250.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The sink: the same protocol, nothing stored.
double SinkRate(const Load& load)
{
    const quint16 sinkPort = FreePort();
    QProcess sink;
    QStringList sinkArgs;
    // smtp-sink requires -u when started as root, and drops to that user.
    if (::geteuid() == 0)
        sinkArgs << QStringLiteral("-u") << QStringLiteral("nobody");
    // The last argument is smtp-sink's backlog, the queue of connections waiting to be accepted.
    sinkArgs << QStringLiteral("127.0.0.1:%1").arg(sinkPort) << QStringLiteral("256");
    sink.start(kSink, sinkArgs);
    if (!WaitForListener(sinkPort, sink))
        Fail(QStringLiteral("smtp-sink did not start: ") + QString::fromLocal8Bit(sink.readAllStandardError()));
    const double rate = Send(load, sinkPort);
    Stop(sink);
    return rate;
}

struct PortwayRun {
    double rate = 0;
    qint64 stored = 0;
    double cpuSeconds = 0; // the gateway process's user + system time
};

// Ours, storing every message before it answers "250", in a home of its own.
PortwayRun RunPortway(const Load& load)
{
    QTemporaryDir homeDir;
    if (!homeDir.isValid())
        Fail(QStringLiteral("no temporary folder"));
    // Must come before the home paths and settings are used below; the gateway inherits the
    // variable at its start.
    qputenv("TESSEL_HOME", homeDir.path().toUtf8());
    try {
        createSQLiteDatabase(home::databasePath(), creationScript(ConnectionTarget::Kind::SQLite));
    } catch (const std::exception& error) {
        Fail(QStringLiteral("cannot create the store: ") + QString::fromLocal8Bit(error.what()));
    }
    const QString portwayKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");
    const quint16 smtpPort = FreePort();
    quint16 pop3Port = FreePort();
    // Both listeners share the loopback address, so equal numbers would keep one of them from
    // binding.
    while (pop3Port == smtpPort)
        pop3Port = FreePort();
    WriteSetting(portwayKey, QStringLiteral("SMTPSvrPort"), QString::number(smtpPort));
    WriteSetting(portwayKey, QStringLiteral("POP3SvrPort"), QString::number(pop3Port));
    // Matches the upper limit main sets for --sessions; raise both together.
    WriteSetting(portwayKey, QStringLiteral("MaxSMTPCons"), QStringLiteral("32"));
    WriteSetting(QStringLiteral("Software\\Quillon\\TesselServer\\Logging"), QStringLiteral("LogMode"),
                 QStringLiteral("0"));
    QProcess portway;
    portway.setStandardErrorFile(QProcess::nullDevice());
    // On its own, not as a service waiting for the Router.
    portway.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessel-portway"),
                  {QStringLiteral("--foreground")});
    if (!WaitForListener(smtpPort, portway) || !WaitForListener(pop3Port, portway))
        Fail(QStringLiteral("tessel-portway did not start; see %1").arg(home::logPath()));
    PortwayRun run;
    // Read after both ports answer, so the gateway's startup work is subtracted.
    const double cpuBefore = ProcessCpuMsOf(portway.processId()) / 1000;
    run.rate = Send(load, smtpPort);
    // Has to precede Stop, because processId() returns 0 once the process has ended.
    run.cpuSeconds = ProcessCpuMsOf(portway.processId()) / 1000 - cpuBefore;
    Stop(portway);
    if (portway.exitStatus() != QProcess::NormalExit || portway.exitCode() != 0)
        Fail(QStringLiteral("tessel-portway did not stop cleanly (exit %1)").arg(portway.exitCode()));
    // Counted after the gateway has exited, when it can add no more rows.
    run.stored = StoredItems();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tessel::cli::VersionNumber()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("messages"), QStringLiteral("Messages to send."), QStringLiteral("N"),
                      QStringLiteral("2000")});
    parser.addOption({QStringLiteral("sessions"), QStringLiteral("Parallel SMTP sessions."), QStringLiteral("N"),
                      QStringLiteral("20")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Message payload in bytes."), QStringLiteral("BYTES"),
                      QStringLiteral("2048")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of both runs."), QStringLiteral("N"),
                      QStringLiteral("3")});
    parser.process(app);
    Load load;
    // toInt() gives 0 for text that is not a number, so "--messages abc" is refused by the range
    // check below.
    load.messages = parser.value(QStringLiteral("messages")).toInt();
    load.sessions = parser.value(QStringLiteral("sessions")).toInt();
    load.size = parser.value(QStringLiteral("size")).toInt();
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    if (load.messages < 1 || load.sessions < 1 || load.sessions > 32 || load.size < 1 || rounds < 1)
        Fail(QStringLiteral("messages, size and rounds must be positive and sessions 1 to 32"));
    // Checked before the first round, so a missing tool is named at once.
    for (const QString& tool : {kSource, kSink}) {
        if (::access(qPrintable(tool), X_OK) != 0)
            Fail(tool + QStringLiteral(" is missing; install the postfix package"));
    }

    std::vector<double> sinkRates, portwayRates, portwayCpu, roundRatios;
    for (int round = 1; round <= rounds; ++round) {
        const double sinkRate = SinkRate(load);
        const PortwayRun run = RunPortway(load);
        std::printf("round-%d-smtp-sink-rate-msg-per-s: %.1f\n", round, sinkRate);
        std::printf("round-%d-portway-sqlite-rate-msg-per-s: %.1f\n", round, run.rate);
        std::printf("round-%d-portway-stored-items: %lld\n", round, static_cast<long long>(run.stored));
        std::printf("round-%d-portway-cpu-ms-per-msg: %.3f\n", round, run.cpuSeconds * 1000 / load.messages);
        // Shows the round's figures before a possible failure message, even when output goes to a
        // pipe.
        std::fflush(stdout);
        // Too many rows fail as well as too few, so duplicates are caught too.
        if (run.stored != load.messages)
            Fail(QStringLiteral("the store holds %1 items for %2 messages sent").arg(run.stored).arg(load.messages));
        sinkRates.push_back(sinkRate);
        portwayRates.push_back(run.rate);
        portwayCpu.push_back(run.cpuSeconds * 1000 / load.messages);
        // Kept per round because the two summary ratios can differ: sink rates 1000, 500, 2000
        // against 400, 300, 900 give medians 1000 and 400, ratio 0.400, while the round ratios
        // 0.4, 0.6, 0.45 have the median 0.450.
        roundRatios.push_back(run.rate / sinkRate);
    }
    const double sinkRate = Median(sinkRates);
    const double portwayRate = Median(portwayRates);
    std::printf("messages: %d\n", load.messages);
    std::printf("sessions: %d\n", load.sessions);
    std::printf("message-size-bytes: %d\n", load.size);
    std::printf("rounds: %d\n", rounds);
    std::printf("smtp-sink-median-rate-msg-per-s: %.1f\n", sinkRate);
    std::printf("portway-sqlite-median-rate-msg-per-s: %.1f\n", portwayRate);
    std::printf("portway-to-smtp-sink-ratio: %.3f\n", portwayRate / sinkRate);
    // Each round's two runs follow each other: their ratio drifts less with
    // the machine's other work than the medians' ratio does.
    std::printf("portway-to-smtp-sink-ratio-median-of-rounds: %.3f\n", Median(roundRatios));
    std::printf("portway-median-cpu-ms-per-msg: %.3f\n", Median(portwayCpu));
    return 0;
}
