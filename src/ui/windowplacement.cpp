#include "ui/windowplacement.h"

#include "common/settings/reglib.h"

#include <QVariant>

namespace tessel::ui {

QString PlacementStore::keyPath() const { return application_ + QStringLiteral("\\WindowDefaults"); }

int PlacementStore::read(const QString& key, int defaultValue, bool* ok) const
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::CurrentUser, keyPath(), key, RegValueType::String,
                          QString::number(defaultValue), value);
    bool converted = false;
    const int number = value.toString().trimmed().toInt(&converted);
    if (ok)
        *ok = converted;
    return converted ? number : defaultValue;
}

void PlacementStore::write(const QString& key, int value) const
{
    RegLib().WriteRegValue(RegHive::CurrentUser, keyPath(), key, RegValueType::String, QString::number(value));
}

} // namespace tessel::ui
