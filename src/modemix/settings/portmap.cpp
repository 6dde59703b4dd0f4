/*
 * Turns a port number into its device path by reading the value COMn under the port map key;
 * numbers below 1 give an empty path unread.
 */
#include "modemix/settings/portmap.h"

#include "common/settings/reglib.h"
#include "modemix/settings/modxkeys.h"

#include <QVariant>

namespace tessel::modemix {

QString DevicePathForPort(int port)
{
    if (port < 1)
        return {};
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, PortMapKey(), QStringLiteral("COM") + QString::number(port),
                          RegValueType::String, QString(), value);
    return value.toString().trimmed();
}

} // namespace tessel::modemix
