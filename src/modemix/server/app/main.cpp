#include "modemix/server/gsmmanagerobject.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tessel::rpc::ServerHost host;
    host.registerClass(QString::fromLatin1(tessel::rpc::classes::GSMManager),
                       [] { return std::make_unique<tessel::modemix::GSMManagerObject>(); },
                       tessel::rpc::ServerHost::Placement::OwnThread);
    return host.run();
}
