/*
 * Starts the Console as a single running instance. The command line is settled first, then the
 * instance is claimed, and only the process that wins the claim prepares the run and builds the
 * window. The senders' reports, the raise requests and the exit signal are wired to that window
 * before it starts, and the event loop then runs until the exit signal quits it.
 */
#include "console/consolewindow.h"
#include "platform/cli/programhelp.h"
#include "router/prepare.h"
#include "senders/registersenders.h"
#include "ui/launcher.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/singleinstance.h"
#include "ui/userlists/userpicklists.h"

#include <QApplication>

using namespace tessel;

int main(int argc, char** argv)
{
    const cli::ProgramHelp help{"tessel-console", "[--show]",
                                "The Router's live log and its control commands, in the notification area where "
                                "there is one.\nNeeds a desktop.\n"
                                "  --show  opens the log window at once"};
    // Both argument checks run before QApplication exists, so they can answer without a display. A
    // result of 0 or more is the exit code; a negative one means carry on.
    if (const int answered = cli::AnswerHelpOrVersion(argc, argv, help); answered >= 0)
        return answered;
    static const char* const kAccepted[] = {"--show", nullptr};
    if (const int refused = cli::RefuseOtherWindowArguments(argc, argv, help, kAccepted); refused >= 0)
        return refused;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TesselServer\\Console"));
    QApplication::setApplicationDisplayName(ui::productName() + QStringLiteral(" Console"));
    QApplication::setApplicationVersion(ui::programVersion());
    // Closing the log window must not end the program while the tray icon remains; exitRequested,
    // connected below, does that.
    QApplication::setQuitOnLastWindowClosed(false);

    // "--show": opened from the Manager, the window comes up at once.
    const bool showWindow = app.arguments().contains(QStringLiteral("--show"));
    ui::SingleInstance instance(QStringLiteral("tessel-console"));
    if (!instance.claim()) {
        instance.activateRunning();
        return 0;
    }

    // Problems found here are logged as warnings and do not stop the start.
    for (const QString& problem : router::PrepareStart())
        qWarning("Start-up preparation: %s", qPrintable(problem));
    // The window keeps references to both objects, so they are declared before it and destroyed
    // after it.
    ui::QtMessageBoxes boxes;
    ui::DesktopLauncher launcher;
    console::ConsoleWindow window(boxes, launcher);
    // Send Message opens the diagnostic senders, which report through the window's link.
    senders::registerSenders({QStringLiteral("Console"), [&window](const QString& dateTime, int type,
                                                                   const QString& source, const QString& text) {
                                  window.SendLogEntry(dateTime, type, source, text);
                              }},
                             {ui::smsUserPicker(), ui::emailUserPicker()});
    QObject::connect(&instance, &ui::SingleInstance::raiseRequested, &window, [&window] { window.showConsole(true); });
    QObject::connect(&window, &console::ConsoleWindow::exitRequested, &app, &QApplication::quit);
    window.start(true);
    // Forced, because start() may already have shown the window and an unforced call could hide it
    // again.
    if (showWindow)
        window.showConsole(true);
    return app.exec();
}
