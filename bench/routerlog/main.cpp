// bench-routerlog: the Router's own work for each SMS of the mail road at a
// steady rate, with the installation's default logging settings (its log on
// standard error and in the database event log), the way a real installation
// runs: tessel-router starts the mail gateway, the rules host and the
// transport service, each in its own process, on SQLite. Users' e-mails go
// into the SMTP server (bench/roads/mailfeed.py) and become SMS that the XML
// carrier posts to a loopback HTTP server. After a short warm-up, COUNT mails
// at RATE a second; it prints the Router's process CPU per SMS, its commits
// (from the figures the programs keep when TESSEL_BENCH_DATA_STATS names a
// folder) and its threads' context switches, the event log entries per SMS
// by source, each service's CPU per SMS beside it, and the median time from a
// mail's transaction to its post.
//
//   bench-routerlog [COUNT [RATE]]
#include "benchdatabase.h"
#include "benchfailure.h"
#include "benchsetup.h"
#include "freeport.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "httpsink.h"
#include "mailroadsetup.h"
#include "linkwell/settings/carriersettings.h"
#include "platform/cli/programhelp.h"
#include "platform/data/writestats.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace tessel;

namespace {

// Users written by configure, senders for the mail feeder and the unmeasured mails sent first. The
// warm-up takes tags 0 to 49, so measured tags start at kWarmUp, and run relies on that to keep
// the two sets apart.
constexpr int kUsers = 10;
constexpr int kFeedSessions = 4;
constexpr int kFeedProcesses = 2;
constexpr int kWarmUp = 50;
// One allowance, five minutes, for a whole feed call: both sending the mails and waiting for their
// posts. At 200 a second the sending alone uses it up at 60,000 mails, so larger runs need a
// higher figure here.
constexpr double kPatienceMs = 300000;

// Throws rather than exits, so that unwinding to main runs the Installation destructor and the
// Router and its services are ended after a failure too.
[[noreturn]] void Die(const QString& why)
{
    throw bench::BenchFailure(why);
}



// The mail road's installation; the logging settings stay at their defaults.
void configure(quint16 smtpPort, quint16 sinkPort)
{
    // Each search for a port is handed the one chosen before it. The ports must be settled before
    // the Router starts, since the programs learn them from these settings.
    const quint16 pop3Port = bench::FreePort(smtpPort);
    const quint16 consolePort = bench::FreePort(pop3Port);
    const quint16 managerPort = bench::FreePort(consolePort);
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("DomainName"), QStringLiteral("gw.example"));
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("SMTPSvrPort"), QString::number(smtpPort));
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("POP3SvrPort"), QString::number(pop3Port));
    bench::WriteSetting(QString(), QStringLiteral("ConsolePort"), QString::number(consolePort));
    bench::WriteSetting(QString(), QStringLiteral("ManagerPort"), QString::number(managerPort));
    bench::WriteSetting(QStringLiteral("\\Pallor\\BusObject_0\\Inbound"), QStringLiteral("MOMessages"), QStringLiteral("1"));

    DataHandler data;
    bench::WriteMailRoadUsers(data, kUsers);
    // Four of the Linkwell switches go off and TC1_Enabled alone goes on, before the XML carrier
    // is pointed at the loopback sink's port.
    for (const char* name : {"Hlnk_Enabled", "VF2_Enabled", "VF1_Enabled", "Modx_Enabled"})
        data.WriteConfItem(QStringLiteral("Linkwell"), QLatin1String(name), QStringLiteral("0"), false);
    data.WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("TC1_Enabled"), QStringLiteral("1"), false);
    bench::WriteXmlCarrier(data, sinkPort);
}

// Context switches so far of every thread of the process, voluntary ones
// (waits: for a notice, a lock, a flush to disk) and the others.
std::pair<qint64, qint64> processSwitches(qint64 pid)
{
    // Sums over the threads that exist at the moment of the call. The kernel's counters run from
    // each thread's start, so a single result means little and run subtracts two of them.
    qint64 waits = 0, others = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + QStringLiteral("/status"));
        // A thread can end between the folder listing and this open; its entry is then gone and is
        // passed over rather than treated as an error.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The test must be for the start of the line: the nonvoluntary line contains this same
            // text further in, and a plain search would count it among the waits. The number is
            // what follows the colon, so a line ending in a tab and 150 adds 150.
            if (line.startsWith("voluntary_ctxt_switches:"))
                waits += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                others += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return {waits, others};
}

// The commit figures of one program's threads, summed, from the stats folder.
struct Commits {
    uint64_t commits = 0;
    uint64_t batches = 0;
    uint64_t batchCalls = 0;
    uint64_t lockWaits = 0;

    static Commits of(const QString& folder, const QString& program)
    {
        // Starts from zeros, so a folder with no matching file gives zero figures and no failure.
        // The pattern takes the program's name, a dash and anything up to .stats, which keeps the
        // figures of other programs in the same folder out of the sum.
        Commits out;
        const QDir dir(folder);
        for (const QString& file : dir.entryList({program + QStringLiteral("-*.stats")}, QDir::Files))
            for (const writestats::ThreadFigures& thread : writestats::read(dir.filePath(file))) {
                out.commits += thread.values[writestats::Commits];
                out.batches += thread.values[writestats::BatchCommits];
                out.batchCalls += thread.values[writestats::BatchCalls];
                out.lockWaits += thread.values[writestats::LockWaits];
            }
        return out;
    }
};

class Installation {
public:
    // The order matters: the database is activated before anything asks for its path or writes a
    // setting, and the environment variable is set before startRouter because a child process
    // inherits the environment as it is when it starts.
    Installation()
    {
        if (!stats_.isValid())
            Die(QStringLiteral("cannot make a folder for the write figures"));
        db_->activate();
        qputenv("TESSEL_BENCH_DATA_STATS", QFile::encodeName(stats_.path()));
        // The process number spreads the starting point of the search over 23000 to 24999, so runs
        // side by side tend to begin at different ports. Process 4321, for example, starts from
        // 23321.
        smtpPort_ = bench::FreePort(quint16(23000 + QCoreApplication::applicationPid() % 2000));
        configure(smtpPort_, sink_.port());
        reader_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-routerlog"));
        reader_.setDatabaseName(home::databasePath());
        // The bench only looks at the event log, so its connection cannot write. The busy timeout
        // lets a read wait up to five seconds for a lock held by one of the programs instead of
        // failing at once.
        reader_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!reader_.open())
            Die(QStringLiteral("cannot read the database"));
    }

    // The Router goes first, because it starts services again when they end; only then are the
    // services ended through their pid files. All this happens before the members are destroyed,
    // so the database object outlives the programs that use it.
    ~Installation()
    {
        if (router_.state() != QProcess::NotRunning) {
            // A polite request first, with 30 seconds to act on it, and a kill only when that runs
            // out. The second wait collects the killed process.
            router_.terminate();
            if (!router_.waitForFinished(30000))
                router_.kill();
            router_.waitForFinished(5000);
        }
        for (const char* program : {"tessel-portway", "tessel-arbiter", "tessel-linkwell"})
            rpc::endServerProcess(rpc::serverPidPath(QLatin1String(program)), 3000);
        reader_.close();
    }

    void startRouter()
    {
        // Its standard error to a file, as the journal takes it.
        router_.setProcessChannelMode(QProcess::MergedChannels);
        // Both output streams land in this one file, so the loop below finds the start-up lines
        // whichever stream carries them, and no pipe has to be emptied while the Router runs.
        router_.setStandardOutputFile(outputPath());
        router_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessel-router"), {});
        if (!router_.waitForStarted())
            Die(QStringLiteral("the Router does not start"));
        // The search is case-sensitive, and the last entry depends on it: "Service started" with a
        // capital does not match inside the other two lines, which have "service started", so it
        // has to be printed in its own right.
        const QList<QByteArray> lines{"Mail gateway service started", "Rules host service started",
                                      "Service started"};
        const double deadline = MonotonicMs() + 120000;
        for (;;) {
            // The whole file is read afresh on each pass, ten times a second. A file that cannot
            // be opened yet counts as empty output, which just means another pass.
            QFile file(outputPath());
            const QByteArray out = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (std::all_of(lines.begin(), lines.end(), [&](const QByteArray& l) { return out.contains(l); }))
                return;
            if (router_.state() != QProcess::Running || MonotonicMs() > deadline)
                Die(QStringLiteral("the Router did not start every service:\n") + QString::fromLocal8Bit(out));
            QThread::msleep(100);
        }
    }

    // Mails FIRST.. at RATE a second until every one is posted; the time of
    // each mail's transaction, by tag.
    QHash<int, double> feed(int first, int count, int rate)
    {
        QProcess feeder;
        // The script's path is fixed at build time. It gets the SMTP port, the first tag, the
        // count, the rate, and the sessions and processes to send with, in that order.
        feeder.start(QStringLiteral("python3"),
                     {QStringLiteral(TESSEL_ROADS_MAILFEED), QString::number(smtpPort_), QString::number(first),
                      QString::number(count), QString::number(rate), QString::number(kFeedSessions),
                      QString::number(kFeedProcesses)});
        if (!feeder.waitForStarted())
            Die(QStringLiteral("the mail feeder did not start"));
        // Set once and used by both loops below, so a slow feeder leaves less time for the posts.
        const double deadline = MonotonicMs() + kPatienceMs;
        while (!feeder.waitForFinished(100))
            if (MonotonicMs() > deadline || router_.state() != QProcess::Running)
                Die(QStringLiteral("the mail feeder did not end"));
        // The feeder's own error output goes into the failure, as nothing else would show why it
        // stopped.
        if (feeder.exitCode() != 0)
            Die(QStringLiteral("the mail feeder failed: ") + QString::fromLocal8Bit(feeder.readAllStandardError()));
        QHash<int, double> sent;
        // A line with exactly two fields is a tag and its time in milliseconds; other lines, such
        // as the empty one after the last line break, are skipped. The times must be on the same
        // clock as the sink's arrivals, since run subtracts one from the other.
        for (const QByteArray& line : feeder.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() == 2)
                sent.insert(fields[0].toInt(), fields[1].toDouble());
        }
        // Counts distinct tags, so a repeated post cannot stand in for a missing one. Returning
        // only after the last post also means the warm-up leaves no unposted mail to blur the
        // measured figures.
        while (posted(first, count).size() < count) {
            if (MonotonicMs() > deadline || router_.state() != QProcess::Running)
                Die(QStringLiteral("%1 of %2 SMS were posted in time").arg(posted(first, count).size()).arg(count));
            QThread::msleep(20);
        }
        return sent;
    }

    // The first post of each tag in [FIRST, FIRST + COUNT).
    QHash<int, double> posted(int first, int count) const
    {
        QHash<int, double> out;
        // The range is half open: feed(50, 2000) looks at tags 50 to 2049. The first arrival
        // listed for a tag wins, so a repeat does not lengthen its latency.
        for (const HttpSink::Arrival& a : sink_.arrivals())
            if (a.tag >= first && a.tag < first + count && !out.contains(a.tag))
                out.insert(a.tag, a.ms);
        return out;
    }

    int posts() const { return sink_.requests(); }

    // Event log entries by source.
    QMap<QString, qint64> eventLog()
    {
        // Totals since the database was made, warm-up included; a source without entries has no
        // row and so no key here.
        QMap<QString, qint64> out;
        QSqlQuery query(reader_);
        if (!query.exec(QStringLiteral("SELECT Source, COUNT(*) FROM EventLog GROUP BY Source")))
            Die(QStringLiteral("cannot read the event log"));
        while (query.next())
            out.insert(query.value(0).toString(), query.value(1).toLongLong());
        return out;
    }

    // Process CPU so far of the Router and of each service, in ms.
    QList<std::pair<QString, double>> cpuMs() const
    {
        // The Router comes first, then the services in a fixed order. The caller pairs two of
        // these lists by position, so the order must be the same in every call.
        QList<std::pair<QString, double>> out{{QStringLiteral("tessel-router"), bench::ProcessCpuMs(router_.processId())}};
        // The services are children of the Router, not of this program, so their process numbers
        // come from their pid files.
        for (const char* program : {"tessel-portway", "tessel-arbiter", "tessel-linkwell"})
            out.append(std::pair<QString, double>(
                QLatin1String(program), bench::ProcessCpuMs(rpc::pidFileHolder(rpc::serverPidPath(QLatin1String(program))))));
        return out;
    }

    Commits routerCommits() const { return Commits::of(stats_.path(), QStringLiteral("tessel-router")); }
    std::pair<qint64, qint64> routerSwitches() const { return processSwitches(router_.processId()); }

private:
    static QString outputPath() { return home::root() + QStringLiteral("/router.out"); }

    // Members are destroyed in reverse order, so the database, declared first, goes last, after
    // the reader, the Router's process object and the sink.
    std::unique_ptr<bench::BenchDatabase> db_ = bench::BenchDatabase::sqlite();
    QTemporaryDir stats_;
    HttpSink sink_;
    quint16 smtpPort_ = 0;
    QProcess router_;
    QSqlDatabase reader_;
};

void run(int count, int rate)
{
    Installation installation;
    installation.startRouter();
    // Start-up costs and first-use work fall into this unmeasured feed, ahead of the first
    // readings.
    installation.feed(0, kWarmUp, rate);

    // The counters only grow, so each figure is the difference between a reading before the
    // measured feed and one after it. Anything added between the two blocks would be charged to
    // the SMS.
    const QList<std::pair<QString, double>> cpuBefore = installation.cpuMs();
    const Commits commitsBefore = installation.routerCommits();
    const std::pair<qint64, qint64> switchesBefore = installation.routerSwitches();
    const QMap<QString, qint64> logBefore = installation.eventLog();
    const QHash<int, double> sent = installation.feed(kWarmUp, count, rate);
    const QList<std::pair<QString, double>> cpuAfter = installation.cpuMs();
    const Commits commitsAfter = installation.routerCommits();
    const std::pair<qint64, qint64> switchesAfter = installation.routerSwitches();
    const QMap<QString, qint64> logAfter = installation.eventLog();

    double total = 0;
    for (qsizetype i = 0; i < cpuAfter.size(); ++i) {
        // Divides by the mails sent, which takes each mail as one SMS. A service that used 3,000
        // ms more over 2,000 mails shows 1.500.
        const double used = (cpuAfter[i].second - cpuBefore[i].second) / count;
        total += used;
        std::printf("steady-cpu-ms-per-sms %s: %.3f\n", qPrintable(cpuAfter[i].first), used);
    }
    std::printf("steady-cpu-ms-per-sms all programs: %.3f\n", total);
    // The subtraction is unsigned, so the later reading must come first; swapped arguments would
    // wrap round to a huge number.
    const auto perSms = [count](uint64_t after, uint64_t before) { return double(after - before) / count; };
    // Calls per batch is an average over the batches of the measured part only: 4,000 calls in 500
    // batches print as 8.0. With no new batch it prints 0.0 instead of dividing by zero.
    std::printf("router-commits-per-sms: %.2f (%.2f of batches, %.1f changing calls each); write lock waits per sms: "
                "%.2f\n",
                perSms(commitsAfter.commits, commitsBefore.commits), perSms(commitsAfter.batches, commitsBefore.batches),
                commitsAfter.batches > commitsBefore.batches
                    ? double(commitsAfter.batchCalls - commitsBefore.batchCalls)
                          / double(commitsAfter.batches - commitsBefore.batches)
                    : 0.0,
                perSms(commitsAfter.lockWaits, commitsBefore.lockWaits));
    std::printf("router-switches-per-sms: %.2f waits, %.2f others\n",
                double(switchesAfter.first - switchesBefore.first) / count,
                double(switchesAfter.second - switchesBefore.second) / count);
    qint64 entries = 0;
    for (auto it = logAfter.begin(); it != logAfter.end(); ++it) {
        // A source that first appears during the measured feed is missing from the earlier map,
        // where value() gives 0, so all its entries count as new.
        const qint64 added = it.value() - logBefore.value(it.key());
        entries += added;
        if (added > 0)
            std::printf("eventlog-entries-per-sms \"%s\": %.2f\n", qPrintable(it.key()), double(added) / count);
    }
    std::printf("eventlog-entries-per-sms all: %.2f\n", double(entries) / count);

    const QHash<int, double> posted = installation.posted(kWarmUp, count);
    QList<double> latencies;
    // Pairs the two times of a mail by tag, since posts may arrive in another order than the mails
    // were sent.
    for (auto it = sent.begin(); it != sent.end(); ++it)
        if (posted.contains(it.key()))
            latencies.append(posted[it.key()] - it.value());
    std::sort(latencies.begin(), latencies.end());
    // Takes an element of the sorted list without interpolation: of 2,000 latencies the median is
    // the one at index 1000. The cap keeps the index inside the list for any p up to 1, and an
    // empty list gives 0.
    const auto percentile = [&](double p) {
        return latencies.isEmpty() ? 0.0 : latencies[std::min(latencies.size() - 1, qsizetype(p * latencies.size()))];
    };
    std::printf("steady-median-ms: %.1f; p99-ms: %.1f\n", percentile(0.5), percentile(0.99));
    // The sink's count covers the whole run, so it is set against the warm-up and measured mails
    // together, 2,050 by default.
    std::printf("posts: %d for %d mails\n", installation.posts(), kWarmUp + count);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Help and version are answered before any installation is made; a result of zero or more is
    // the exit code, a negative one means carry on.
    const int answered = cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-routerlog", "[COUNT [RATE]]",
         "Runs the mail road under the Router on SQLite with the default logging settings and sends COUNT mails\n"
         "(default 2000) at RATE a second (default 200) after a short warm-up; prints the Router's CPU and commits\n"
         "per SMS, the event log entries per SMS by source and each service's CPU per SMS."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, like any negative value, so the
    // divisions by the count stay defined.
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const int rate = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 200;
    try {
        std::printf("programs: tessel-router starting tessel-portway, tessel-arbiter, tessel-linkwell; logging at "
                    "its defaults; %d mails at %d/s after %d of warm-up\n",
                    count, rate, kWarmUp);
        run(count, rate);
        return 0;
    } catch (const bench::BenchFailure& failure) {
        std::fprintf(stderr, "bench-routerlog: %s\n", failure.what());
        return 1;
    } catch (const ComError& failure) {
        std::fprintf(stderr, "bench-routerlog: %s\n", failure.what());
        return 1;
    }
}
