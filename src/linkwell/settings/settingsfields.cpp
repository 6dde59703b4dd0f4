/*
 * Holds the number rules and the store access that the settings classes share. WholeNumber decides
 * what counts as a number, and Correct and WithinBounds build on it. SettingsIO reads with a
 * default to fall back on, and its writes record the name of a failed setting and carry on, so a
 * caller writes everything and then looks at failures().
 */
#include "linkwell/settings/settingsfields.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"

#include <QVariant>

namespace tessel::linkwell::settings {

QString ServiceKey()
{
    return QStringLiteral("Software\\Quillon\\TesselServer\\Services\\") + kCategory;
}

std::optional<qint64> WholeNumber(const QString& text)
{
    bool ok = false;
    // Base 10 keeps 010 at ten. Empty text, 1.5 and numbers too large for 64 bits all fail and
    // give no value.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString Correct(const QString& text, const Bounds& bounds)
{
    const std::optional<qint64> number = WholeNumber(text);
    if (!number)
        return bounds.notNumber;
    // With plain set, 0110 becomes 110; otherwise a number in range comes back just as typed,
    // spaces included.
    QString result = bounds.plain ? QString::number(*number) : text;
    qint64 value = *number;
    if (value > bounds.high) {
        result = bounds.above;
        // The lower check below must judge the replacement, not the number typed. If the
        // replacement is no number, the old value stays and that check does not fire.
        value = WholeNumber(result).value_or(value);
    }
    if (value < bounds.low)
        result = bounds.below;
    return result;
}

bool WithinBounds(const QString& text, const Bounds& bounds)
{
    const std::optional<qint64> number = WholeNumber(text);
    return number && *number >= bounds.low && *number <= bounds.high;
}

QString SettingsIO::ReadItem(const QString& name, const QString& defaultValue)
{
    return data_.ReadConfItem(kCategory, name, defaultValue);
}

QString SettingsIO::ReadRegistry(const QString& name, const QString& defaultValue)
{
    QVariant value;
    if (registry_.ReadRegValue(RegHive::LocalMachine, ServiceKey(), name, RegValueType::String, defaultValue, value)
        != RegStatus::Success)
        return defaultValue;
    return value.toString();
}

QString SettingsIO::ReadPassword(const QString& name, const QString& defaultValue)
{
    // Passwords stored before the installation had its own key are under
    // the built-in one until this has run.
    if (!data_.ReencryptDatabaseSecrets())
        return defaultValue;
    // Read with an empty default, so that the caller's default, which is plain text, never goes to
    // DecryptString.
    const QString stored = ReadItem(name, QString());
    if (stored.isEmpty())
        return defaultValue;
    try {
        return modCryptoFunctions::DecryptString(stored, cryptosettings::StorageKey());
    } catch (const ComError&) {
        return defaultValue;
    }
}

void SettingsIO::WriteItem(const QString& name, const QString& value)
{
    if (!data_.WriteConfItem(kCategory, name, value, false))
        failures_.append(name);
}

void SettingsIO::WriteRegistry(const QString& name, const QString& value)
{
    if (registry_.WriteRegValue(RegHive::LocalMachine, ServiceKey(), name, RegValueType::String, value)
        != RegStatus::Success)
        failures_.append(name);
}

void SettingsIO::WritePassword(const QString& name, const QString& plain)
{
    // One written under the new key among old ones would be encrypted twice.
    if (!data_.ReencryptDatabaseSecrets()) {
        failures_.append(name);
        return;
    }
    QString cipher;
    try {
        // An empty password is stored as empty text, not encrypted; ReadPassword then returns its
        // default for it.
        cipher = plain.isEmpty() ? QString() : modCryptoFunctions::EncryptString(plain, cryptosettings::StorageKey());
    } catch (const ComError&) {
        // Never store the password in the clear when it cannot be encrypted.
        failures_.append(name);
        // Leaving before WriteItem keeps the password stored earlier.
        return;
    }
    WriteItem(name, cipher);
}

QString RestartNote()
{
    return QStringLiteral("Note: Restart the ") + kCategory + QStringLiteral(" service for changes to take effect.");
}

} // namespace tessel::linkwell::settings
