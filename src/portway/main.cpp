// tessel-portway: the mail gateway. By default a supervised service: the
// Router creates its class Portway.Portway through the RPC layer and starts
// and stops it. With --foreground it runs on its own until SIGTERM or SIGINT,
// its log lines going to standard error and the installation's log file.
#include "platform/cli/optionparse.h"
#include "platform/com/comerror.h"
#include "platform/data/connectionhold.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"
#include "platform/service/instancelock.h"
#include "platform/service/signalwatcher.h"
#include "platform/settings/settingsstore.h"
#include "portway/eventlogfile.h"
#include "portway/portway.h"
#include "portway/portwayservice.h"
#include "portway/portwaysettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>

using namespace tessel;

namespace {

int RunForeground(QCoreApplication& app)
{
    EventLogFile log(home::logPath());
    SignalWatcher stopSignals;
    if (!stopSignals.IsReady())
        log.Write(3, Portway::kSource, QStringLiteral("SIGTERM and SIGINT cannot be caught; stop the gateway with SIGKILL."));

    // The database it starts on is the one it keeps until it ends.
    const ConnectionHold database;
    try {
        const PortwaySettings settings = PortwaySettings::Read();
        log.SetLogMode(settings.LogMode);
        const service::InstanceLock lock = service::LockInstance(PortwayService::kLockName, 0);
        if (!lock.lock) {
            log.Write(3, Portway::kSource, QStringLiteral("Mail gateway not started: ") + lock.why + QLatin1Char('.'));
            return 1;
        }
        Portway gateway([&log](const QString& DateTime, qint32 MessageType, const QString& Source,
                               const QString& Message) { log.Write(DateTime, MessageType, Source, Message); });
        if (!gateway.Start(settings)) {
            log.Write(3, Portway::kSource, QStringLiteral("Mail gateway not started."));
            return 1;
        }
        QObject::connect(&stopSignals, &SignalWatcher::Stop, &app, [&](int number) {
            log.Write(6, Portway::kSource, QStringLiteral("Signal %1 received; stopping.").arg(number));
            app.quit();
        });
        const int code = app.exec();
        gateway.Stop();
        log.Write(6, Portway::kSource, QStringLiteral("Mail gateway stopped."));
        return code;
    } catch (const ComError& error) {
        log.Write(3, Portway::kSource,
                  QStringLiteral("Mail gateway failed: %1: %2. %3").arg(error.source()).arg(error.number()).arg(error.description()));
        return 1;
    }
}

// Both modes refuse to run in an unsafe home or on unreadable settings:
// defaults in their place would open the servers to every address on the
// standard ports.
bool InstallationIsUsable()
{
    home::restrictNewFiles();
    const QStringList unsafeFolders = home::prepareFolders();
    EventLogFile log(home::logPath());
    if (!unsafeFolders.isEmpty()) {
        for (const QString& problem : unsafeFolders)
            log.Write(1, Portway::kSource, problem);
        log.Write(1, Portway::kSource, QStringLiteral("Mail gateway not started: its installation folders are not safe."));
        return false;
    }
    if (const QStringList unreadable = settings::unreadableHives(); !unreadable.isEmpty()) {
        for (const QString& problem : unreadable)
            log.Write(1, Portway::kSource, problem);
        log.Write(1, Portway::kSource, QStringLiteral("Mail gateway not started: its settings cannot be read."));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's glib-based loop wakes itself with a system call at every change
    // of a socket notifier, several times per SMTP command; its own loop
    // does not.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessel-portway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Mail gateway: the SMTP server that takes users' mail, the POP3 server for their mail drops and "
                       "the relay of outbound mail. Settings come from the installation in TESSEL_HOME. Without "
                       "options it serves the Router as a supervised service."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption foreground(QStringLiteral("foreground"),
                                        QStringLiteral("Run on its own until SIGTERM or SIGINT, not as a service."));
    parser.addOption(foreground);
    if (const int answered = cli::ParseOptions(parser, app.arguments()); answered >= 0)
        return answered;

    // A client that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (!InstallationIsUsable())
        return 1;
    if (parser.isSet(foreground))
        return RunForeground(app);

    rpc::ServerHost host;
    host.registerClass(QString::fromLatin1(rpc::classes::Portway), [] { return std::make_unique<PortwayService>(); });
    return host.run();
}
