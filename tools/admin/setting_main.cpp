// tessel-setting: reads, writes or deletes one setting of the installation.
#include "admin/admincommands.h"
#include "platform/cli/programhelp.h"
#include "platform/home/installhome.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // A negative result means the command line asked for neither help nor version; zero or above
    // is already the exit code.
    const int answered = tessel::cli::AnswerHelpOrVersion(argc, argv, tessel::admin::kSettingHelp);
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    tessel::home::restrictNewFiles();
    QTextStream err(stderr);
    // Looks at the raw argv, because app.arguments() holds decoded text in which invalid bytes can
    // no longer be recognised.
    if (const QString unreadable = tessel::admin::UnreadableArgument(argc, argv); !unreadable.isEmpty()) {
        err << unreadable << '\n';
        return 2;
    }
    QTextStream in(stdin);
    QTextStream out(stdout);
    return tessel::admin::SettingCommand(app.arguments().mid(1), in, out, err,
                                         [&err] { return tessel::admin::PrepareInstallation(err); });
}
