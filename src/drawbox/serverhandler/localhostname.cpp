/*
 * Stores the given host name in the machine-wide settings through RegLib; any status but Success
 * ends in a logged warning, so the caller gets no sign of a failed write and carries on.
 */
#include "drawbox/serverhandler/localhostname.h"

#include "common/settings/reglib.h"

#include <QtDebug>

namespace tessel {

void SaveLocalHostName(const QString& HostName)
{
    static const QString kPortwayKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");
    const qint32 status = RegLib().WriteRegValue(RegHive::LocalMachine, kPortwayKey, QStringLiteral("LocalHostName"),
                                                 RegValueType::String, HostName);
    if (status != RegStatus::Success)
        qWarning("Writing the setting LocalHostName under %s failed with status %d.", qPrintable(kPortwayKey),
                 int(status));
}

} // namespace tessel
