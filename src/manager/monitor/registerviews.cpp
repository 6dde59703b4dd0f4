/*
 * Binds two view ids to factory lambdas, so a LogsView or QueuesView is built only when its lambda
 * runs, with the shell and parent passed at that time.
 */
#include "manager/monitor/registerviews.h"

#include "manager/monitor/logsview.h"
#include "manager/monitor/queuesview.h"
#include "manager/viewfactory.h"

namespace tessel::monitor {

void registerViews()
{
    auto& factory = manager::ViewFactory::instance();
    factory.registerView(QStringLiteral("frmLogs"), [](manager::ManagerShell& shell, QWidget* parent) {
        return new LogsView(shell, parent);
    });
    factory.registerView(QStringLiteral("frmQueues"), [](manager::ManagerShell& shell, QWidget* parent) {
        return new QueuesView(shell, parent);
    });
}

} // namespace tessel::monitor
