#include "modemix/server/gsmmanagerobject.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"
#include "platform/settings/startchecks.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The modem settings and the PINs come from the installation: never run
    // on defaults or in a home that others can write.
    if (const QStringList problems = tessel::settings::installationProblems(); !problems.isEmpty()) {
        tessel::settings::refuseToStart(QStringLiteral("Modx Connector: (GSM Manager Class)"), problems,
                                        QStringLiteral("The modem driver cannot start: its installation folders or "
                                                       "settings cannot be used."));
        return 1;
    }
    tessel::rpc::ServerHost host;
    host.registerClass(QString::fromLatin1(tessel::rpc::classes::GSMManager),
                       [] { return std::make_unique<tessel::modemix::GSMManagerObject>(); },
                       tessel::rpc::ServerHost::Placement::OwnThread);
    return host.run();
}
