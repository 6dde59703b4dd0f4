#include "modemconfig/configurationopener.h"
#include "modemix/manager/drivermarker.h"
#include "modemix/query/queryrecord.h"
#include "modemix/server/gsmmanagerobject.h"
#include "modemix/server/queryrun.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"
#include "platform/settings/startchecks.h"

#include <QApplication>
#include <QCoreApplication>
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

} // namespace

int main(int argc, char** argv)
{
    // A query run for device discovery: no windows, no component server.
    if (argc > 1 && qstrcmp(argv[1], tessel::modemix::query::kQuerySwitch) == 0) {
        QCoreApplication app(argc, argv);
        if (!installationUsable())
            return 1;
        return tessel::modemix::RunQueryProgram(app.arguments().mid(2));
    }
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
        tessel::modemconfig::installConfigurationWindow(
            {[&host] { host.setExitWhenIdle(false); },
             [&host] {
                 host.setExitWhenIdle(true);
                 if (!tessel::modemix::IsDriverMarked(tessel::modemix::DriverMarkerName()))
                     QCoreApplication::exit(0);
             }});
    }
    return host.run();
}
