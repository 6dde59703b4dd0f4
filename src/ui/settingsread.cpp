/*
 * Reads and writes text values in the machine hive under the installation root, using a fresh
 * RegLib for each call. Ports are stored as text and checked when read.
 */
#include "ui/settingsread.h"

#include "common/settings/reglib.h"
#include "ui/product.h"

#include <QVariant>

namespace tessel::ui {

namespace {
QString keyPath(const QString& subKey)
{
    // "Ports" gives "Software\Quillon\TesselServer\Ports"; without a sub-key no backslash is
    // added.
    return subKey.isEmpty() ? registryRoot() : registryRoot() + QLatin1Char('\\') + subKey;
}
} // namespace

QString readRootText(const QString& valueName, const QString& defaultValue, const QString& subKey)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, keyPath(subKey), valueName, RegValueType::String, defaultValue,
                          value);
    return value.toString();
}

bool writeRootText(const QString& valueName, const QString& value, const QString& subKey)
{
    return RegLib().WriteRegValue(RegHive::LocalMachine, keyPath(subKey), valueName, RegValueType::String, value)
        == RegStatus::Success;
}

quint16 readPortSetting(const QString& valueName, quint16 defaultPort)
{
    bool ok = false;
    // Read as an int, so that 70000 fails the range test below instead of wrapping. " 2000 " gives
    // 2000, "abc" gives 0.
    const int port = readRootText(valueName, QString::number(defaultPort)).trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : quint16(0);
}

} // namespace tessel::ui
