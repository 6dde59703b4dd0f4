/*
 * Starts the administration window. Command-line questions are answered first, then a second start
 * hands over to the running window, and only then are views and dialogs registered and the window
 * built. Whether the Router program is found decides between local work, which prepares the
 * installation, and remote work, which needs just a database. Failures up to the first showing of
 * the window end in an error box and exit code 1.
 */
#include "manager/accounts/accountsview.h"
#include "manager/directorystore.h"
#include "manager/accountsources/sourcedialog.h"
#include "manager/directory/registerdialogs.h"
#include "manager/installsettings/registerdialogs.h"
#include "manager/mainwindow.h"
#include "manager/monitor/registerviews.h"
#include "manager/routing/registerdialogs.h"
#include "manager/rules/rulesview.h"
#include "platform/cli/programhelp.h"
#include "router/prepare.h"
#include "senders/registersenders.h"
#include "transportui/registerwindows.h"
#include "ui/launcher.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/dialogregistry.h"
#include "ui/generalerror.h"
#include "ui/singleinstance.h"
#include "ui/userlists/userpicklists.h"

#include <QApplication>
#include <memory>

using namespace tessel;

int main(int argc, char** argv)
{
    const cli::ProgramHelp help{
        "tessel-manager", "",
        "The administration window: services, queues, logs, users, groups and settings of the installation in TESSEL_HOME.\n"
        "Needs a desktop; a second start brings the running window to the front.\n"
        "Without the Router program beside it, it works on the database alone.\n"
        "Qt's own options (-platform, -style, -display and the like) are taken."};
    // Both argument checks run before QApplication exists, so help, version and refusals need no
    // desktop. A negative result means there was nothing to answer and the start goes on.
    if (const int answered = cli::AnswerHelpOrVersion(argc, argv, help); answered >= 0)
        return answered;
    if (const int refused = cli::RefuseOtherWindowArguments(argc, argv, help, nullptr); refused >= 0)
        return refused;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel\\Manager"));
    QApplication::setApplicationDisplayName(ui::productName() + QStringLiteral(" Manager"));
    QApplication::setApplicationVersion(ui::programVersion());

    // The claim comes before anything touches settings or the database, so a second start leaves
    // without having prepared or changed them.
    ui::SingleInstance instance(QStringLiteral("tessel-manager"));
    if (!instance.claim()) {
        instance.activateRunning();
        return 0;
    }

    // The window keeps using these three, so they are declared before it: locals are destroyed in
    // reverse order, and the window goes first.
    ui::QtMessageBoxes boxes;
    ui::DesktopLauncher launcher;
    manager::DataHandlerDirectory directory;
    std::unique_ptr<manager::MainWindow> window;
    try {
        // Registration has to come before the window is made, because its constructor already
        // selects a node and may ask the view factory for that node's view.
        monitor::registerViews();
        installsettings::registerDialogs();
        ::tessel::directory::registerDialogs();
        routing::registerDialogs();
        accountsources::registerDialogs();
        transportui::registerWindows();
        manager::rules::registerRulesView();
        manager::accounts::registerAccountsWindows();
        // A Manager without the Router beside it administers the database only.
        const bool remote = !ui::programExists(ui::routerProgram());
        if (!remote) {
            // The server's own installation: settings, database and log file in place.
            for (const QString& problem : router::PrepareStart())
                qWarning("Start-up preparation: %s", qPrintable(problem));
        } else {
            // Working on the database alone needs a database to work on.
            installsettings::askForMissingDatabase();
        }
        // The problems found by the preparation were only logged, so the window opens in spite of
        // them.
        window = std::make_unique<manager::MainWindow>(remote, manager::ManagerServices{boxes, launcher, directory});
        // The diagnostic senders report through the main window's link.
        senders::registerSenders({QStringLiteral("Manager"), [w = window.get()](const QString& dateTime, int type,
                                                                                const QString& source,
                                                                                const QString& text) {
                                      // The window drops the entry when its link to the Router is
                                      // not connected.
                                      w->SendLogEntry(dateTime, type, source, text);
                                  }},
                             {ui::smsUserPicker(), ui::emailUserPicker()});
        // The window is the connection's context object, so the connection ends with it.
        // showNormal comes first because raising alone does not bring back a minimised window.
        QObject::connect(&instance, &ui::SingleInstance::raiseRequested, window.get(), [w = window.get()] {
            w->showNormal();
            w->raise();
            w->activateWindow();
        });
        // The place and size are set before the window is shown, so it does not appear elsewhere
        // and jump.
        window->restorePosition();
        window->show();
    } catch (const std::exception& failure) {
        ui::showGeneralError(boxes, nullptr, failure);
        return 1;
    }
    return app.exec();
}
