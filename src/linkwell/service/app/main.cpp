#include "linkwell/service/linkwellobject.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tessel::rpc::ServerHost host;
    host.registerClass(QString::fromLatin1(tessel::rpc::classes::Linkwell),
                       [] { return std::make_unique<tessel::linkwell::LinkwellObject>(); },
                       tessel::rpc::ServerHost::Placement::MainThread);
    return host.run();
}
