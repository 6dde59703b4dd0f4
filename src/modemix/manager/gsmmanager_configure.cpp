/*
 * Holds one process-wide callback that shows the configuration window, and runs it when the
 * manager is asked to configure. The callback must be set first; without one, Configure reports a
 * failure and returns an empty string.
 */
#include "modemix/manager/drivermarker.h"
#include "modemix/manager/gsmmanager.h"
#include "platform/com/comerror.h"

#include <QMutex>

namespace tessel::modemix {

namespace {

struct OpenerSlot {
    QMutex mutex;
    GSMManager::ConfigurationOpener opener;
};

// Built on first use, so a caller during static start-up finds it ready.
OpenerSlot& openerSlot()
{
    static OpenerSlot slot;
    return slot;
}

} // namespace

void GSMManager::SetConfigurationOpener(ConfigurationOpener opener)
{
    QMutexLocker lock(&openerSlot().mutex);
    openerSlot().opener = std::move(opener);
}

QString GSMManager::Configure()
{
    try {
        // While this process runs the driver for the transport service its
        // ports are open: no port may be probed.
        const bool discoveryAllowed = !IsDriverMarked(DriverMarkerName());
        ConfigurationOpener opener;
        {
            QMutexLocker lock(&openerSlot().mutex);
            opener = openerSlot().opener;
        }
        if (!opener)
            throw ComError(5, QStringLiteral("GSMManager.Configure"),
                           QStringLiteral("No window system is available to show the configuration window on"));
        // Runs after the lock is released, so an opener that sets another opener does not
        // deadlock.
        return opener(discoveryAllowed);
    } catch (...) {
        ReportFailure(std::current_exception());
        return {};
    }
}

} // namespace tessel::modemix
