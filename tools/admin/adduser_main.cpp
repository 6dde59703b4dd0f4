// tessel-adduser: adds an e-mail user who collects mail over POP3 (the
// password is the first line of standard input) or an SMS user.
#include "admin/admincommands.h"
#include "platform/cli/programhelp.h"
#include "platform/home/installhome.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(argc, argv, tessel::admin::kAddUserHelp);
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    tessel::home::restrictNewFiles();
    QTextStream err(stderr);
    if (!tessel::admin::PrepareInstallation(err))
        return 3;
    QTextStream in(stdin);
    QTextStream out(stdout);
    return tessel::admin::AddUserCommand(app.arguments().mid(1), in, out, err);
}
