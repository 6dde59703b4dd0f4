// bench-roads: both roads of the gateway end to end on SQLite, each program
// in its own process: the mail gateway (tessel-portway), the rules host
// (tessel-arbiter), the transport service (tessel-linkwell, started by
// tessel-linkwell-start) and its modem driver (tessel-modemix).
//  - mail-to-sms: users' e-mails into the SMTP server (python smtplib, several
//    sessions in several processes, so that the feeder does not set the
//    rate) become SMS that the XML carrier posts to a loopback HTTP server;
//    delivered = the post arrived;
//  - sms-to-mail: SMS stored in the modem simulator (with their notices)
//    become e-mails in users' mail drops; delivered = the mail is in the drop.
// A transport service with the modem sends every SMS through it, so the roads
// run one after the other in the same run: the mail road with the XML carrier,
// then the SMS road with the modem (the transport service is started again
// between them; the other programs run throughout). Each road has two phases
// of COUNT messages (default 2,000): a burst (everything offered at once;
// prints messages per second from the first arrival to the last delivery) and
// a steady load at RATE per second (default 200; prints the time from arrival
// to delivery, median and 99th percentile, and the rate delivered). The mail
// road then has a third burst during which the transport service is
// SIGKILLed once, about a third of the way in, and started again: it prints
// the posts the kill repeated. Then checks that every message of each road
// was delivered, exactly once outside the killed burst.
//
// It runs twice, each time in a fresh installation: first with short polls
// (the rules host every 0.1 s, the transport service's outbound queue every
// 100 ms through TESSEL_BENCH_POLLING_OUT_MS, a setting for benchmarks only),
// then at the installation's default settings, where the programs find new
// work through the wake-ups they send each other. Besides the rates it prints
// each program's process CPU per message of a burst and of the steady load
// (from /proc) and how durable a commit is. The headline is the mail road's
// burst at defaults.
//
//   bench-roads [COUNT [RATE]]
//
// TESSEL_BENCH_PATIENCE_S bounds a phase (default 300 s); on a failure the
// transport service's log lines go to the file TESSEL_BENCH_TRANSPORT_LOG.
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
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "platform/cli/programhelp.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "platform/data/writestats.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace tessel;

namespace {

constexpr int kUsers = 10;
constexpr int kPollingOutMs = 100;   // short polls: the transport service's outbound poll
constexpr int kMaxSMTPCons = 32;     // the gateway's SMTP sessions at most
constexpr int kFeedSessions = 16;    // the feeder's sessions at once
constexpr int kFeedProcesses = 4;    // ... spread over this many processes
constexpr const char* kArbiterPolling = "0.1"; // short polls: the rules host's
constexpr int kLotsPerSecond = 20;   // the steady SMS load arrives in this many lots a second
// How long a phase may take; TESSEL_BENCH_PATIENCE_S shortens it for trials.
const double kPatienceMs = 1000.0 * (qEnvironmentVariableIsSet("TESSEL_BENCH_PATIENCE_S")
                                         ? qEnvironmentVariableIntValue("TESSEL_BENCH_PATIENCE_S")
                                         : 300);

[[noreturn]] void Die(const QString& why)
{
    throw bench::BenchFailure(why);
}



QString mobile(int user)
{
    return QStringLiteral("44770090000%1").arg(user);
}

// The installation: users, the rules' and programs' settings, the XML
// carrier pointed at the sink, the modem on the simulator's terminal.
void configure(quint16 smtpPort, quint16 pop3Port, quint16 sinkPort, const QString& modemPort, bool shortPolls)
{
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("DomainName"), QStringLiteral("gw.example"));
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("SMTPSvrPort"), QString::number(smtpPort));
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("POP3SvrPort"), QString::number(pop3Port));
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("MaxSMTPCons"), QString::number(kMaxSMTPCons));
    if (shortPolls)
        bench::WriteSetting(QStringLiteral("\\Services\\Arbiter"), QStringLiteral("PollingInt"),
                 QString::fromLatin1(kArbiterPolling));
    bench::WriteSetting(QStringLiteral("\\Pallor\\BusObject_0\\Inbound"), QStringLiteral("MOMessages"), QStringLiteral("1"));
    bench::WriteSetting(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("0"));

    DataHandler data;
    bench::WriteMailRoadUsers(data, kUsers);

    // The mobiles' network goes to the XML carrier.
    const QStringList off{QStringLiteral("Hlnk_Enabled"), QStringLiteral("VF2_Enabled"), QStringLiteral("VF1_Enabled"),
                          QStringLiteral("Modx_Enabled"), QStringLiteral("TC1_Enabled")};
    for (const QString& name : off)
        data.WriteConfItem(QStringLiteral("Linkwell"), name, QStringLiteral("0"), false);
    if (shortPolls)
        data.WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("G_PollingOut"), QStringLiteral("15"), false);
    bench::WriteXmlCarrier(data, sinkPort);

    modemix::test::MapPort(1, modemPort);
    modemix::test::WriteGlobal(QStringLiteral("CommsMode"), QStringLiteral("1"));
    modemix::test::WriteGlobal(QStringLiteral("StateChkInterval"), QStringLiteral("0"));
    modemix::test::WriteDevice(1, {{QStringLiteral("DeviceName"), QStringLiteral("Bench")},
                                   {QStringLiteral("FlushMemory"), QStringLiteral("1")}});
}

QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// An SMS-DELIVER in UCS-2 from +NUMBER (12 digits).
QByteArray deliverPdu(const QString& number, const QString& text)
{
    QByteArray address;
    for (int i = 0; i < number.size(); i += 2)
        address += number.at(i + 1).toLatin1() + QByteArray(1, number.at(i).toLatin1());
    QByteArray ud;
    for (QChar c : text)
        ud += hex2(c.unicode() >> 8) + hex2(c.unicode() & 0xFF);
    return QByteArray("0791448720003023") + "04" + hex2(int(number.size())) + "91" + address + "00" + "08" +
           "62214101000000" + hex2(int(ud.size() / 2)) + ud;
}

// One road's messages by tag: when each arrived and when it was first
// delivered.
struct Road {
    const char* name;
    QHash<int, double> arrived;
    QHash<int, double> delivered;
    int deliveries = 0; // repeats included

    void deliver(int tag, double ms)
    {
        ++deliveries;
        if (!delivered.contains(tag))
            delivered.insert(tag, ms);
    }
    bool complete(int first, int count) const
    {
        for (int tag = first; tag < first + count; ++tag)
            if (!delivered.contains(tag) || !arrived.contains(tag))
                return false;
        return true;
    }
    QList<double> latencies(int first, int count) const
    {
        QList<double> out;
        for (int tag = first; tag < first + count; ++tag)
            if (delivered.contains(tag) && arrived.contains(tag))
                out.append(delivered[tag] - arrived[tag]);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Messages per second offered: from the phase's first arrival to its last.
    double offered(int first, int count) const
    {
        double from = 1e300, to = 0;
        for (int tag = first; tag < first + count; ++tag) {
            from = std::min(from, arrived.value(tag, 1e300));
            to = std::max(to, arrived.value(tag, 0));
        }
        return to > from ? (count - 1) / ((to - from) / 1000.0) : 0;
    }
    // Messages per second from the phase's first arrival to its last delivery.
    double rate(int first, int count) const
    {
        double from = 1e300, to = 0;
        for (int tag = first; tag < first + count; ++tag) {
            from = std::min(from, arrived.value(tag, 1e300));
            to = std::max(to, delivered.value(tag, 0));
        }
        return to > from ? count / ((to - from) / 1000.0) : 0;
    }
};

double percentile(const QList<double>& sorted, double p)
{
    return sorted.isEmpty() ? 0 : sorted[std::min(sorted.size() - 1, qsizetype(p * sorted.size()))];
}

// The programs under test, each in its own process.
class Programs {
public:
    ~Programs()
    {
        for (QProcess* process : {&transport, &host, &gateway})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(20000))
                    process->kill();
            }
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 3000);
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-modemix")), 3000);
    }

    void startCore(quint16 smtpPort)
    {
        const QString bin = QCoreApplication::applicationDirPath();
        gateway.setProcessChannelMode(QProcess::ForwardedChannels);
        gateway.start(bin + QStringLiteral("/tessel-portway"), {QStringLiteral("--foreground")});
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(bin + QStringLiteral("/tessel-arbiter"), {QStringLiteral("--foreground")});
        for (QProcess* process : {&gateway, &host})
            if (!process->waitForStarted())
                Die(process->program() + QStringLiteral(" did not start"));
        const double deadline = MonotonicMs() + 120000;
        QTcpSocket smtp;
        for (;;) {
            smtp.connectToHost(QHostAddress::LocalHost, smtpPort);
            if (smtp.waitForConnected(1000))
                break;
            smtp.abort();
            if (gateway.state() == QProcess::NotRunning || MonotonicMs() > deadline)
                Die(QStringLiteral("the mail gateway does not listen"));
            QThread::msleep(100);
        }
        smtp.abort();
    }

    // The transport service reads its connectors when it starts.
    void startTransport(bool modem)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TESSEL_BENCH_POLLING_OUT_MS"));
        if (shortPolls)
            env.insert(QStringLiteral("TESSEL_BENCH_POLLING_OUT_MS"), QString::number(kPollingOutMs));
        transport.setProcessEnvironment(env);
        transport.setProcessChannelMode(QProcess::MergedChannels);
        transportOut.clear();
        transport.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessel-linkwell-start"),
                        {QStringLiteral("1")});
        if (!transport.waitForStarted())
            Die(QStringLiteral("tessel-linkwell-start did not start"));
        const double deadline = MonotonicMs() + 120000;
        // With the modem, the inbound half starts once the modem's stored
        // messages are listed.
        const QByteArray ready = modem ? "(Inbound Service) Service started" : "Service started";
        while (!transportOut.contains(ready)) {
            transport.waitForReadyRead(500);
            transportOut += transport.readAll();
            if (transport.state() == QProcess::NotRunning || MonotonicMs() > deadline)
                Die(QStringLiteral("the transport service did not start:\n") + QString::fromLocal8Bit(transportOut));
        }
    }

    // Ends the transport service at once (SIGKILL, as a crash would) and
    // starts it again.
    void killTransport()
    {
        const qint64 pid = rpc::pidFileHolder(rpc::serverPidPath(QStringLiteral("tessel-linkwell")));
        if (pid <= 0)
            Die(QStringLiteral("the transport service's process is not known"));
        ::kill(pid_t(pid), SIGKILL);
        if (!transport.waitForFinished(30000))
            transport.kill();
        transport.waitForFinished(5000);
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 5000);
        startTransport(false);
    }

    void stopTransport()
    {
        transport.terminate();
        if (!transport.waitForFinished(30000))
            transport.kill();
        transport.waitForFinished(5000);
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 5000);
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-modemix")), 5000);
    }

    // Keeps the transport service's log lines from filling its pipe.
    void drain()
    {
        // The service waits on its client's log lines: read them as they come.
        while (transport.waitForReadyRead(0))
            transportOut += transport.readAll();
        transportOut += transport.readAll();
        if (transportOut.size() > (1 << 20))
            transportOut = transportOut.right(1 << 16);
    }
    bool running() const
    {
        return gateway.state() == QProcess::Running && host.state() == QProcess::Running &&
               transport.state() == QProcess::Running;
    }

    // Process CPU so far (user and system, every thread, in ms) of each
    // program of the roads that runs now.
    QList<std::pair<QString, double>> cpuMs() const
    {
        QList<std::pair<QString, double>> out;
        const auto add = [&out](const QString& name, qint64 pid) {
            if (pid > 0)
                out.append({name, bench::ProcessCpuMs(pid)});
        };
        add(QStringLiteral("tessel-portway"), gateway.processId());
        add(QStringLiteral("tessel-arbiter"), host.processId());
        add(QStringLiteral("tessel-linkwell"), rpc::pidFileHolder(rpc::serverPidPath(QStringLiteral("tessel-linkwell"))));
        add(QStringLiteral("tessel-linkwell-start"), transport.processId());
        add(QStringLiteral("tessel-modemix"), rpc::pidFileHolder(rpc::serverPidPath(QStringLiteral("tessel-modemix"))));
        return out;
    }


    bool shortPolls = false;
    QProcess gateway;
    QProcess host;
    QProcess transport;
    QByteArray transportOut;
};

// Reads the mail drops: every mail written since the last look, by tag.
class MailDrops {
public:
    MailDrops()
    {
        static int made = 0;
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-drops-%1").arg(++made));
        db_.setDatabaseName(home::databasePath());
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db_.open())
            Die(QStringLiteral("cannot read the database"));
    }

    void look(Road& road)
    {
        static const QRegularExpression tag(QStringLiteral("Tag-i(\\d+)-z"));
        QSqlQuery query(db_);
        query.prepare(QStringLiteral("SELECT GWQID, Body FROM GWQueue WHERE Direction = 'O' AND GWQID > ? "
                                     "ORDER BY GWQID"));
        query.addBindValue(last_);
        if (!query.exec())
            return; // busy: the next look
        const double now = MonotonicMs();
        while (query.next()) {
            last_ = std::max(last_, query.value(0).toLongLong());
            const QRegularExpressionMatch match = tag.match(query.value(1).toString());
            if (match.hasMatch())
                road.deliver(match.captured(1).toInt(), now);
        }
    }

    QString text(const QString& sql)
    {
        QSqlQuery query(db_);
        QString out;
        if (query.exec(sql))
            while (query.next())
                out += query.value(0).toString() + QLatin1Char('\n');
        return out;
    }

    qint64 scalar(const QString& sql)
    {
        QSqlQuery query(db_);
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }

private:
    QSqlDatabase db_;
    qint64 last_ = 0;
};

struct Bench {
    modemsim::ModemSim& sim;
    HttpSink& sink;
    Programs& programs;
    MailDrops& drops;
    quint16 smtpPort;
    Road mail{"mail-to-sms", {}, {}, 0};
    Road sms{"sms-to-mail", {}, {}, 0};
    qsizetype sinkSeen = 0;

    void storeSms(int tag)
    {
        const int user = tag % kUsers;
        const QByteArray pdu =
            deliverPdu(mobile(user), QStringLiteral("user%1@corp.example Tag-i%2-z").arg(user).arg(tag));
        sim.with([&](modemsim::ModemCore& m) { m.storeMessage(modemsim::StoredMessage::fromPdu(pdu), true); });
        sms.arrived.insert(tag, MonotonicMs());
    }

    void look()
    {
        const QList<HttpSink::Arrival> arrivals = sink.arrivals();
        for (; sinkSeen < arrivals.size(); ++sinkSeen)
            mail.deliver(arrivals[sinkSeen].tag, arrivals[sinkSeen].ms);
        drops.look(sms);
        programs.drain();
    }

    // COUNT messages on one road, tags from FIRST; RATE per second, or all
    // at once with 0. `during`, when given, runs at each look.
    void phase(Road& road, int first, int count, int rate, const std::function<void()>& during = {})
    {
        const bool mailRoad = &road == &mail;
        QProcess feeder;
        QByteArray feederOut;
        bool fed = !mailRoad;
        if (mailRoad) {
            feeder.start(QStringLiteral("python3"),
                         {QStringLiteral(TESSEL_ROADS_MAILFEED), QString::number(smtpPort), QString::number(first),
                          QString::number(count), QString::number(rate), QString::number(kFeedSessions),
                          QString::number(kFeedProcesses)});
            if (!feeder.waitForStarted())
                Die(QStringLiteral("the mail feeder did not start"));
        }

        const double start = MonotonicMs();
        const double deadline = start + kPatienceMs;
        int stored = mailRoad ? count : 0;
        while (MonotonicMs() < deadline) {
            // The SMS due by now, in lots.
            const int lot = rate > 0 ? std::max(1, rate / kLotsPerSecond) : 100;
            const int lotsDue = int((MonotonicMs() - start) * kLotsPerSecond / 1000.0) + 1;
            const int due = rate > 0 ? std::min(count, lotsDue * lot) : std::min(count, stored + lot);
            for (; stored < due; ++stored)
                storeSms(first + stored);
            if (!fed) {
                feederOut += feeder.readAllStandardOutput();
                if (feeder.state() == QProcess::NotRunning) {
                    feederOut += feeder.readAllStandardOutput();
                    if (feeder.exitCode() != 0)
                        Die(QStringLiteral("the mail feeder failed: ") +
                            QString::fromLocal8Bit(feeder.readAllStandardError()));
                    for (const QByteArray& line : feederOut.split('\n')) {
                        const QList<QByteArray> fields = line.trimmed().split(' ');
                        if (fields.size() == 2)
                            mail.arrived.insert(fields[0].toInt(), fields[1].toDouble());
                    }
                    fed = true;
                }
            }
            look();
            if (during)
                during();
            if (fed && stored == count && road.complete(first, count))
                return;
            if (!programs.running())
                Die(QStringLiteral("a program ended during the run:\n") + QString::fromLocal8Bit(programs.transportOut));
            if (!fed)
                feeder.waitForFinished(5);
            else
                QThread::msleep(5);
        }
        if (qEnvironmentVariableIsSet("TESSEL_BENCH_TRANSPORT_LOG")) {
            QFile out(qEnvironmentVariable("TESSEL_BENCH_TRANSPORT_LOG"));
            if (out.open(QIODevice::WriteOnly))
                out.write(programs.transportOut);
        }
        QStringList lines;
        for (const QByteArray& line : programs.transportOut.split('\n'))
            if (!line.contains("outbound message") && !line.contains("Message sent") && !line.contains("received OK"))
                lines << QString::fromLocal8Bit(line);
        const int onModem = sim.with([](modemsim::ModemCore& m) {
            int n = 0;
            for (const QByteArray& name : m.store().storageNames())
                n += m.store().used(name);
            return n;
        });
        Die(QStringLiteral("%1: %2 of the %3 messages arrived in time; %8 on the modem; waiting: %4 users' mails, %5 "
                           "SMS out, %6 SMS in\n%7")
                .arg(QString::fromLatin1(road.name))
                .arg(road.latencies(first, count).size())
                .arg(count)
                .arg(drops.scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")))
                .arg(drops.scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'O'")))
                .arg(drops.scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'I'")))
                .arg(drops.text(QStringLiteral("SELECT Status || ' ' || Retries || ' ' || COALESCE(LastError, '') || ' ' "
                                               "|| Body FROM SMSQueue WHERE Direction = 'O' LIMIT 3")) +
                     lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(QLatin1Char('\n')))
                .arg(onModem));
    }
};

// The transport service's connectors for a road: a run with the modem sends
// every SMS through it, so the XML carrier serves the mail road alone.
void useConnectors(bool modem)
{
    DataHandler data;
    data.WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("Modx_Enabled"), modem ? QStringLiteral("1") : QStringLiteral("0"), false);
    data.WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("TC1_Enabled"), modem ? QStringLiteral("0") : QStringLiteral("1"), false);
}

// Process CPU per message of one burst, per program and in all.
struct CpuUse {
    QList<std::pair<QString, double>> before;
    void print(const char* prefix, const char* road, const Programs& programs, int count) const
    {
        double total = 0;
        for (const auto& [name, ms] : programs.cpuMs()) {
            double start = 0;
            for (const auto& [was, wasMs] : before)
                if (was == name)
                    start = wasMs;
            const double used = (ms - start) / count;
            total += used;
            std::printf("%s%s-cpu-ms-per-sms %s: %.3f\n", prefix, road, qPrintable(name), used);
        }
        std::printf("%s%s-cpu-ms-per-sms all programs: %.3f\n", prefix, road, total);
    }
};

// The SQLite write figures of each program's threads so far, from the files
// the programs keep in the folder TESSEL_BENCH_DATA_STATS names.
struct WriteFigures {
    QMap<QString, writestats::ThreadFigures> writers; // by "program thread"

    static WriteFigures take(const QString& folder)
    {
        WriteFigures out;
        const QDir dir(folder);
        for (const QString& file : dir.entryList({QStringLiteral("*.stats")}, QDir::Files)) {
            // PROGRAM-PID.stats; a program started again adds to its figures.
            const QString program = file.left(file.lastIndexOf(QLatin1Char('-')));
            if (!program.startsWith(QLatin1String("tessel-")))
                continue;
            for (const writestats::ThreadFigures& thread : writestats::read(dir.filePath(file))) {
                writestats::ThreadFigures& sum = out.writers[program + QLatin1Char(' ') + thread.thread];
                sum.thread = thread.thread;
                for (int c = 0; c < writestats::kCounters; ++c)
                    sum.values[c] += thread.values[c];
            }
        }
        return out;
    }

    // What each writer did since BEFORE.
    void print(const char* prefix, const char* road, const WriteFigures& before) const
    {
        using namespace writestats;
        for (auto it = writers.begin(); it != writers.end(); ++it) {
            uint64_t v[kCounters];
            const auto was = before.writers.find(it.key());
            for (int c = 0; c < kCounters; ++c)
                v[c] = it->values[c] - (was == before.writers.end() ? 0 : was->values[c]);
            if (v[Commits] == 0 && v[LockWaits] == 0)
                continue;
            const auto ms = [](uint64_t ns) { return double(ns) / 1e6; };
            std::printf("%s%s-writes %s: %llu commits (%llu of batches, %.1f changing calls each; %.2f ms a batch's COMMIT), "
                        "write lock held %.0f ms, waited for %llu times %.0f ms; %llu checkpoints %.0f ms\n",
                        prefix, road, qPrintable(it.key()), (unsigned long long)v[Commits],
                        (unsigned long long)v[BatchCommits],
                        v[BatchCommits] ? double(v[BatchCalls]) / double(v[BatchCommits]) : 0.0,
                        v[BatchCommits] ? ms(v[CommitNs]) / double(v[BatchCommits]) : 0.0, ms(v[HeldNs]),
                        (unsigned long long)v[LockWaits], ms(v[LockWaitNs]), (unsigned long long)v[Checkpoints],
                        ms(v[CheckpointNs]));
        }
    }
};

// Both roads in a fresh installation; prints the figures with PREFIX before
// each name. False when a message was lost or came twice.
bool runRoads(bool shortPolls, int count, int rate, double& headline)
{
    const char* prefix = shortPolls ? "short-polls-" : "";
    auto db = bench::BenchDatabase::sqlite();
    // The programs keep their write figures here (see WriteFigures).
    QTemporaryDir statsDir;
    if (!statsDir.isValid())
        Die(QStringLiteral("cannot make a folder for the write figures"));
    qputenv("TESSEL_BENCH_DATA_STATS", QFile::encodeName(statsDir.path()));
    HttpSink sink;
    modemsim::ModemSim sim;
    if (!sim.start())
        Die(QStringLiteral("the modem simulator did not start"));
    sim.with([&](modemsim::ModemCore& m) { m.setStorage("SM", 4 * count + 100); });
    const quint16 smtpPort = bench::FreePort(quint16(22000 + QCoreApplication::applicationPid() % 2000 + (shortPolls ? 0 : 50)));
    const quint16 pop3Port = bench::FreePort(smtpPort);
    configure(smtpPort, pop3Port, sink.port(), sim.portName(), shortPolls);

    Programs programs;
    programs.shortPolls = shortPolls;
    programs.startCore(smtpPort);
    MailDrops drops;
    Bench bench{sim, sink, programs, drops, smtpPort};

    // The mail road through the XML carrier, then the SMS road through
    // the modem, the transport service started for each.
    int killRepeats = 0;
    bool killed = false;
    for (Road* road : {&bench.mail, &bench.sms}) {
        const bool modem = road == &bench.sms;
        if (modem)
            programs.stopTransport();
        useConnectors(modem);
        programs.startTransport(modem);
        const CpuUse cpu{programs.cpuMs()};
        const WriteFigures writes = WriteFigures::take(statsDir.path());
        bench.phase(*road, 0, count, 0);
        cpu.print(prefix, road->name, programs, count);
        WriteFigures::take(statsDir.path()).print(prefix, road->name, writes);
        const CpuUse steadyCpu{programs.cpuMs()};
        const WriteFigures steadyWrites = WriteFigures::take(statsDir.path());
        bench.phase(*road, count, count, rate);
        const QByteArray steadyName = QByteArray(road->name) + "-steady";
        steadyCpu.print(prefix, steadyName.constData(), programs, count);
        WriteFigures::take(statsDir.path()).print(prefix, steadyName.constData(), steadyWrites);
        if (modem)
            continue;
        // A burst with a kill of the transport service a third of the way in.
        const int before = road->deliveries;
        const int first = 2 * count;
        bench.phase(*road, first, count, 0, [&] {
            if (killed)
                return;
            int posted = 0;
            for (int tag = first; tag < first + count; ++tag)
                posted += road->delivered.contains(tag) ? 1 : 0;
            if (posted < count / 3)
                return;
            killed = true;
            programs.killTransport();
        });
        killRepeats = road->deliveries - before - count;
    }

    std::printf("%sdatabase: sqlite (%s)\n", prefix, qPrintable(db->durability()));
    if (shortPolls)
        std::printf("%ssettings: rules host PollingInt %s s; transport outbound poll %d ms (TESSEL_BENCH_POLLING_OUT_MS); "
                    "MaxSMTPCons %d\n",
                    prefix, kArbiterPolling, kPollingOutMs, kMaxSMTPCons);
    else
        std::printf("settings: the installation's defaults (rules host PollingInt 10 s, G_PollingOut 45 s), new work "
                    "found through wake-ups; MaxSMTPCons %d\n",
                    kMaxSMTPCons);
    bool once = true;
    std::printf("%smail-to-sms-kill-repeats: %d (a burst of %d, the transport service SIGKILLed once%s)\n", prefix,
                killRepeats, count, killed ? " a third of the way in" : ": it ended before the kill");
    for (Road* road : {&bench.mail, &bench.sms}) {
        const QList<double> steady = road->latencies(count, count);
        std::printf("%s%s-burst-per-s: %.1f\n", prefix, road->name, road->rate(0, count));
        std::printf("%s%s-burst-offered-per-s: %.1f\n", prefix, road->name, road->offered(0, count));
        std::printf("%s%s-steady-offered-per-s: %.1f\n", prefix, road->name, road->offered(count, count));
        std::printf("%s%s-steady-delivered-per-s: %.1f\n", prefix, road->name, road->rate(count, count));
        std::printf("%s%s-steady-median-ms: %.0f\n", prefix, road->name, percentile(steady, 0.5));
        std::printf("%s%s-steady-p99-ms: %.0f\n", prefix, road->name, percentile(steady, 0.99));
        // The mail road's killed burst may repeat what the kill cut short.
        const int phases = road == &bench.mail ? 3 : 2;
        const int repeats = road == &bench.mail ? killRepeats : 0;
        const bool exact = road->delivered.size() == phases * count && road->deliveries == phases * count + repeats;
        std::printf("%s%s-delivered: %lld distinct, %d deliveries of %d\n", prefix, road->name,
                    qint64(road->delivered.size()), road->deliveries, phases * count);
        once = once && exact;
    }
    headline = bench.mail.rate(0, count);
    // How often the driver read a modem location again before deleting it.
    const auto [reads, rereads] = sim.with([](modemsim::ModemCore& m) {
        QHash<QByteArray, bool> readSinceDelete;
        int all = 0, again = 0;
        for (const QByteArray& line : m.commandLines()) {
            if (line.startsWith("AT+CMGR=")) {
                ++all;
                again += readSinceDelete.value(line.mid(8)) ? 1 : 0;
                readSinceDelete.insert(line.mid(8), true);
            } else if (line.startsWith("AT+CMGD=")) {
                readSinceDelete.insert(line.mid(8), false);
            }
        }
        return std::pair<int, int>(all, again);
    });
    std::printf("%ssms-modem-reads: %d for %d messages, %d of a location read before without its delete\n", prefix,
                reads, 2 * count, rereads);
    // What the stores say, beside what arrived.
    QThread::msleep(500);
    bench.look();
    const qint64 sent = drops.scalar(QStringLiteral("SELECT COUNT(*) FROM TransLog WHERE Direction = 'O' AND "
                                                    "Status = 1"));
    const qint64 waiting = drops.scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")) +
                           drops.scalar(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'"));
    std::printf("%stranslog-sent: %lld; items still queued: %lld; carrier posts: %d\n", prefix, sent, waiting,
                sink.requests());
    once = once && sent == 3 * count && waiting == 0;
    std::printf("%seach-delivered-once: %s\n", prefix, once ? "yes" : "no");
    std::fflush(stdout);
    return once;
}

} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-roads", "[COUNT [RATE]]",
         "Runs both roads end to end on SQLite with every program in its own process, first with short polls, then at\n"
         "the default settings: a burst of COUNT messages per road (default 2000), then COUNT at RATE a second\n"
         "(default 200); prints messages per second, latency and each program's CPU per SMS; then a burst of the\n"
         "mail road during which the transport service is SIGKILLed once, and the posts the kill repeated."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const int rate = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 200;
    try {
        std::printf("programs: tessel-portway, tessel-arbiter, tessel-linkwell, tessel-modemix (own processes); "
                    "burst: %d per road offered at once; steady: %d per road at %d/s; the mail road runs first with "
                    "the XML carrier, then the SMS road with the modem (a transport service with the modem sends every "
                    "SMS through it)\n",
                    count, count, rate);
        double shortHeadline = 0;
        double headline = 0;
        const bool shortOnce = runRoads(true, count, rate, shortHeadline);
        const bool once = runRoads(false, count, rate, headline);
        std::printf("mail-to-sms-burst-per-s at defaults: %.1f\n", headline);
        return shortOnce && once ? 0 : 1;
    } catch (const bench::BenchFailure& failure) {
        std::fprintf(stderr, "bench-roads: %s\n", failure.what());
        return 1;
    } catch (const ComError& failure) {
        std::fprintf(stderr, "bench-roads: %s\n", failure.what());
        return 1;
    }
}
