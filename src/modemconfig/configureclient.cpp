#include "modemconfig/configureclient.h"

#include "modemix/manager/gsmmanager.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "ui/product.h"

namespace tessel::modemconfig {

QString openModemConfiguration(ui::MessageBoxes& boxes, QWidget* parent)
{
    try {
        auto manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager));
        return manager->call(QStringLiteral("Configure")).toString();
    } catch (const ComError& e) {
        if (e.number() == modemix::GSMManager::ConfigureRefused)
            boxes.show(parent, ui::BoxIcon::Exclamation,
                       ui::productName() + QStringLiteral(" is currently running as a service."),
                       QStringLiteral("You must shutdown the Linkwell service before you can configure GSM devices."));
    }
    return {};
}

} // namespace tessel::modemconfig
