// bench-pass: the rules host's lone passes at a steady rate, in one process
// on a throwaway SQLite installation set up as bench-roads sets up its own.
// The host runs as its service does (wake-ups, the event loop); the bench
// stores one item, sends the host its wake-up and waits for the pass to end
// before it stores the next:
//  - mail: a user's e-mail to a mobile, as the mail gateway stores it, that
//    the Outbound rules turn into an SMS;
//  - sms: an SMS from a mobile to a user's address, as the transport service
//    stores it, that the Inbound rules turn into an e-mail.
// Prints the processor time per pass of each road (from the wake-up to the
// pass's end), and its parts in user space and in the kernel. Under
// callgrind only that span is collected:
//
//   valgrind --tool=callgrind --collect-atstart=no bin/bench-pass 400 mail
//
//   bench-pass [COUNT [mail|sms]]    (400 of each road)
#include "arbiter/arbiterservice.h"
#include "arbiter/arbitersettings.h"
#include "benchdatabase.h"
#include "benchfailure.h"
#include "benchsetup.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "platform/cli/programhelp.h"
#include "platform/data/connectionhold.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "portway/eventlogfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define COLLECT_ON() CALLGRIND_TOGGLE_COLLECT
#define COLLECT_OFF() CALLGRIND_TOGGLE_COLLECT
#else
#define COLLECT_ON()
#define COLLECT_OFF()
#endif

#include <cstdio>
#include <sys/resource.h>

using namespace tessel;

namespace {

constexpr int kUsers = 10;

[[noreturn]] void die(const QString& why)
{
    throw bench::BenchFailure(why);
}

// The process's processor time so far, in user space and in the kernel.
struct CpuTime {
    qint64 userNs = 0;
    qint64 systemNs = 0;
};

CpuTime processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) { return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_usec) * 1000; };
    return {ns(usage.ru_utime), ns(usage.ru_stime)};
}


QString mobile(int user)
{
    return QStringLiteral("44770090000%1").arg(user);
}

// The users, the rules' settings and the mobiles' network, as bench-roads
// has them.
void configure(DataHandler& data)
{
    bench::WriteSetting(QStringLiteral("\\Services\\Portway"), QStringLiteral("DomainName"), QStringLiteral("gw.example"));
    bench::WriteSetting(QStringLiteral("\\Pallor\\BusObject_0\\Inbound"), QStringLiteral("MOMessages"), QStringLiteral("1"));
    bench::WriteSetting(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("0"));
    for (int user = 0; user < kUsers; ++user) {
        if (!data.WriteUser(QString(), modUtils::CreateGUIDString(), QStringLiteral("mobile%1").arg(user),
                            QStringLiteral("Mobile %1").arg(user), QString(), QString(),
                            QStringLiteral("mobile%1@corp.example").arg(user), mobile(user), QString(), QString(),
                            QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0"), QStringLiteral("1")) ||
            !data.WriteUser(QString(), modUtils::CreateGUIDString(), QStringLiteral("user%1").arg(user),
                            QStringLiteral("User %1").arg(user), QString(), QString(),
                            QStringLiteral("user%1@corp.example").arg(user), QString(), QString(),
                            QStringLiteral("user%1").arg(user), QString(), QStringLiteral("1"), QStringLiteral("0"),
                            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")))
            die(QStringLiteral("cannot write the users"));
    }
    // The installation's storage key, which the transaction log's first
    // entry would otherwise make.
    if (cryptosettings::StorageKey().isEmpty())
        die(QStringLiteral("no storage key"));
    if (!data.WritePrefix(QStringLiteral("0"), QStringLiteral("4477009"), QStringLiteral("4"), QStringLiteral("0")))
        die(QStringLiteral("cannot write the mobiles' prefix"));
}

// Stores item I of the road.
void store(DataHandler& data, bool mail, int i)
{
    const int user = i % kUsers;
    const QString tag = QStringLiteral("Tag-%1%2-z").arg(mail ? QLatin1Char('o') : QLatin1Char('i')).arg(i);
    if (mail) {
        const QString sender = QStringLiteral("user%1@corp.example").arg(user);
        if (!data.StoreReceivedMail(QDateTime::currentDateTime().toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")),
                                    QStringLiteral("127.0.0.1"), QStringLiteral("<%1@bench>").arg(i),
                                    QStringLiteral("Windows-1252"), sender, QStringLiteral("User %1").arg(user),
                                    mobile(user) + QStringLiteral("@gw.example"), QStringLiteral("Bench"), tag))
            die(QStringLiteral("mail %1 not stored").arg(i));
        return;
    }
    if (!data.WriteSMSItem(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                           QStringLiteral("Modem 1"), modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"),
                           QLatin1Char('+') + mobile(user), QString(), QString(), QString(),
                           QStringLiteral("user%1@corp.example %2").arg(user).arg(tag), QStringLiteral("I"), QString(),
                           QStringLiteral("0"), QStringLiteral("00")))
        die(QStringLiteral("SMS %1 not stored").arg(i));
}

// Runs COUNT lone passes of one road after a first one; gives the processor time they took.
CpuTime runRoad(QCoreApplication& app, ArbiterService& service, DataHandler& data, bool mail, int count)
{
    int done = 0;
    CpuTime cpu;
    CpuTime started;
    QString failure;
    // Pass 0 loads and readies the rules: not counted.
    // The wake-up is the storing program's work, not the host's.
    const auto next = [&] {
        store(data, mail, done);
        wake::notify(wake::Program::RulesHost);
        if (done > 0) {
            COLLECT_ON();
        }
        started = processCpu();
    };
    // Queued: the pass has ended and the service set its timer when it comes.
    const QMetaObject::Connection connection = QObject::connect(
        &service, &ArbiterService::PassDone, &app,
        [&](const RuleHost::PassResult& result) {
            if (done > 0) {
                const CpuTime now = processCpu();
                COLLECT_OFF();
                cpu.userNs += now.userNs - started.userNs;
                cpu.systemNs += now.systemNs - started.systemNs;
            }
            const int removed = mail ? result.outboundRemoved : result.inboundRemoved;
            const int seen = result.inboundSeen + result.outboundSeen;
            if (seen != 1 || removed != 1) {
                failure = QStringLiteral("pass %1 saw %2 items and removed %3").arg(done).arg(seen).arg(removed);
                app.exit(1);
                return;
            }
            if (++done > count) {
                app.exit(0);
                return;
            }
            next();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(0, &app, next);
    const int code = app.exec();
    QObject::disconnect(connection);
    if (code != 0)
        die(failure.isEmpty() ? QStringLiteral("the event loop ended early") : failure);
    return cpu;
}

int run(QCoreApplication& app, int count, const QString& roads)
{
    const std::unique_ptr<bench::BenchDatabase> database = bench::BenchDatabase::sqlite();
    QTextStream out(stdout);
    DataHandler data;
    QObject::connect(&data, &DataHandler::EventLog,
                     [](QString, int, QString, QString message) { die(QStringLiteral("failed: ") + message); });
    configure(data);
    // As on a running gateway, the settings file is older than a second:
    // one changed since is read again at every look.
    QThread::msleep(1100);
    {
        // As the program's --foreground: the database held, lines to the log
        // file as its mode says.
        const ConnectionHold hold;
        EventLogFile log(home::logPath());
        log.SetLogMode(ArbiterSettings::Read().LogMode);
        // The programs a pass wakes take their notices.
        wake::Listener transport(wake::Program::Transport);
        wake::Listener gateway(wake::Program::MailGateway);
        QString problem;
        if (!QDir().mkpath(home::runDir()))
            die(QStringLiteral("cannot make ") + home::runDir());
        if (!transport.listen(problem) || !gateway.listen(problem))
            die(QStringLiteral("cannot listen for wake-ups: ") + problem);
        ArbiterService service([&log](qint32 type, const QString& source, const QString& message) {
            log.Write(type, source, message);
        });
        service.Start();
        // The first pass finds nothing and readies nothing.
        QObject::connect(&service, &ArbiterService::PassDone, &app, [&app] { app.exit(0); });
        app.exec();
        QObject::disconnect(&service, &ArbiterService::PassDone, &app, nullptr);
        for (const bool mail : {true, false}) {
            const QString road = mail ? QStringLiteral("mail") : QStringLiteral("sms");
            if (!roads.isEmpty() && roads != road)
                continue;
            const CpuTime cpu = runRoad(app, service, data, mail, count);
            const auto perPass = [count](qint64 ns) { return QString::number(double(ns) / 1000.0 / count, 'f', 1); };
            out << road << "_lone_pass_cpu_us: " << perPass(cpu.userNs + cpu.systemNs) << " (user "
                << perPass(cpu.userNs) << ", kernel " << perPass(cpu.systemNs) << ")" << Qt::endl;
        }
        service.Stop();
    }
    SqlDataAccess::CloseCachedConnections();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-pass", "[COUNT [mail|sms]]",
         "Runs the rules host's service over COUNT lone items of each road (default 400; or of the road named),\n"
         "one at a time: a user's e-mail that becomes an SMS, an SMS that becomes a user's e-mail, each stored,\n"
         "woken for, and passed before the next, in a throwaway SQLite installation. Prints the processor time\n"
         "per pass, in all and in user space and the kernel. Under callgrind (--collect-atstart=no) only the\n"
         "passes are collected."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 400;
    const QString roads = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!roads.isEmpty() && roads != QLatin1String("mail") && roads != QLatin1String("sms")) {
        std::fprintf(stderr, "bench-pass: the road is mail or sms\n");
        return 2;
    }
    try {
        return run(app, count, roads);
    } catch (const bench::BenchFailure& failure) {
        std::fprintf(stderr, "bench-pass: %s\n", failure.what());
        return 1;
    }
}
