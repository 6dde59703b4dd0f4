/*
 * Builds the registry paths of the modem settings, with the device and port map keys appended to
 * one root path.
 */
#include "modemix/settings/modxkeys.h"

namespace tessel::modemix {

QString ModxConnectorKey()
{
    return QStringLiteral("Software\\Quillon\\TesselServer\\Modx Connector");
}

QString DeviceKey(int port)
{
    return ModxConnectorKey() + QStringLiteral("\\COM") + QString::number(port);
}

QString PortMapKey()
{
    return ModxConnectorKey() + QStringLiteral("\\Port Map");
}

} // namespace tessel::modemix
