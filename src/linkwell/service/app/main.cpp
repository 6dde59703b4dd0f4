#include "linkwell/service/linkwellobject.h"
#include "platform/cli/programhelp.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"
#include "platform/settings/startchecks.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    const tessel::cli::ProgramHelp help{
        "tessel-linkwell", "",
        "The SMS transport service's component server. The Router starts it; run it by hand with\n"
        "tessel-linkwell-start. Its settings come from the installation in TESSEL_HOME."};
    if (const int answered = tessel::cli::AnswerHelpOrVersion(argc, argv, help); answered >= 0)
        return answered;
    // The Router starts it without arguments: anything else is a mistake.
    if (const int refused = tessel::cli::RefuseOtherArguments(argc, argv, help, nullptr); refused >= 0)
        return refused;
    // Qt's glib-based loop wakes itself with a system call at every posted
    // event and socket notifier change, several times per send; its own
    // loop does not.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    // Connector settings, carrier passwords and the file queue come from the
    // installation: never run on defaults or in a home that others can write.
    if (const QStringList problems = tessel::settings::installationProblems(); !problems.isEmpty()) {
        tessel::settings::refuseToStart(QStringLiteral("Linkwell"), problems,
                                        QStringLiteral("The transport service cannot start: its installation "
                                                       "folders or settings cannot be used."));
        return 1;
    }
    tessel::rpc::ServerHost host;
    host.registerClass(QString::fromLatin1(tessel::rpc::classes::Linkwell),
                       [] { return std::make_unique<tessel::linkwell::LinkwellObject>(); },
                       tessel::rpc::ServerHost::Placement::MainThread);
    return host.run();
}
