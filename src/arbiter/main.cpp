// tessel-arbiter: the rules host. Runs the rule plug-ins over the inbound SMS
// queue and users' e-mail. By default a supervised service: the Router
// creates its class Arbiter.Arbiter through the RPC layer and starts and
// stops it. With --foreground it runs on its own until SIGTERM or SIGINT;
// with --once it runs one pass and ends. Outside the service its log lines go
// to standard error and the installation's log file.
#include "arbiter/arbitercomponent.h"
#include "arbiter/arbiterservice.h"
#include "arbiter/arbitersettings.h"
#include "arbiter/instancelock.h"
#include "arbiter/rulehost.h"
#include "platform/cli/optionparse.h"
#include "platform/data/connectionhold.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"
#include "platform/service/gatewayturn.h"
#include "platform/service/signalwatcher.h"
#include "platform/settings/startchecks.h"
#include "portway/eventlogfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace tessel;

namespace {

int RunOnce(EventLogFile& log)
{
    // Not while another installation's rules host works on this database.
    service::GatewayTurn turn(GatewayLock::Service::RulesHost, QStringLiteral("Arbiter"), QStringLiteral("The rules host"),
                              [&log](qint32 type, const QString& message) { log.Write(type, RuleHost::kSource, message); });
    if (!turn.MayClaim())
        return 2;
    RuleHost host([&log](qint32 type, const QString& source, const QString& message) {
        log.Write(type, source, message);
    });
    const RuleHost::PassResult result = host.RunPass();
    WakeAfterPass(result);
    log.Write(6, RuleHost::kSource,
              QStringLiteral("One pass done: %1 inbound SMS (%2 removed), %3 e-mails (%4 removed).")
                  .arg(result.inboundSeen)
                  .arg(result.inboundRemoved)
                  .arg(result.outboundSeen)
                  .arg(result.outboundRemoved));
    return 0;
}

int RunForeground(QCoreApplication& app, EventLogFile& log)
{
    // The database it starts on is the one it keeps until it ends.
    const ConnectionHold database;
    SignalWatcher stopSignals;
    if (!stopSignals.IsReady())
        log.Write(3, RuleHost::kSource, QStringLiteral("SIGTERM and SIGINT cannot be caught; stop the Arbiter with SIGKILL."));
    ArbiterService service([&log](qint32 type, const QString& source, const QString& message) {
        log.Write(type, source, message);
    });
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

} // namespace

int main(int argc, char** argv)
{
    // Qt's glib-based loop polls twice per turn and wakes itself with a
    // system call at every posted event; its own loop does neither.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessel-arbiter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Rules host: runs the business rules (lib/libpallor_N.so) over received SMS and users' "
                       "e-mail. Settings come from the installation in TESSEL_HOME. Without options it serves the "
                       "Router as a supervised service."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption once(QStringLiteral("once"), QStringLiteral("Run one pass over both queues and end."));
    const QCommandLineOption foreground(QStringLiteral("foreground"),
                                        QStringLiteral("Run on its own until SIGTERM or SIGINT, not as a service."));
    parser.addOption(once);
    parser.addOption(foreground);
    if (const int answered = cli::ParseOptions(parser, app.arguments()); answered >= 0)
        return answered;

    // The rules' settings and the address book's database come from the
    // installation: never run on defaults or in a home that others can write.
    if (const QStringList problems = settings::installationProblems(); !problems.isEmpty()) {
        settings::refuseToStart(RuleHost::kSource, problems,
                                QStringLiteral("The rules host cannot start: its installation folders or settings "
                                               "cannot be used."));
        return 1;
    }

    if (!parser.isSet(once) && !parser.isSet(foreground)) {
        rpc::ServerHost host;
        host.registerClass(QString::fromLatin1(rpc::classes::Arbiter),
                           [] { return std::make_unique<ArbiterComponent>(); });
        return host.run();
    }

    EventLogFile log(home::logPath());
    log.SetLogMode(ArbiterSettings::Read().LogMode);
    qint64 holder = 0;
    const auto lock = TakeInstanceLock(parser.isSet(once) ? 10000 : 0, &holder);
    if (!lock) {
        log.Write(3, RuleHost::kSource,
                  QStringLiteral("A previous instance of the Arbiter is running (process %1); not started.").arg(holder));
        return 2;
    }
    return parser.isSet(once) ? RunOnce(log) : RunForeground(app, log);
}
