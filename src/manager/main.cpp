#include "manager/directorystore.h"
#include "manager/mainwindow.h"
#include "manager/monitor/registerviews.h"
#include "platform/cli/programhelp.h"
#include "router/prepare.h"
#include "ui/launcher.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/settingsread.h"
#include "ui/dialogregistry.h"
#include "ui/singleinstance.h"

#include <QApplication>

using namespace tessel;

int main(int argc, char** argv)
{
    const int answered = cli::AnswerHelpOrVersion(
        argc, argv,
        {"tessel-manager", "",
         "The administration window: services, queues, logs, users and groups of the installation in TESSEL_HOME.\n"
         "Needs a desktop; a second start brings the running window to the front."});
    if (answered >= 0)
        return answered;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel\\Manager"));
    QApplication::setApplicationDisplayName(ui::productName() + QStringLiteral(" Manager"));
    QApplication::setApplicationVersion(ui::programVersion());

    ui::SingleInstance instance(QStringLiteral("tessel-manager"));
    if (!instance.claim()) {
        instance.activateRunning();
        return 0;
    }

    monitor::registerViews();
    ui::QtMessageBoxes boxes;
    ui::DesktopLauncher launcher;
    manager::DataHandlerDirectory directory;
    // A Manager without the Router beside it administers the database only.
    const bool remote = !ui::programExists(ui::routerProgram());
    if (!remote) {
        // The server's own installation: settings, database and log file in place.
        for (const QString& problem : router::PrepareStart())
            qWarning("Start-up preparation: %s", qPrintable(problem));
    } else {
        // Working on the database alone needs a database to work on.
        const QString method = ui::readRootText(QStringLiteral("ConMethod"), QStringLiteral("0"), QStringLiteral("Database"));
        const bool noFile = method == QStringLiteral("0")
            && ui::readRootText(QStringLiteral("ODBJETFile"), QString(), QStringLiteral("Database")).isEmpty();
        const bool noServer = method == QStringLiteral("1")
            && ui::readRootText(QStringLiteral("ODBSQLServer"), QString(), QStringLiteral("Database")).isEmpty();
        if (noFile || noServer)
            ui::DialogRegistry::instance().open(QStringLiteral("frmConfDB"), nullptr);
    }
    manager::MainWindow window(remote, {boxes, launcher, directory});
    QObject::connect(&instance, &ui::SingleInstance::raiseRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.restorePosition();
    window.show();
    return app.exec();
}
