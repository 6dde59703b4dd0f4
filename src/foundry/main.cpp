// tessel-foundry: creates or updates the gateway's database from a batch file.
#include "foundry/installeddatabase.h"
#include "foundry/wizardprompts.h"
#include "foundry/wizardwindow.h"
#include "platform/cli/programhelp.h"
#include "platform/home/installhome.h"
#include "ui/messageboxes.h"
#include "ui/settingsread.h"

#include <QApplication>

// Deals with the arguments first, then builds the window and runs Qt's event loop, whose result
// becomes the exit code.
int main(int argc, char* argv[])
{
    const tessel::cli::ProgramHelp help{
        "tessel-foundry", "",
        "A wizard that creates or updates the gateway's database, SQLite (a file) or PostgreSQL, from\n"
        "db/<engine>/create.sql or update.sql. Needs a desktop.\n"
        "Qt's own options (-platform, -style, -display and the like) are taken."};
    // Zero or more is an exit code to return at once; a negative value means carry on. Both checks
    // come before QApplication, which needs a display and takes its own options out of argv.
    if (const int answered = tessel::cli::AnswerHelpOrVersion(argc, argv, help); answered >= 0)
        return answered;
    if (const int refused = tessel::cli::RefuseOtherWindowArguments(argc, argv, help, nullptr); refused >= 0)
        return refused;
    QApplication app(argc, argv);
    // Declared before the window that is given them, so they are destroyed after it.
    tessel::ui::QtMessageBoxes boxes;
    tessel::foundry::QtWizardPrompts prompts;
    const QString folder = tessel::ui::readRootText(QStringLiteral("Path"), tessel::home::root());
    tessel::foundry::WizardWindow window(boxes, prompts, folder, tessel::foundry::installedDatabase());
    window.show();
    return app.exec();
}
