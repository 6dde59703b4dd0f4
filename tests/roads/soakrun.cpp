/*
 * Puts a load of mails and SMS through the installed programs, kills some of them on the way,
 * starts them again and then works out whether anything was lost or repeated too often. A run
 * configures ports, users and one road, starts the programs, and polls with pump() feeding the
 * load until each kill's trigger fires and at last settled() holds; check() then compares both
 * ends. Messages are matched by the tag in their text, and kill() records which tags were in
 * flight, since those alone may be repeated. Program output gathers in one growing buffer,
 * transportOut_, and offsets into it tell new lines from old ones. Failures are collected as text
 * in the Report instead of being thrown.
 */
#include "soakrun.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "linkwell/settings/carriersettings.h"
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "roads/httpsink.h"
#include "support/testenv.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace tessel::soak {

namespace {

// The feeder is given the same number, and SMS i is addressed to user i % kUsers, so the checks
// can tell from a tag alone whose drop it belongs in.
constexpr int kUsers = 3;
constexpr int kSessions = 4;           // the feeder's SMTP connections side by side
constexpr int kStartPatienceMs = 120000;
const QString kPassword = QStringLiteral("secret");

// User 2 becomes 447700910002. The result has to keep beginning with 4477009, the prefix that
// writeXmlCarrier() routes to the XML carrier.
QString mobile(int user)
{
    return QStringLiteral("4477009100%1").arg(user, 2, 10, QLatin1Char('0'));
}

// Leaves why alone on success, so a row of calls can share one string and be checked once at the
// end. After several failures it names the last one.
void setValue(const QString& key, const QString& name, const QString& value, QString& why)
{
    if (RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer") + key, name,
                               RegValueType::String, value) != 0)
        why = QStringLiteral("cannot write the setting ") + name;
}

// A port on which nothing listens now and that no other test process holds,
// below the kernel's ephemeral range.
quint16 freePort(quint16 from, quint16 besides)
{
    // The order of the tests matters: a port is reserved among the test processes only after
    // listening on it has worked. The probing server closes as it leaves scope, which frees the
    // port for the real program while the reservation still holds.
    for (quint16 port = from;; ++port) {
        QTcpServer server;
        if (port != besides && server.listen(QHostAddress::LocalHost, port) && test::ReservePort(port))
            return port;
    }
}

// Counts how often each tag occurs: two texts with "Tag-o12-z" give {12: 2}. The closing "-z"
// keeps a cut-off text from passing for another message, as "Tag-o12" left over from "Tag-o123-z"
// does not match. Kind "o" marks the mails that go out as SMS, "i" the SMS that come in.
QMap<int, int> tagsIn(const QStringList& texts, const QString& kind)
{
    const QRegularExpression tag(QStringLiteral("Tag-%1(\\d+)-z").arg(kind));
    QMap<int, int> counts;
    for (const QString& text : texts)
        for (auto it = tag.globalMatch(text); it.hasNext();)
            ++counts[it.next().captured(1).toInt()];
    return counts;
}

pid_t serverPid(const char* program)
{
    return rpc::pidFileHolder(rpc::serverPidPath(QLatin1String(program)));
}

// Tests the condition before the clock, so a condition that already holds succeeds even with no
// time left. The limit is looked at only between rounds, and a slow condition can overrun it.
// Event processing is needed here because the QProcess members and other Qt objects of this thread
// make no progress without it.
bool waitUntil(const std::function<bool()>& done, int ms, const std::function<void()>& between = {})
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        if (between)
            between();
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

} // namespace

// Writes two records for each index: mobileN, which has a number and a mail address but no login,
// and userN, which has a login for POP3 but no number. The connectors are all switched off here,
// and configure() then enables just the one its road needs.
bool writeUsersAndConnectorsOff(DataHandler& data, QString& why)
{
    for (int user = 0; user < kUsers; ++user) {
        // Made before the call because the same GUID goes into the record and into the text that
        // is hashed for the password.
        const QString id = modUtils::CreateGUIDString();
        if (!data.WriteUser(QString(), modUtils::CreateGUIDString(), QStringLiteral("mobile%1").arg(user),
                            QStringLiteral("Mobile %1").arg(user), QString(), QString(),
                            QStringLiteral("mobile%1@corp.example").arg(user), mobile(user), QString(), QString(),
                            QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0"), QStringLiteral("1")) ||
            !data.WriteUser(QString(), id, QStringLiteral("user%1").arg(user), QStringLiteral("User %1").arg(user),
                            QString(), QString(), QStringLiteral("user%1@corp.example").arg(user), QString(),
                            QString(), QStringLiteral("user%1").arg(user),
                            modCryptoFunctions::HashString(kPassword + id + cryptosettings::PasswordSalt()),
                            QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0"))) {
            why = QStringLiteral("cannot write the users");
            return false;
        }
    }
    for (const char* name : {"Hlnk_Enabled", "VF2_Enabled", "VF1_Enabled", "Modx_Enabled", "TC1_Enabled"})
        data.WriteConfItem(QStringLiteral("Linkwell"), QLatin1String(name), QStringLiteral("0"), false);
    return true;
}

// Points the XML carrier at the local HTTP sink, whose arrivals stand for delivered messages on
// this road. The connector is enabled last, once prefix, template and settings are in place.
bool writeXmlCarrier(DataHandler& data, quint16 port, QString& why)
{
    // The mobiles' network goes to the XML carrier.
    if (!data.WritePrefix(QStringLiteral("0"), QStringLiteral("4477009"), QStringLiteral("4"),
                          QStringLiteral("0"))) {
        why = QStringLiteral("cannot write the mobiles' prefix");
        return false;
    }
    const QString templatePath = home::root() + QStringLiteral("/TCPost1.xml");
    QFile file(templatePath);
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request>\n  <account><username/><password/>"
                           "</account>\n  <message><from/><to/><text>placeholder</text></message>\n</request>\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) {
        why = QStringLiteral("cannot write the XML template");
        return false;
    }
    // QFile buffers its writes, so the template is certain to be handed to the system only after
    // the close, before another program reads it.
    file.close();
    linkwell::settings::XmlCarrierSettings tc1;
    tc1.XMLSrv = QStringLiteral("http://127.0.0.1:%1/xmlgw").arg(port);
    tc1.PartnerID = QStringLiteral("77");
    tc1.TemplatePath = templatePath;
    if (!tc1.Save(data, RegLib())) {
        why = QStringLiteral("cannot save the XML carrier's settings");
        return false;
    }
    data.WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("TC1_Enabled"), QStringLiteral("1"), false);
    return true;
}

// These names also serve killUnderRouter() as pid file names, so they have to match what the
// services register. The transport service is launched through tessel-linkwell-start, not through
// the name given here.
QString programName(Program program)
{
    switch (program) {
    case Program::Gateway:
        return QStringLiteral("tessel-portway");
    case Program::RulesHost:
        return QStringLiteral("tessel-arbiter");
    case Program::Transport:
        return QStringLiteral("tessel-linkwell");
    case Program::ModemDriver:
        return QStringLiteral("tessel-modemix");
    case Program::Router:
        return QStringLiteral("tessel-router");
    }
    return {};
}

QString Kill::describe() const
{
    switch (trigger) {
    case Trigger::Time:
        return QStringLiteral("%1 after %2 ms").arg(programName(program)).arg(ms);
    case Trigger::LogLine:
        return QStringLiteral("%1 at log line %2 of \"%3\"").arg(programName(program)).arg(occurrence).arg(text);
    case Trigger::Database:
        return QStringLiteral("%1 once %2 reaches %3").arg(programName(program), sql).arg(atLeast);
    }
    return {};
}

// The state of one run's load, passed by reference through pump(), the kill methods, settled() and
// check(). Its clock starts when the programs are up, so times in the notes count from the start
// of the load and not from the start of the programs.
struct SoakRun::Load {
    QElapsedTimer clock;
    QProcess feeder;
    // Set once the feeder has ended and its answers are in mails, or at once when there are no
    // mails. Until then mails is empty, and settled() must not conclude anything from it.
    bool fed = false;
    QMap<int, bool> mails; // tag: the server answered 250
    QStringList pdus;      // what the modem receives, in order
    // Smaller than the number of PDUs when there are long messages, since each of those takes
    // three PDUs.
    int messages = 0;      // the SMS those PDUs make
    // Also the index of the next PDU to offer. It only grows, so a PDU is put on the modem once,
    // whatever is killed meanwhile.
    int stored = 0;
    // Length of the log in characters of the decoded text, while transportStart counts bytes of
    // transportOut_. Each offset fits only its own buffer.
    qint64 logStart = 0;
    qsizetype transportStart = 0;
    // Per kill, the messages in flight then: one in flight at two kills
    // may be sent three times.
    QList<QSet<int>> inFlightAtKill;
    // The number of extra deliveries that are allowed for a tag. One that was in flight at the
    // first and the third kill gives 2, so check() accepts up to three deliveries of it.
    int killsInFlight(int tag) const
    {
        return int(std::count_if(inFlightAtKill.begin(), inFlightAtKill.end(),
                                 [tag](const QSet<int>& tags) { return tags.contains(tag); }));
    }
    // Adds up the sets without merging them: a tag in flight at two kills counts twice, as it may
    // cause two repeats.
    int inFlightCount() const
    {
        int n = 0;
        for (const QSet<int>& tags : inFlightAtKill)
            n += int(tags.size());
        return n;
    }
    // Stays at -1 until pump() sees a row in the queues or the transaction log. Kills triggered by
    // time count from this moment.
    qint64 flowingAt = -1; // when the first message was taken
};

SoakRun::SoakRun(QSqlDatabase db, QString sourceDir, QString binDir)
    : db_(std::move(db)), sourceDir_(std::move(sourceDir)), binDir_(std::move(binDir)),
      sim_(std::make_unique<modemsim::ModemSim>()), sink_(std::make_unique<HttpSink>())
{
}

// The programs go first, so that the modem driver does not lose its modem while it is still
// working.
SoakRun::~SoakRun()
{
    endPrograms();
    sim_->stop();
}

// A query that fails gives an empty list, just like one that finds no rows, so callers that must
// tell the two apart should use count().
QList<QStringList> SoakRun::rows(const QString& sql)
{
    QList<QStringList> out;
    QSqlQuery query(db_);
    if (!query.exec(sql))
        return out;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i).toString();
        out << row;
    }
    return out;
}

// Gives -1 when the query fails. That suits the callers: settled() goes on waiting because -1 is
// not 0, a check for zero reports it as a problem, and a trigger with a threshold of zero or more
// does not fire.
qint64 SoakRun::count(const QString& sql)
{
    QSqlQuery query(db_);
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

QString SoakRun::logText() const
{
    QFile file(home::logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs one subcommand of the helper script to its end and returns its output as lines without the
// empty ones. On failure it returns an empty list and fills why; on success why is untouched, and
// as empty output is possible too, callers have to look at why. The feeder does not go through
// here, because it has to run beside the load.
QStringList SoakRun::runTool(const QStringList& arguments, const QByteArray& input, QString& why)
{
    QProcess tool;
    tool.start(test::pythonProgram(),
               QStringList{sourceDir_ + QStringLiteral("/tests/roads/soaktool.py")} + arguments);
    if (!tool.waitForStarted()) {
        why = QStringLiteral("python3 did not start");
        return {};
    }
    tool.write(input);
    // Tells the tool that its input is complete; a tool reading to the end of its input would
    // otherwise wait until the time limit.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        why = QStringLiteral("soaktool.py %1 failed: %2")
                  .arg(arguments.join(u' '), QString::fromLocal8Bit(tool.readAllStandardError()));
        return {};
    }
    return QString::fromLatin1(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Writes everything the programs read at their start, so it has to run before any of them. The
// SMTP search starts at a port taken from the pid: 4321 gives 21000 + 321 * 10 = 24210, and the
// next pid 24220. The POP3 search then begins one above the port found.
bool SoakRun::configure(Road road, QString& why)
{
    road_ = road;
    // A block of ten ports a process: runs started side by side have pids in
    // a row, and a port one of them takes only when its gateway starts (or
    // starts again after a kill) must not be the first free one of another.
    smtpPort_ = freePort(quint16(21000 + QCoreApplication::applicationPid() % 1000 * 10), 0);
    pop3Port_ = freePort(smtpPort_ + 1, smtpPort_);
    setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("DomainName"), QStringLiteral("gw.example"), why);
    setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("SMTPSvrPort"), QString::number(smtpPort_), why);
    setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("POP3SvrPort"), QString::number(pop3Port_), why);
    setValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("MaxSMTPCons"), QStringLiteral("32"), why);
    setValue(QStringLiteral("\\Pallor\\BusObject_0\\Inbound"), QStringLiteral("MOMessages"), QStringLiteral("1"), why);
    setValue(QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("2"), why);
    if (underRouter_) {
        // The Router's log goes to its standard error only; its control
        // link on ports of its own.
        consolePort_ = freePort(pop3Port_ + 1, smtpPort_);
        managerPort_ = freePort(consolePort_ + 1, smtpPort_);
        setValue(QString(), QStringLiteral("ConsolePort"), QString::number(consolePort_), why);
        setValue(QString(), QStringLiteral("ManagerPort"), QString::number(managerPort_), why);
        for (const char* type : {"LogType1", "LogType2", "LogType3", "LogType4", "LogType5"})
            setValue(QStringLiteral("\\Logging"), QLatin1String(type), QStringLiteral("0"), why);
    }
    // One test covers all the settings above, since each failed write has left its message in why.
    if (!why.isEmpty())
        return false;

    DataHandler data;
    if (!writeUsersAndConnectorsOff(data, why))
        return false;
    if (road == Road::MailByCarrier)
        return writeXmlCarrier(data, sink_->port(), why);
    // The simulator has to run before its port is mapped, so that the driver finds a modem behind
    // port 1 when it starts.
    if (!sim_->start(&why))
        return false;
    sim_->with([](modemsim::ModemCore& m) { m.setStorage("SM", 5000); });
    modemix::test::MapPort(1, sim_->portName());
    modemix::test::WriteGlobal(QStringLiteral("CommsMode"), QStringLiteral("1"));
    modemix::test::WriteGlobal(QStringLiteral("StateChkInterval"), QStringLiteral("0"));
    modemix::test::WriteDevice(1, {{QStringLiteral("DeviceName"), QStringLiteral("Soak")},
                                   {QStringLiteral("FlushMemory"), QStringLiteral("1")}});
    data.WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("Modx_Enabled"), QStringLiteral("1"), false);
    return true;
}

// Judges success by why being empty, so why must be empty on entry. Transport and ModemDriver
// share a branch because the driver comes up with the transport service, and starting either means
// starting both. The method serves the first start as well as the restart after a kill.
bool SoakRun::startProgram(Program program, QString& why)
{
    switch (program) {
    case Program::Router:
        return startRouter(why);
    case Program::Gateway: {
        // Their log lines are in the installation's log file too.
        gateway_.setStandardErrorFile(QProcess::nullDevice());
        gateway_.start(binDir_ + QStringLiteral("/tessel-portway"), {QStringLiteral("--foreground")});
        // Tries real connections, as the feeder will make them. An exit of the gateway also ends
        // the wait, so a failed start does not use up the whole patience, and the state test below
        // tells the two outcomes apart.
        const bool listening = waitUntil(
            [&] {
                QTcpSocket smtp;
                smtp.connectToHost(QHostAddress::LocalHost, smtpPort_);
                return smtp.waitForConnected(500) || gateway_.state() == QProcess::NotRunning;
            },
            kStartPatienceMs);
        if (!listening || gateway_.state() != QProcess::Running)
            why = QStringLiteral("the mail gateway does not listen");
        break;
    }
    case Program::RulesHost:
        host_.setStandardErrorFile(QProcess::nullDevice());
        host_.start(binDir_ + QStringLiteral("/tessel-arbiter"), {QStringLiteral("--foreground")});
        if (!host_.waitForStarted())
            why = QStringLiteral("the rules host does not start");
        break;
    case Program::Transport:
    case Program::ModemDriver: {
        // The installation's own polls: the programs wake each other.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TESSEL_BENCH_POLLING_OUT_MS"));
        transport_.setProcessEnvironment(env);
        transport_.setProcessChannelMode(QProcess::MergedChannels);
        transport_.start(binDir_ + QStringLiteral("/tessel-linkwell-start"), {QStringLiteral("2")});
        // After a kill the buffer still holds the output of the earlier instance. Searching from
        // its present end keeps that instance's ready line from being taken for the new one's.
        const qsizetype from = transportOut_.size();
        const QByteArray ready = transportReady();
        // The search starts again at from in each round, so a ready line that arrives split over
        // two reads is still found.
        const bool started = waitUntil(
            [&] {
                transportOut_ += transport_.readAll();
                return transport_.state() == QProcess::NotRunning || transportOut_.indexOf(ready, from) >= 0;
            },
            kStartPatienceMs);
        if (!started || transport_.state() != QProcess::Running)
            why = QStringLiteral("the transport service did not start:\n") +
                  QString::fromLocal8Bit(transportOut_.mid(from));
        break;
    }
    }
    return why.isEmpty();
}

// The order matters. The Router goes first, because it would start again the services that are
// ended beneath it. Services it started have no QProcess here and are reached through their pid
// files. Each process is asked to end and killed only when its time is up.
void SoakRun::endPrograms()
{
    // The Router stops its services and ends what they left.
    if (router_.state() != QProcess::NotRunning) {
        router_.terminate();
        if (!router_.waitForFinished(30000))
            router_.kill();
        router_.waitForFinished(5000);
        readRouterOutput();
    }
    for (const char* program : {"tessel-portway", "tessel-arbiter"})
        rpc::endServerProcess(rpc::serverPidPath(QLatin1String(program)), 3000);
    // The transport service first: it shuts its driver down.
    for (QProcess* process : {&transport_, &host_, &gateway_})
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(20000))
                process->kill();
            process->waitForFinished(5000);
        }
    // The QProcess above is the starter, tessel-linkwell-start; the service and its driver have
    // pids of their own and may outlast it.
    rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 3000);
    rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-modemix")), 3000);
}

// Runs between the polls of every wait under load. It drains the programs' output, notes when
// traffic begins, takes in the feeder's results once it has ended and puts the SMS that are due on
// the modem.
void SoakRun::pump(Load& load)
{
    // The service waits on its client's log lines: read them as they come.
    if (transport_.isOpen())
        transportOut_ += transport_.readAll();
    readRouterOutput();
    // The transaction log is counted along with the queues because a quick message may have left
    // its queue before the next poll.
    if (load.flowingAt < 0 &&
        count(QStringLiteral("SELECT (SELECT COUNT(*) FROM GWQueue) + (SELECT COUNT(*) FROM SMSQueue) + "
                             "(SELECT COUNT(*) FROM TransLog)")) > 0)
        load.flowingAt = load.clock.elapsed();
    if (!load.fed && load.feeder.state() == QProcess::NotRunning) {
        // A line holds a tag and the server's answer: "12 250" records mail 12 as accepted, and
        // any other code records it as sent but unconfirmed. Lines without exactly two fields are
        // passed over.
        for (const QByteArray& line : load.feeder.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() == 2)
                load.mails.insert(fields[0].toInt(), fields[1] == "250");
        }
        load.fed = true;
    }
    // The first lot is due at once and a further one after each interval. With 10 SMS a lot and
    // 500 ms between lots, 1200 ms give 2 * 10 + 10 = 30, capped at the number of PDUs. The lower
    // bound of 1 prevents a division by zero.
    const int due = std::min<int>(int(load.pdus.size()),
                                  int(load.clock.elapsed() / std::max(1, lotEveryMs_)) * smsPerLot_ + smsPerLot_);
    // What fell due while a kill and restart held up the polling is made good here in one go.
    for (; load.stored < due; ++load.stored) {
        const QByteArray pdu = load.pdus[load.stored].toLatin1();
        sim_->with([&](modemsim::ModemCore& m) { m.storeMessage(modemsim::StoredMessage::fromPdu(pdu), true); });
    }
}

// Returns the bodies of the outgoing SMS that are claimed but not finished (status 1), not bare
// tags; noteInFlight() extracts those.
QStringList SoakRun::inFlightTags()
{
    QStringList bodies;
    for (const QStringList& row : rows(QStringLiteral("SELECT Body FROM SMSQueue WHERE Direction = 'O' AND Status = 1")))
        bodies << row.value(0);
    return bodies;
}

// Log lines are counted from the start of the load, not from the previous kill, so a second kill
// on the same text needs a higher occurrence to fire later than the first. Program output and log
// file are added together, and a line that appears in both counts twice.
bool SoakRun::triggered(const Kill& kill, const Load& load)
{
    switch (kill.trigger) {
    case Kill::Trigger::Time:
        return load.flowingAt >= 0 && load.clock.elapsed() - load.flowingAt >= kill.ms;
    case Kill::Trigger::LogLine: {
        const qsizetype inOutput = QString::fromLocal8Bit(transportOut_.mid(load.transportStart)).count(kill.text);
        const qsizetype inLog = logText().mid(load.logStart).count(kill.text);
        return inOutput + inLog >= kill.occurrence;
    }
    case Kill::Trigger::Database:
        return count(kill.sql) >= kill.atLeast;
    }
    return false;
}

// Adds to the set of the latest kill, so kill() must have appended one before. Calling it twice
// for one kill does no harm, because a set keeps each tag once. It has to run before a successor
// of the transport service works on the queue, or the claims it reads are no longer those left
// behind.
void SoakRun::noteInFlight(Load& load)
{
    for (const auto& [tag, n] : tagsIn(inFlightTags(), QStringLiteral("o")).asKeyValueRange()) {
        Q_UNUSED(n);
        load.inFlightAtKill.last().insert(tag);
    }
}

void SoakRun::noteKill(Report& report, const QString& what, qint64 at, qint64 restartFrom, const Load& load)
{
    report.notes << QStringLiteral("killed %1 at %2 ms, started again in %3 ms; in flight so far: %4")
                        .arg(what)
                        .arg(at)
                        .arg(load.clock.elapsed() - restartFrom)
                        .arg(load.inFlightCount());
}

// Returns false when the run cannot go on, either because there was nothing to kill or because the
// restart failed. Without a Router, killing the gateway or the rules host leaves the kill's set
// empty, since the transport service keeps running and no repeat is excused.
bool SoakRun::kill(const Kill& kill, Load& load, Report& report)
{
    QString why;
    // Every kill gets a set, even one that catches nothing, because noteInFlight() writes into the
    // last one.
    load.inFlightAtKill.append(QSet<int>());
    if (underRouter_)
        return killUnderRouter(kill, load, report);
    const qint64 at = load.clock.elapsed();
    switch (kill.program) {
    case Program::Router:
        report.problems << kill.describe() + QStringLiteral(": no Router runs in this plan");
        return false;
    case Program::Gateway:
        gateway_.kill();
        gateway_.waitForFinished(10000);
        break;
    case Program::RulesHost:
        host_.kill();
        host_.waitForFinished(10000);
        break;
    case Program::Transport:
    case Program::ModemDriver: {
        // The victim is found through its pid file, since transport_ holds only the starter and
        // killing that would not hit the service or the driver.
        const char* victim = kill.program == Program::Transport ? "tessel-linkwell" : "tessel-modemix";
        const pid_t pid = serverPid(victim);
        if (pid <= 0) {
            report.problems << QStringLiteral("%1: no %2 process to kill").arg(kill.describe(), QLatin1String(victim));
            return false;
        }
        ::kill(pid, SIGKILL);
        // Once the pid file has no holder the victim can change no more rows, so what it left
        // claimed can be read.
        waitUntil([&] { return serverPid(victim) == 0; }, 10000);
        noteInFlight(load);
        // The service notices a lost driver as soon as its link to it
        // closes; then it ends, and the Router starts it again. Here it is
        // started again by hand, as an administrator would.
        if (kill.program == Program::ModemDriver &&
            !waitUntil([] { return serverPid("tessel-linkwell") == 0; }, 5000,
                       [&] { transportOut_ += transport_.readAll(); }))
            report.notes << kill.describe() + QStringLiteral(": the transport service had not noticed in 5 s");
        // A transport service that outlived its driver for a while may have claimed more items
        // since the first look, so those are added.
        noteInFlight(load);
        transport_.terminate();
        if (!transport_.waitForFinished(20000))
            transport_.kill();
        transport_.waitForFinished(5000);
        transportOut_ += transport_.readAll();
        // The service may still run after its starter has ended, and a new start must not meet the
        // earlier instance.
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 3000);
        break;
    }
    }
    const qint64 restartFrom = load.clock.elapsed();
    if (!startProgram(kill.program, why)) {
        report.problems << kill.describe() + QStringLiteral(": not started again: ") + why;
        return false;
    }
    noteKill(report, kill.describe(), at, restartFrom, load);
    return true;
}

// Used for the restart wait with and without a Router. The search is case-sensitive, so under the
// Router the gateway's "Mail gateway service started" does not pass for the transport service's
// "Service started" in the shared output.
QByteArray SoakRun::transportReady() const
{
    // With the modem, the inbound half starts once the modem's stored
    // messages are listed.
    return road_ == Road::BothByModem ? "(Inbound Service) Service started" : "Service started";
}

QString SoakRun::routerOutputPath()
{
    return home::root() + QStringLiteral("/router.out");
}

// Appends what the file has gained since the last call: with 500 bytes read and 620 there, it
// takes 120 and moves the offset to 620. As the text goes into transportOut_, triggers and ready
// lines work the same with and without a Router. If the file cannot be opened, as in a run without
// a Router, nothing happens.
void SoakRun::readRouterOutput()
{
    QFile file(routerOutputPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(routerOutputRead_))
        return;
    const QByteArray more = file.readAll();
    routerOutputRead_ += more.size();
    transportOut_ += more;
}

bool SoakRun::startRouter(QString& why, const std::function<void()>& between)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The services it starts inherit these; their polls stay at the defaults.
    env.insert(QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS"), QStringLiteral("2"));
    env.insert(QStringLiteral("TESSEL_ROUTER_RESTART_MS"), QStringLiteral("500"));
    router_.setProcessEnvironment(env);
    // A file, as the journal is: services that outlive a killed Router keep
    // writing to it.
    router_.setProcessChannelMode(QProcess::MergedChannels);
    // Appending also keeps routerOutputRead_ valid when the Router is started again; a truncated
    // file would be shorter than the offset.
    router_.setStandardOutputFile(routerOutputPath(), QIODevice::Append);
    // Catches up with the file before from is taken. Start lines that were written earlier but not
    // yet read would otherwise land behind from and look new.
    readRouterOutput();
    const qsizetype from = transportOut_.size();
    router_.start(binDir_ + QStringLiteral("/tessel-router"), {});
    if (!router_.waitForStarted()) {
        why = QStringLiteral("the Router does not start");
        return false;
    }
    return waitForServices(from, why, between);
}

// Waits until each service has written its start line after from, in whatever order. It gives up
// early when the Router exits, and it demands that the Router still runs even if all lines are
// there. The caller's between function runs on each round, which lets killUnderRouter() watch the
// change of instances.
bool SoakRun::waitForServices(qsizetype from, QString& why, const std::function<void()>& between)
{
    const QList<QByteArray> lines{"Mail gateway service started", "Rules host service started", transportReady()};
    const auto allStarted = [&] {
        readRouterOutput();
        for (const QByteArray& line : lines)
            if (transportOut_.indexOf(line, from) < 0)
                return false;
        return true;
    };
    if (waitUntil([&] { return allStarted() || router_.state() == QProcess::NotRunning; }, kStartPatienceMs,
                  between) &&
        router_.state() == QProcess::Running)
        return true;
    why = QStringLiteral("the Router did not start every service:\n") + QString::fromLocal8Bit(transportOut_.mid(from));
    return false;
}

bool SoakRun::killUnderRouter(const Kill& kill, Load& load, Report& report)
{
    // Time and output position are taken before the kill, so that start lines written soon after
    // it lie behind from.
    const qint64 at = load.clock.elapsed();
    const qsizetype from = transportOut_.size();
    QString why;
    // Every kill ends the transport service (the Router restarts all
    // services): what it left claimed when it ended may go out twice. Noted
    // once it has gone, before its successor takes new items.
    const pid_t transport = serverPid("tessel-linkwell");
    // With no transport service at the time of the kill there are no claims to wait for, and the
    // note counts as already made.
    bool transportGone = transport <= 0;
    const auto whileStarting = [&] {
        // Any change of the pid counts, whether the file has no holder now or already names the
        // successor.
        if (transportGone || serverPid("tessel-linkwell") == transport)
            return;
        noteInFlight(load);
        transportGone = true;
    };
    if (kill.program == Program::Router) {
        // Killed and started again at once, while its services still end.
        router_.kill();
        // QProcess refuses to start while its earlier process is still running, so the end has to
        // be seen before startRouter().
        router_.waitForFinished(10000);
        if (!startRouter(why, whileStarting)) {
            report.problems << kill.describe() + QStringLiteral(": ") + why;
            return false;
        }
    } else {
        const QByteArray victim = programName(kill.program).toLatin1();
        const pid_t pid = serverPid(victim.constData());
        if (pid <= 0) {
            report.problems << QStringLiteral("%1: no process to kill").arg(kill.describe());
            return false;
        }
        ::kill(pid, SIGKILL);
        // Waits for a different pid rather than for none, because the Router may have put a
        // successor in place between two polls. Running out of time here is not an error in
        // itself; the wait for the start lines decides.
        waitUntil([&] { return serverPid(victim.constData()) != pid; }, 10000, whileStarting);
        // The Router finds the service gone (or the transport service ends
        // for its lost driver) and starts all of them again.
        if (!waitForServices(from, why, whileStarting)) {
            report.problems << kill.describe() + QStringLiteral(": not started again: ") + why;
            return false;
        }
    }
    // How often the start-up met a service that had not yet let go.
    const qsizetype waits = transportOut_.mid(from).count("has been detected. Please wait...");
    // The restart is timed from the kill itself, because the time the Router needs to notice the
    // loss belongs to it.
    noteKill(report, kill.describe() + QStringLiteral(" (under the Router, %1 waits for an earlier instance)").arg(waits),
             at, at, load);
    return true;
}

// Decides that the load has gone through, with the cheapest tests first. It works largely with
// totals to stay quick enough for polling; which message is missing or repeated is for check() to
// find out.
bool SoakRun::settled(const Load& load)
{
    if (!load.fed || load.stored < load.pdus.size())
        return false;
    if (count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")) != 0 ||
        count(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")) != 0)
        return false;
    int accepted = 0;
    for (const bool ok : load.mails)
        accepted += ok ? 1 : 0;
    if (road_ == Road::MailByCarrier) {
        QSet<int> seen;
        for (const HttpSink::Arrival& a : sink_->arrivals())
            seen.insert(a.tag);
        // Only mails answered with 250 are waited for. One that was never confirmed may or may not
        // arrive, so waiting for it could last until the time limit.
        for (const auto& [tag, ok] : load.mails.asKeyValueRange())
            if (ok && !seen.contains(tag))
                return false;
        return true;
    }
    const int sent = sim_->with([](modemsim::ModemCore& m) {
        int n = 0;
        for (const modemsim::SentMessage& s : m.sentMessages())
            n += s.outcome == modemsim::SentMessage::Outcome::Accepted ? 1 : 0;
        return n;
    });
    const int onModem = sim_->with([](modemsim::ModemCore& m) {
        int n = 0;
        for (const QByteArray& name : m.store().storageNames())
            n += m.store().used(name);
        return n;
    });
    // At least, not exactly: repeats and delivered but unconfirmed mails push the number sent
    // above the number accepted, and a test for equality might then never hold.
    return sent >= accepted && onModem == 0 &&
           count(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'O'")) >= load.messages;
}

// Hands the PDUs the modem accepted to the tool, one a line, and returns its line for each SMS. A
// line of "-" is what check() counts as an SMS without a tag.
QStringList SoakRun::sentTags(QString& why)
{
    const QByteArray pdus = sim_->with([](modemsim::ModemCore& m) {
        QByteArray out;
        for (const modemsim::SentMessage& s : m.sentMessages())
            if (s.outcome == modemsim::SentMessage::Outcome::Accepted)
                out += s.body + '\n';
        return out;
    });
    return runTool({QStringLiteral("submits")}, pdus, why);
}

Report SoakRun::run(const Plan& plan)
{
    Report report;
    QString why;
    QElapsedTimer setUp;
    setUp.start();
    // Set before configure() and the start of the programs, which read underRouter_ to choose
    // ports and branches.
    smsPerLot_ = plan.smsPerLot;
    lotEveryMs_ = plan.lotEveryMs;
    underRouter_ = plan.underRouter;
    // The chain stops at the first failure, so why names that one. configure() also sets road_,
    // which the wait for the transport service's ready line depends on.
    const bool started = underRouter_ ? configure(plan.road, why) && startRouter(why)
                                      : configure(plan.road, why) && startProgram(Program::Gateway, why) &&
                                            startProgram(Program::RulesHost, why) &&
                                            startProgram(Program::Transport, why);
    if (!started) {
        report.problems << why;
        return report;
    }
    report.notes << QStringLiteral("programs started in %1 ms").arg(setUp.elapsed());
    Load load;
    if (plan.road == Road::BothByModem && plan.sms > 0) {
        QByteArray lines;
        for (int i = 0; i < plan.sms; ++i) {
            const QString text = QStringLiteral("user%1@corp.example Tag-i%2-z").arg(i % kUsers).arg(i);
            // With longEvery at 5 the SMS 4, 9, 14 and so on are long. check() relies on this
            // pattern when it works out the number of parts.
            if (plan.longEvery > 0 && i % plan.longEvery == plan.longEvery - 1) {
                // Three parts, offered in the order 3, 1, 2.
                const QString parts[] = {text + QStringLiteral(" one "), QStringLiteral("two "),
                                         QStringLiteral("three")};
                // The fields are number, reference, total and part. Dividing by kUsers gives
                // successive messages of one sender different references: SMS 1, 4 and 7 from user
                // 1 get 0, 1 and 2. The remainder keeps the reference within one byte. Only part 1
                // holds the address and the tag, and it arrives second.
                for (const int part : {3, 1, 2})
                    lines += QStringLiteral("+%1/%2/3/%3 %4\n")
                                 .arg(mobile(i % kUsers))
                                 .arg((i / kUsers) % 256)
                                 .arg(part)
                                 .arg(parts[part - 1])
                                 .toLatin1();
            } else {
                lines += QStringLiteral("+%1 %2\n").arg(mobile(i % kUsers), text).toLatin1();
            }
        }
        load.messages = plan.sms;
        // The PDUs are prepared before the clock starts, so this work does not count as load time.
        load.pdus = runTool({QStringLiteral("delivers")}, lines, why);
        if (!why.isEmpty()) {
            report.problems << why;
            return report;
        }
    }
    // Whatever the programs wrote while starting lies before these two marks and cannot set off a
    // kill on a log line.
    load.logStart = logText().size();
    load.transportStart = transportOut_.size();
    load.clock.start();
    if (plan.mails > 0)
        load.feeder.start(test::pythonProgram(),
                          {sourceDir_ + QStringLiteral("/tests/roads/soaktool.py"), QStringLiteral("feed"),
                           QString::number(smtpPort_), QStringLiteral("0"), QString::number(plan.mails),
                           QString::number(kSessions), QString::number(kUsers)});
    else
        load.fed = true;

    // Kills are armed one after the other, each with the full patience. A kill point that is not
    // reached is reported and the next one is tried, while a kill that fails ends the run without
    // the final checks.
    for (const Kill& next : plan.kills) {
        const bool fired = waitUntil([&] { return triggered(next, load); }, plan.patienceMs, [&] { pump(load); });
        if (!fired) {
            report.problems << next.describe() + QStringLiteral(": the kill point was never reached");
            continue;
        }
        if (!kill(next, load, report))
            return report;
    }
    qint64 traced = 0;
    // Setting the variable turns on a progress line about once a second; its value is also the
    // path to which the whole output is written at the end.
    const bool trace = qEnvironmentVariableIsSet("TESSEL_SOAK_TRACE");
    if (!waitUntil([&] { return settled(load); }, plan.patienceMs, [&] {
            pump(load);
            if (trace && load.clock.elapsed() - traced > 1000) {
                traced = load.clock.elapsed();
                std::fprintf(stderr, "%lld ms: stored %d, SMS in %lld, SMS out %lld (in flight %lld), mails in %lld, "
                                     "drops %lld, sent %d\n",
                             traced, load.stored, count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'I'")),
                             count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'O'")),
                             count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Status = 1")),
                             count(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")),
                             count(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'O'")),
                             int(sim_->with([](modemsim::ModemCore& m) { return m.sentMessages().size(); })));
            }
        })) {
        // Running out of time does not skip the checks, which go on to name the messages
        // concerned.
        report.problems << QStringLiteral("not everything arrived in %1 s: fed %2, %3 of %4 SMS stored, %5 SMS items "
                                          "queued (%6 in flight), %7 users' mails waiting")
                               .arg(plan.patienceMs / 1000)
                               .arg(load.fed ? "all" : "not all")
                               .arg(load.stored)
                               .arg(load.pdus.size())
                               .arg(count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")))
                               .arg(count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Status = 1")))
                               .arg(count(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")));
    }
    // Late repeats would come within a poll or two.
    waitUntil([] { return false; }, 1000, [&] { pump(load); });
    // Includes the extra second spent waiting for late repeats.
    report.seconds = load.clock.elapsed() / 1000.0;
    QElapsedTimer checking;
    checking.start();
    check(plan, load, report);
    report.notes << QStringLiteral("checked in %1 ms").arg(checking.elapsed());
    if (qEnvironmentVariableIsSet("TESSEL_SOAK_TRACE")) {
        QFile out(qEnvironmentVariable("TESSEL_SOAK_TRACE"));
        if (out.open(QIODevice::WriteOnly))
            out.write(transportOut_ + "\n--- log ---\n" + logText().toUtf8());
    }
    if (!report.problems.isEmpty()) {
        const QList<QByteArray> lines = transportOut_.split('\n');
        report.notes << QStringLiteral("the transport service's last lines:");
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i)
            report.notes << QString::fromLocal8Bit(lines[i]);
    }
    return report;
}

// Adds up what arrived and compares it with what was sent. Each mismatch is recorded and the
// checking goes on, so one run shows all its problems. It expects the load to have settled, as
// items still queued are reported too.
void SoakRun::check(const Plan& plan, Load& load, Report& report)
{
    QString why;
    report.inFlightAtKills = load.inFlightCount();

    // The mail road: every message the server accepted arrives once; only
    // those a killed service left in flight may arrive twice.
    QMap<int, int> delivered;
    if (plan.road == Road::MailByCarrier) {
        for (const HttpSink::Arrival& a : sink_->arrivals())
            ++delivered[a.tag];
    } else {
        const QStringList sent = sentTags(why);
        delivered = tagsIn(sent, QStringLiteral("o"));
        if (!why.isEmpty())
            report.problems << why;
        // Nothing else leaves: no notice of a refused message.
        if (const qsizetype others = sent.count(QStringLiteral("-")); others > 0)
            report.problems << QStringLiteral("%1 other SMS were sent").arg(others);
    }
    // Deliveries beyond the first are repeats: counts of 1 and 3 make 4 deliveries and 2 repeats.
    for (const auto& [tag, n] : delivered.asKeyValueRange()) {
        report.mailDeliveries += n;
        report.mailDuplicates += n - 1;
        if (!load.mails.contains(tag))
            report.problems << QStringLiteral("mail %1 was delivered but never sent").arg(tag);
    }
    // A mail without a 250 may be missing, because its sender was never told that it had been
    // taken. If it did arrive, the limit on repeats holds for it as well: in flight at one kill,
    // it may come twice, and a third delivery is a problem.
    for (const auto& [tag, accepted] : load.mails.asKeyValueRange()) {
        (accepted ? report.mailsAccepted : report.mailsUnconfirmed) += 1;
        const int n = delivered.value(tag);
        const int allowed = 1 + load.killsInFlight(tag);
        if (accepted && n == 0)
            report.problems << QStringLiteral("mail %1 was accepted (250) and never delivered").arg(tag);
        if (n > allowed)
            report.problems << QStringLiteral("mail %1 was delivered %2 times; in flight at %3 kills")
                                   .arg(tag)
                                   .arg(n)
                                   .arg(load.killsInFlight(tag));
    }
    // The total is bounded too, which takes in repeats of tags that are missing from the feeder's
    // list.
    if (report.mailDuplicates > report.inFlightAtKills)
        report.problems << QStringLiteral("%1 mails were delivered twice, more than the %2 in flight at the kills")
                               .arg(report.mailDuplicates)
                               .arg(report.inFlightAtKills);
    // A kill can fall between the sending of an SMS and its log entry, so the log may hold fewer
    // entries than there were deliveries, but at least one for each message. For 100 messages
    // delivered 102 times, 100 to 102 entries are accepted.
    const qint64 logged = count(QStringLiteral("SELECT COUNT(*) FROM TransLog WHERE Direction = 'O' AND Status = 1"));
    if (logged < delivered.size() || logged > report.mailDeliveries)
        report.problems << QStringLiteral("%1 sent SMS logged for %2 messages delivered %3 times")
                               .arg(logged)
                               .arg(delivered.size())
                               .arg(report.mailDeliveries);

    // The SMS road: every SMS the modem received is a mail in a drop, once,
    // and is logged once.
    if (load.messages > 0) {
        QStringList bodies;
        for (const QStringList& row : rows(QStringLiteral("SELECT Body FROM GWQueue WHERE Direction = 'O'")))
            bodies << row.value(0);
        const QMap<int, int> inDrops = tagsIn(bodies, QStringLiteral("i"));
        // Goes through the expected tags rather than those found, so that a lost SMS shows up with
        // a count of 0.
        for (int tag = 0; tag < load.messages; ++tag)
            if (inDrops.value(tag) != 1)
                report.problems << QStringLiteral("SMS %1 is in the mail drops %2 times").arg(tag).arg(inDrops.value(tag));
        report.smsStored = int(inDrops.size());
        // The rules log each part of a long message as well.
        const qint64 received = count(QStringLiteral("SELECT COUNT(*) FROM TransLog WHERE Direction = 'I'"));
        // Each long message adds two parts to its one: 10 messages with every fifth long make 10 +
        // 2 * 2 = 14 entries. The integer division is exact because the long ones are the last of
        // each group.
        const int parts = load.messages + 2 * (plan.longEvery > 0 ? load.messages / plan.longEvery : 0);
        if (received != parts)
            report.problems << QStringLiteral("%1 received SMS logged for %2 messages in %3 parts")
                                   .arg(received)
                                   .arg(load.messages)
                                   .arg(parts);
        // The first user collects the drop over POP3 (the server takes its
        // time over each mail; the other drops were counted above).
        QElapsedTimer collecting;
        collecting.start();
        QMap<int, int> collected;
        QMap<int, int> firstDrop;
        // Tags 0, 3, 6 and so on belong to user 0, the only drop that is collected.
        for (const auto& [tag, n] : inDrops.asKeyValueRange())
            if (tag % kUsers == 0)
                firstDrop.insert(tag, n);
        // Covers user 0 alone. Collecting from more users would also need firstDrop and the query
        // for leftovers below to include them.
        for (int user = 0; user < 1; ++user) {
            const QStringList mails = runTool({QStringLiteral("collect"), QString::number(pop3Port_),
                                               QStringLiteral("user%1").arg(user), kPassword},
                                              {}, why);
            for (const auto& [tag, n] : tagsIn(mails, QStringLiteral("i")).asKeyValueRange()) {
                collected[tag] += n;
                if (tag % kUsers != user)
                    report.problems << QStringLiteral("SMS %1 reached user%2's drop").arg(tag).arg(user);
            }
        }
        if (!why.isEmpty())
            report.problems << why;
        report.notes << QStringLiteral("collected in %1 ms").arg(collecting.elapsed());
        // Compares the count of every tag, while the message shows only how many different tags
        // each side has. The two numbers can therefore be equal although the contents differ.
        if (collected != firstDrop)
            report.problems << QStringLiteral("POP3 collected %1 mails, the drop held %2")
                                   .arg(collected.size())
                                   .arg(firstDrop.size());
        if (const qint64 left = count(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE ToAddress = "
                                                     "'user0@corp.example'"));
            left != 0)
            report.problems << QStringLiteral("%1 mails are left after collection").arg(left);
    }

    // Nothing stuck, nothing left over, nothing torn.
    if (const qint64 stuck = count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Status = 1")); stuck != 0)
        report.problems << QStringLiteral("%1 SMS items stay in flight").arg(stuck);
    if (const qint64 left = count(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")); left != 0)
        report.problems << QStringLiteral("%1 SMS items stay queued").arg(left);
    if (const qint64 left = count(QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I'")); left != 0)
        report.problems << QStringLiteral("%1 users' mails stay queued").arg(left);
    if (const qint64 left = count(QStringLiteral("SELECT COUNT(*) FROM SMSSegmentCache")); left != 0)
        report.problems << QStringLiteral("%1 segments stay cached").arg(left);
    // Hidden and system entries are included, so that temporary files and odd remains in the queue
    // directories are found as well.
    for (QDirIterator it(home::queueDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();)
        report.problems << QStringLiteral("file-queue file left: ") + it.next();
    if (plan.road == Road::BothByModem) {
        const int onModem = sim_->with([](modemsim::ModemCore& m) {
            int n = 0;
            for (const QByteArray& name : m.store().storageNames())
                n += m.store().used(name);
            return n;
        });
        if (onModem != 0)
            report.problems << QStringLiteral("%1 messages stay on the modem").arg(onModem);
    }
    if (db_.driverName() == QLatin1String("QSQLITE")) {
        const QList<QStringList> integrity = rows(QStringLiteral("PRAGMA integrity_check"));
        if (integrity != QList<QStringList>{{QStringLiteral("ok")}})
            report.problems << QStringLiteral("integrity check: ") + integrity.value(0).join(u' ');
        if (!rows(QStringLiteral("PRAGMA foreign_key_check")).isEmpty())
            report.problems << QStringLiteral("foreign keys broken");
    }
    report.notes << QStringLiteral("mails: %1 accepted, %2 unconfirmed, %3 deliveries (%4 repeats, %5 in flight at "
                                   "kills); SMS: %6 of %7 in the drops; %8 s")
                        .arg(report.mailsAccepted)
                        .arg(report.mailsUnconfirmed)
                        .arg(report.mailDeliveries)
                        .arg(report.mailDuplicates)
                        .arg(report.inFlightAtKills)
                        .arg(report.smsStored)
                        .arg(load.messages)
                        .arg(report.seconds, 0, 'f', 1);
}

} // namespace tessel::soak
