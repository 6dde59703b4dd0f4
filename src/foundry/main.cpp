// tessel-foundry: creates or updates the gateway's database from a batch file.
#include "foundry/wizardprompts.h"
#include "foundry/wizardwindow.h"
#include "platform/home/installhome.h"
#include "ui/messageboxes.h"
#include "ui/settingsread.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    tessel::ui::QtMessageBoxes boxes;
    tessel::foundry::QtWizardPrompts prompts;
    const QString folder = tessel::ui::readRootText(QStringLiteral("Path"), tessel::home::root());
    tessel::foundry::WizardWindow window(boxes, prompts, folder);
    window.show();
    return app.exec();
}
