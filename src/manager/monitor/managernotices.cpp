/*
 * Stamps an operator's notice with the current local time and sends it one of two ways, chosen
 * anew on each call by whether the shell is connected.
 */
#include "manager/monitor/managernotices.h"

#include "common/data/datahandler.h"
#include "manager/shellview.h"
#include "ui/lineframer.h"

#include <QDateTime>

namespace tessel::monitor {

ManagerNotices::ManagerNotices(manager::ManagerShell& shell, DataHandler& data) : shell_(shell), data_(data) {}

void ManagerNotices::record(const QString& notice)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (shell_.isConnected()) {
        // The '|' signs part the line's fields, so the notice goes through logFieldSafe before it
        // is appended.
        shell_.sendControlLine(QStringLiteral("CONTROL:LOG:") + ui::lineSafe(now) + QStringLiteral("|5|Manager:|")
                                   + ui::logFieldSafe(notice),
                               {});
        return;
    }
    const QString source = shell_.isRemote() ? QStringLiteral("Manager:  (Remote)") : QStringLiteral("Manager:");
    data_.WriteEventLog(now, QStringLiteral("5"), source, notice);
}

} // namespace tessel::monitor
