// tessel-portway: the mail gateway. Runs in the foreground until SIGTERM or
// SIGINT; log lines go to standard error and the installation's log file.
#include "platform/com/comerror.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "portway/eventlogfile.h"
#include "portway/portway.h"
#include "portway/portwaysettings.h"
#include "portway/signalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessel-portway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Mail gateway: the SMTP server that takes users' mail and the POP3 server for their mail "
                       "drops. Settings come from the installation in TESSEL_HOME."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // A client that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    using namespace tessel;
    home::restrictNewFiles();
    const QStringList unsafeFolders = home::prepareFolders();
    EventLogFile log(home::logPath());
    if (!unsafeFolders.isEmpty()) {
        for (const QString& problem : unsafeFolders)
            log.Write(1, Portway::kSource, problem);
        log.Write(1, Portway::kSource, QStringLiteral("Mail gateway not started: its installation folders are not safe."));
        return 1;
    }
    SignalWatcher stopSignals;
    if (!stopSignals.IsReady())
        log.Write(3, Portway::kSource, QStringLiteral("SIGTERM and SIGINT cannot be caught; stop the gateway with SIGKILL."));

    // Defaults in place of unreadable settings would open the servers to
    // every address on the standard ports.
    if (const QStringList unreadable = settings::unreadableHives(); !unreadable.isEmpty()) {
        for (const QString& problem : unreadable)
            log.Write(1, Portway::kSource, problem);
        log.Write(1, Portway::kSource, QStringLiteral("Mail gateway not started: its settings cannot be read."));
        return 1;
    }

    try {
        const PortwaySettings settings = PortwaySettings::Read();
        log.SetLogMode(settings.LogMode);
        Portway gateway(log);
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
