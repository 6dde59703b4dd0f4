// tessel-router: the supervisor. Prepares the installation, starts and watches
// the mail gateway, the SMS transport service and the rules host, writes the
// log, runs the hourly housekeeping and serves the Console and the Manager on
// the loopback control link. Runs in the foreground (under systemd as a
// service); SIGTERM or SIGINT stops everything, SIGHUP is ignored.
#include "log/logwriter.h"
#include "platform/cli/programhelp.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "platform/service/signalwatcher.h"
#include "router/commandline.h"
#include "router/controller.h"
#include "router/logsources.h"
#include "router/singleinstance.h"
#include "router/systemdunit.h"
#include "router/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <syslog.h>
#include <unistd.h>

using namespace tessel;
using namespace tessel::router;

namespace {

const char kServiceName[] = "TesselServer";

void Say(bool silent, const QString& text)
{
    if (!silent)
        std::printf("%s\n", qPrintable(text));
}

// Failures outside the log writer's reach go to syslog, as the service's own entries.
void SystemLogError(int number, const QString& description)
{
    ::syslog(LOG_ERR, "%s", qPrintable(QStringLiteral("[%1] %2").arg(number).arg(description)));
    std::fprintf(stderr, "%s\n", qPrintable(description));
}

// The service's own entries (pause, continue): syslog, and standard error,
// which a terminal or the journal shows.
void ServiceLogEntry(int type, int id, const QString& text)
{
    const int priority = type == 1 ? LOG_ERR : type == 2 ? LOG_WARNING : LOG_INFO;
    ::syslog(priority, "%s", qPrintable(text));
    std::fprintf(stderr, "%s [%d] %s\n",
                 qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), id,
                 qPrintable(text));
}

// A refusal to start goes to the log file too, where an administrator looks first.
void RefuseToStart(const QStringList& problems, const QString& conclusion)
{
    QString error;
    const int fd = home::openForAppend(home::logPath(), error);
    for (const QString& line : problems + QStringList{conclusion}) {
        SystemLogError(109, line);
        if (fd >= 0) {
            const QByteArray text = QStringLiteral("%1 [1] Router: %2\n")
                                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), line)
                                        .toUtf8();
            if (::write(fd, text.constData(), size_t(text.size())) < 0)
                break;
        }
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    const cli::ProgramHelp help = {
        "tessel-router", "\n-DEBUG\n-SERVICE [/S]\n-NOSERVICE [/S]",
        "The supervisor: prepares the installation in TESSEL_HOME (default ~/.local/share/tesselserver), starts the\n"
        "mail gateway, the SMS transport service and the rules host, restarts them all when one dies, serves the Console\n"
        "and the Manager. Runs in the foreground until SIGTERM or SIGINT; SIGTSTP pauses the services, SIGCONT\n"
        "continues them; SIGHUP is ignored.\n"
        "  -DEBUG      runs as without an argument\n"
        "  -SERVICE    installs the systemd unit tesselserver.service (home /var/lib/tesselserver)\n"
        "  -NOSERVICE  removes it\n"
        "  /S          with either: prints nothing"};
    const int answered = cli::AnswerHelpOrVersion(argc, argv, help);
    if (answered >= 0)
        return answered;
    // Qt's glib-based loop wakes itself with a system call at every posted
    // event, one per log line a service sends; its own loop does not. The
    // services it starts choose their own loop.
    const bool loopChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!loopChosen)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!loopChosen)
        qunsetenv("QT_NO_GLIB");
    QCoreApplication::setApplicationName(QStringLiteral("tessel-router"));
    QCoreApplication::setApplicationVersion(VersionText());
    logging::LogWriter::SetSystemLogIdent(QLatin1String(kServiceName));
    std::signal(SIGPIPE, SIG_IGN);

    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const Switches switches = ParseSwitches(words);
    switch (switches.action) {
    case SwitchAction::Install: {
        QString why;
        const bool ok = systemdunit::Install(QCoreApplication::applicationFilePath(), &why);
        Say(switches.silent, QLatin1String(kServiceName)
                                 + (ok ? QStringLiteral(" service installed successfully")
                                       : QStringLiteral(" service failed to install")));
        if (!ok)
            SystemLogError(1, why);
        return ok ? 0 : 1;
    }
    case SwitchAction::Remove: {
        QString why;
        const bool ok = systemdunit::Remove(&why);
        Say(switches.silent, QLatin1String(kServiceName)
                                 + (ok ? QStringLiteral(" service uninstalled successfully")
                                       : QStringLiteral(" service failed to uninstall")));
        if (!ok)
            SystemLogError(1, why);
        return ok ? 0 : 1;
    }
    case SwitchAction::Refuse:
        return cli::RefuseArgument(qPrintable(switches.refused), help);
    case SwitchAction::Debug:
    case SwitchAction::Run:
        break;
    }
    // First, so that a stop asked for while the Router starts is a clean one,
    // and a hang-up of the session it was started from does not end it.
    SignalWatcher stopSignals;
    const bool hangUpWatched = stopSignals.WatchHangUp();

    // Defaults in place of unreadable settings would start every service on
    // the standard ports, open to every address.
    home::restrictNewFiles();
    if (const QStringList unsafe = home::prepareFolders(); !unsafe.isEmpty()) {
        RefuseToStart(unsafe, QStringLiteral("The Router cannot start: its installation folders are not safe."));
        return 1;
    }
    if (const QStringList unreadable = settings::unreadableHives(); !unreadable.isEmpty()) {
        RefuseToStart(unreadable, QStringLiteral("The Router cannot start: its settings cannot be read."));
        return 1;
    }

    SingleInstance instance;
    QString why;
    switch (instance.Acquire(&why)) {
    case SingleInstance::Result::AlreadyRunning:
        std::fprintf(stderr,
                     "Another copy of tessel-router (process %lld) runs for this installation (%s); this one ends. "
                     "Stop that one first (Ctrl-C where it runs, or kill %lld), or start this one with another "
                     "TESSEL_HOME.\n",
                     SingleInstance::Holder(), qPrintable(home::root()), SingleInstance::Holder());
        return 2;
    case SingleInstance::Result::Failed:
        SystemLogError(109, QStringLiteral("The Router cannot start: %1").arg(why));
        return 1;
    case SingleInstance::Result::Acquired:
        break;
    }

    Controller controller(Controller::OptionsFromEnvironment());
    QObject::connect(&controller, &Controller::Finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    controller.SetServiceLog([](int type, int id, const QString& text) { ServiceLogEntry(type, id, text); });
    if (stopSignals.IsReady()) {
        QObject::connect(&stopSignals, &SignalWatcher::Stop, &controller, [&controller](int) {
            controller.RemoteServerShutdown();
        });
        // Pause and continue: SIGTSTP and SIGCONT.
        if (stopSignals.WatchPauseAndContinue()) {
            QObject::connect(&stopSignals, &SignalWatcher::Pause, &controller, &Controller::RequestPause);
            QObject::connect(&stopSignals, &SignalWatcher::Continue, &controller, &Controller::RequestContinue);
        } else {
            SystemLogError(109, QStringLiteral("SIGTSTP and SIGCONT cannot be caught; the Router cannot be paused."));
        }
        if (hangUpWatched)
            QObject::connect(&stopSignals, &SignalWatcher::HangUp, &controller, [&controller] {
                controller.WriteLog(4, kRouter,
                                    QStringLiteral("SIGHUP received and ignored: the Router and its services keep "
                                                   "running"));
            });
        else
            SystemLogError(109, QStringLiteral("SIGHUP cannot be caught; a hang-up ends the Router."));
    } else {
        SystemLogError(109, QStringLiteral("SIGTERM and SIGINT cannot be caught; stop the Router with SIGKILL."));
    }
    controller.Begin();
    return app.exec();
}
