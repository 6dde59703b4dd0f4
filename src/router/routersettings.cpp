/*
 * Builds setting paths under one root key, reads text values there and formats the current time.
 */
#include "router/routersettings.h"

#include "common/settings/reglib.h"

#include <QDateTime>

namespace tessel::router {

QString RootKey(const QString& subKey)
{
    const QString root = QStringLiteral("Software\\Quillon\\TesselServer");
    // An empty subkey adds no trailing backslash.
    return subKey.isEmpty() ? root : root + QLatin1Char('\\') + subKey;
}

QString ReadSetting(const QString& subKey, const QString& name, const QString& fallback)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, RootKey(subKey), name, RegValueType::String, fallback, value);
    return value.toString();
}

QString NowText()
{
    // Local time on a 24-hour clock, in a fixed pattern whatever the locale.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace tessel::router
