// tessel-setting: reads, writes or deletes one setting of the installation.
#include "admin/admincommands.h"
#include "platform/home/installhome.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tessel::home::restrictNewFiles();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return tessel::admin::SettingCommand(app.arguments().mid(1), out, err);
}
