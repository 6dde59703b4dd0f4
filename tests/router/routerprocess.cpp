/*
 * Runs the Router as a child process and drives it from outside: settings written beforehand, TCP
 * links to its control ports, signals, and its standard error read as the log. The constructor
 * writes the settings, so a test changes them between construction and Start. One buffer collects
 * the log over all runs of an object, so a test that restarts the Router compares counts or
 * positions taken before the new run.
 */
#include "routerprocess.h"

#include "common/settings/reglib.h"
#include "drawbox/serverhandler/loopclient.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"

#include <QSet>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tessel::test {

namespace {
const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");

quint16 UnusedPort(QSet<quint16>& taken)
{
    quint16 port = 0;
    do {
        port = FreePort(20000);
    } while (taken.contains(port));
    taken.insert(port);
    return port;
}
} // namespace

bool Accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(2000);
}

// True means that the line was written, even when the log shows a refusal or neither line within
// 10 seconds; a test that needs the effect waits for it.
bool RouterProcess::Control(const QString& command, ControlPort port)
{
    // The Router proves a client's user while its link is open: the link
    // stays open until the Router has taken it or refused it, however long
    // a busy Router takes to accept it.
    const bool console = port == ControlPort::Console;
    const QString client = console ? QStringLiteral("Console") : QStringLiteral("Manager");
    const QString taken = QStringLiteral("Remote %1 connected").arg(client);
    const QString refused = QStringLiteral("connection to the %1 control port").arg(client);
    // The log keeps the lines of earlier links, so only a rise counts: after one Manager link the
    // text is there once, and the next link waits for the second.
    const int takenBefore = CountInLog(taken);
    const int refusedBefore = CountInLog(refused);
    // The link opens once the first start-up has run.
    QTcpSocket link;
    const bool connected = SpinUntil(
        [&] {
            link.abort();
            link.connectToHost(QHostAddress::LocalHost, console ? consolePort : managerPort);
            return link.waitForConnected(2000);
        },
        20000);
    if (!connected)
        return false;
    link.write(QStringLiteral("CONTROL:%1\r\n").arg(command).toLatin1());
    if (!link.waitForBytesWritten(5000))
        return false;
    SpinUntil([&] { return CountInLog(taken) > takenBefore || CountInLog(refused) > refusedBefore; }, 10000);
    // The Router reads the line before it sees the end of the link.
    link.waitForReadyRead(300);
    link.disconnectFromHost();
    return true;
}

qint64 ServerPid(const QString& program)
{
    return rpc::pidFileHolder(rpc::serverPidPath(program));
}

// An empty KEY means the root itself; "Logging" means the key below it. ASSERT_EQ returns from
// this function only: after a failed write the caller goes on, with the test marked as failed.
void RouterProcess::Setting(const QString& key, const QString& name, const QString& value)
{
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, key.isEmpty() ? kRoot : kRoot + QLatin1Char('\\') + key, name,
                                     RegValueType::String, value),
              0);
}

RouterProcess::RouterProcess()
{
    QSet<quint16> taken;
    consolePort = UnusedPort(taken);
    managerPort = UnusedPort(taken);
    smtpPort = UnusedPort(taken);
    pop3Port = UnusedPort(taken);
    Setting(QString(), QStringLiteral("ConsolePort"), QString::number(consolePort));
    Setting(QString(), QStringLiteral("ManagerPort"), QString::number(managerPort));
    Setting(QStringLiteral("Services\\Portway"), QStringLiteral("SMTPSvrPort"), QString::number(smtpPort));
    Setting(QStringLiteral("Services\\Portway"), QStringLiteral("POP3SvrPort"), QString::number(pop3Port));
    Setting(QStringLiteral("Services\\Portway"), QStringLiteral("DomainName"), QStringLiteral("tessel.domain"));
    Setting(QStringLiteral("Logging"), QStringLiteral("LogMode"), QStringLiteral("2"));
    // The transport service has no modem here; these tests are about the Router.
    Setting(QStringLiteral("Services\\Linkwell"), QStringLiteral("AutoStart"), QStringLiteral("0"));
    Setting(QStringLiteral("Logging"), QStringLiteral("LogType3"), QStringLiteral("0"));
}

RouterProcess::~RouterProcess()
{
    if (IsRunning()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Needed also when the Router has already ended, since Kill leaves its services running. home_
    // is destroyed after this body, so the pid files can still be looked up.
    for (const char* program : {"tessel-portway", "tessel-linkwell", "tessel-arbiter", "tessel-modemix"})
        rpc::endServerProcess(rpc::serverPidPath(QString::fromLatin1(program)), 2000);
}

QProcessEnvironment RouterProcess::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_HOME"), home_.path());
    env.insert(QStringLiteral("TESSEL_ROUTER_CHECK_SECONDS"), QStringLiteral("2"));
    env.insert(QStringLiteral("TESSEL_ROUTER_RESTART_MS"), QStringLiteral("500"));
    return env;
}

void RouterProcess::Start(const QStringList& extraEnvironment, const QStringList& wrapper)
{
    QProcessEnvironment env = Environment();
    // Inserted last, so a pair replaces a default of Environment(), such as 3600 check seconds for
    // 2. Only the first '=' splits: A=b=c sets A to b=c.
    for (const QString& pair : extraEnvironment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process_.setProcessEnvironment(env);
    const QString router = binDir() + QStringLiteral("/tessel-router");
    process_.setProgram(wrapper.isEmpty() ? router : wrapper.first());
    // The << binds tighter than ?:, so the path is appended only behind a wrapper: {w, x} runs w
    // with x and the path; no wrapper means no arguments.
    process_.setArguments(wrapper.isEmpty() ? QStringList() : wrapper.mid(1) << router);
    process_.start();
    ASSERT_TRUE(process_.waitForStarted(10000));
}

// Each read yields only new bytes. They are joined before decoding, so a UTF-8 character split
// over two reads is whole once both are in.
QString RouterProcess::Log()
{
    log_ += process_.readAllStandardError();
    return QString::fromUtf8(log_);
}

// Searches all runs so far: a text from an earlier run satisfies it at once. For a line expected
// again, wait for CountInLog to rise.
bool RouterProcess::WaitForLog(const QString& text, int timeoutMs)
{
    return SpinUntil([&] { return Log().contains(text); }, timeoutMs);
}

int RouterProcess::CountInLog(const QString& text)
{
    return int(Log().count(text));
}

int RouterProcess::Terminate(int timeoutMs)
{
    process_.terminate();
    return WaitForExit(timeoutMs);
}

// -1 stands for a timeout and for an end by a signal alike; otherwise it is the exit code.
int RouterProcess::WaitForExit(int timeoutMs)
{
    if (!SpinUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    Log();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void RouterProcess::Kill()
{
    process_.kill();
    process_.waitForFinished(10000);
    Log();
}

} // namespace tessel::test
