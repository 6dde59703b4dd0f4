// tessel-arbiter: the rules host. Runs the rule plug-ins over the inbound SMS
// queue and users' e-mail until SIGTERM or SIGINT, or one pass with --once;
// log lines go to standard error and the installation's log file.
#include "arbiter/arbiterservice.h"
#include "arbiter/rulehost.h"
#include "platform/home/installhome.h"
#include "portway/eventlogfile.h"
#include "portway/signalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessel-arbiter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Rules host: runs the business rules (lib/libpallor_N.so) over received SMS and users' "
                       "e-mail. Settings come from the installation in TESSEL_HOME."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption once(QStringLiteral("once"), QStringLiteral("Run one pass over both queues and end."));
    parser.addOption(once);
    parser.process(app);

    using namespace tessel;
    EventLogFile log(home::logPath());
    auto write = [&log](qint32 type, const QString& source, const QString& message) {
        log.Write(type, source, message);
    };

    // One rules host per installation: two would handle the same items.
    QDir().mkpath(home::runDir());
    QFile::setPermissions(home::runDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QLockFile lock(home::runDir() + QStringLiteral("/arbiter.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(parser.isSet(once) ? 10000 : 0)) {
        log.Write(3, RuleHost::kSource, QStringLiteral("A previous instance of the Arbiter is running; not started."));
        return 2;
    }

    if (parser.isSet(once)) {
        RuleHost host(write);
        const RuleHost::PassResult result = host.RunPass();
        log.Write(6, RuleHost::kSource,
                  QStringLiteral("One pass done: %1 inbound SMS (%2 removed), %3 e-mails (%4 removed).")
                      .arg(result.inboundSeen)
                      .arg(result.inboundRemoved)
                      .arg(result.outboundSeen)
                      .arg(result.outboundRemoved));
        return 0;
    }

    SignalWatcher stopSignals;
    if (!stopSignals.IsReady())
        log.Write(3, RuleHost::kSource, QStringLiteral("SIGTERM and SIGINT cannot be caught; stop the Arbiter with SIGKILL."));
    ArbiterService service(write);
    QObject::connect(&stopSignals, &SignalWatcher::Stop, &app, [&](int number) {
        log.Write(6, RuleHost::kSource, QStringLiteral("Signal %1 received; stopping.").arg(number));
        service.Stop();
        app.quit();
    });
    service.Start();
    log.Write(6, RuleHost::kSource, QStringLiteral("Arbiter started."));
    const int code = app.exec();
    log.Write(6, RuleHost::kSource, QStringLiteral("Arbiter stopped."));
    return code;
}
