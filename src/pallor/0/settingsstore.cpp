/*
 * Reads and writes settings as registry strings and turns the stored text into control states,
 * falling back to the caller's value when the text cannot be used.
 */
#include "pallor/0/settingsstore.h"

#include "common/settings/reglib.h"
#include "pallor/contract/stringtable.h"

namespace tessel::pallor0 {

QString ReadString(const QString& key, const QString& name, const QString& fallback)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, key, name, RegValueType::String, fallback, value);
    return value.toString();
}

void WriteString(const QString& key, const QString& name, const QString& value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value);
}

int CheckStateOf(const QString& stored, int current)
{
    bool ok = false;
    const double number = stored.trimmed().toDouble(&ok);
    if (!ok)
        return current;
    // "1.4" gives 1; "3" and "-1" are out of range and give `current`.
    const long rounded = qRound64(number);
    return rounded >= 0 && rounded <= 2 ? int(rounded) : current;
}

bool OptionStateOf(const QString& stored, bool current)
{
    const QString text = stored.trimmed();
    if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Numbers count too: "0" is false and "-1" or "2" true, so a value stored as a check state can
    // be read as an option.
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? number != 0 : current;
}

const QString& RootKey()
{
    return strings::kSettingsRoot;
}

QString RuleKey(const QString& direction)
{
    return RootKey() + QStringLiteral("\\Pallor\\BusObject_0\\") + direction;
}

} // namespace tessel::pallor0
