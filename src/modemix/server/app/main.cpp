#include "modemix/query/queryrecord.h"
#include "modemix/server/gsmmanagerobject.h"
#include "modemix/server/queryrun.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverhost.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String(tessel::modemix::query::kQuerySwitch))
        return tessel::modemix::RunQueryProgram(arguments.mid(1));
    tessel::rpc::ServerHost host;
    host.registerClass(QString::fromLatin1(tessel::rpc::classes::GSMManager),
                       [] { return std::make_unique<tessel::modemix::GSMManagerObject>(); },
                       tessel::rpc::ServerHost::Placement::OwnThread);
    return host.run();
}
