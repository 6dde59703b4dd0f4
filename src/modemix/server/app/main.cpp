#include "modemix/manager/drivermarker.h"
#include "modemix/query/queryrecord.h"
#include "modemix/server/configurationwindow.h"
#include "modemix/server/gsmmanagerobject.h"
#include "modemix/server/queryrun.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"
#include "platform/settings/startchecks.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Windows only where a window system was handed down (a desktop session or a
// test's offscreen platform); a driver started by a service has none.
bool hasWindowSystem()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The modem settings and the PINs come from the installation: never run on
// defaults or in a home that others can write.
bool installationUsable()
{
    const QStringList problems = tessel::settings::installationProblems();
    if (problems.isEmpty())
        return true;
    tessel::settings::refuseToStart(QStringLiteral("Modx Connector: (GSM Manager Class)"), problems,
                                    QStringLiteral("The modem driver cannot start: its installation folders or "
                                                   "settings cannot be used."));
    return false;
}

const char kHelp[] =
    "Usage: tessel-modemix [--query [--comms-mode 0|1] [--dsr-check 0|1] [--com-port-logging 0|1]]\n"
    "\n"
    "The GSM modem driver. Started without options it serves the modem driver\n"
    "(GSMManager) to the transport service and the administration programs in\n"
    "other processes; they start it themselves, so it is seldom started by hand.\n"
    "Its modems, ports and PINs come from the installation's settings.\n"
    "\n"
    "  --query            run the driver once in query mode (device discovery) and\n"
    "                     write what it finds to standard output, ending with 'done'\n"
    "  --comms-mode       with --query: 0 automatic, 1 manual (instead of the stored value)\n"
    "  --dsr-check        with --query: 1 checks the modem's DSR line\n"
    "  --com-port-logging with --query: 1 logs the port traffic\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

// --help and --version answer before anything is started or created.
bool AnswersInformation(int argc, char** argv, int* result)
{
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tessel-modemix %s\n", TESSEL_VERSION);
    } else {
        return false;
    }
    *result = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

// An argument the driver does not take ends it before anything starts, with
// the usage (the first line of the help): exit code 2.
int refuseArguments(const QString& why)
{
    std::fprintf(stderr, "tessel-modemix: %s\n%.*s", qPrintable(why), int(std::strchr(kHelp, '\n') - kHelp + 1), kHelp);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (int result = 0; AnswersInformation(argc, argv, &result))
        return result;
    // A query run for device discovery: no windows, no component server.
    if (argc > 1 && qstrcmp(argv[1], tessel::modemix::query::kQuerySwitch) == 0) {
        QCoreApplication app(argc, argv);
        tessel::modemix::query::QueryChoices choices;
        if (QString why; !tessel::modemix::query::ParseQueryArguments(app.arguments().mid(2), choices, why))
            return refuseArguments(why);
        if (!installationUsable())
            return 1;
        return tessel::modemix::RunQueryProgram(app.arguments().mid(2));
    }
    // Its clients start it without arguments.
    if (argc > 1)
        return refuseArguments(QStringLiteral("unknown argument \"%1\"").arg(QString::fromLocal8Bit(argv[1])));
    const bool windows = hasWindowSystem();
    if (windows && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        // A display that cannot be reached must not keep the driver from serving.
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;offscreen"
                                                                                   : "wayland;xcb;offscreen");
    std::unique_ptr<QCoreApplication> app;
    if (windows) {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (!installationUsable())
        return 1;
    tessel::rpc::ServerHost host;
    host.registerClass(QString::fromLatin1(tessel::rpc::classes::GSMManager),
                       [] { return std::make_unique<tessel::modemix::GSMManagerObject>(); },
                       tessel::rpc::ServerHost::Placement::OwnThread);
    if (windows) {
        // The window keeps the process even when no client holds an object;
        // closed, it ends the process unless the driver serves here.
        tessel::modemix::InstallConfigurationWindow(
            {[&host] { host.setExitWhenIdle(false); },
             [&host] {
                 host.setExitWhenIdle(true);
                 if (!tessel::modemix::IsDriverMarked(tessel::modemix::DriverMarkerName()))
                     QCoreApplication::exit(0);
             }});
    }
    return host.run();
}
