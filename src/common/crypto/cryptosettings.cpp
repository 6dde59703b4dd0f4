#include "common/crypto/cryptosettings.h"

#include "common/settings/reglib.h"
#include "platform/com/comerror.h"

namespace tessel::cryptosettings {

namespace {

// Defaults for an installation that has not set its own values.
const QString kDefaultStorageKey = QStringLiteral("FA126481E682A391323F6752CD6F7149");
const QString kDefaultSalt = QStringLiteral("521ACECDF43CA98167507B9838D00FFC");
const QString kDefaultPassword = QStringLiteral("zPuuvjXGDR6TxZ2x2aOx");

QString readSetting(const char* valueName, const QString& fallback)
{
    const QString name = QString::fromLatin1(valueName);
    QVariant value;
    const qint32 status = RegLib().ReadRegValue(RegHive::LocalMachine, settingsKey(), name,
                                                RegValueType::String, fallback, value);
    if (status == RegStatus::Success || status == RegStatus::NotFound)
        return value.toString();
    throw ComError(status, QStringLiteral("Crypto Settings"),
                   QStringLiteral("The setting %1 under %2 could not be read (status %3).")
                       .arg(name, settingsKey())
                       .arg(status));
}

} // namespace

QString settingsKey()
{
    return QStringLiteral("Software\\Quillon\\TesselServer");
}

QString StorageKey()
{
    return readSetting(StorageKeyValue, kDefaultStorageKey);
}

QString PasswordSalt()
{
    return readSetting(SaltValue, kDefaultSalt);
}

QString DefaultPassword()
{
    return readSetting(DefaultPasswordValue, kDefaultPassword);
}

} // namespace tessel::cryptosettings
