/*
 * Reads the installation's secrets from the machine hive and makes the storage key and the salt
 * when they do not exist yet. Both go through one path: a plain read first, then creation from 16
 * random bytes if that read gave an empty text. Making the storage key also re-encrypts the
 * secrets found in the hive and raises a flag for those in the database. The code that owns the
 * database secrets passes each through ReencryptedSecret and then clears the flag with
 * DatabaseSecretsReencrypted.
 */
#include "common/crypto/cryptosettings.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/securerandom.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "platform/settings/settingsstore.h"
#include "platform/settings/storestatus.h"

#include <QCryptographicHash>
#include <QStringList>

namespace tessel::cryptosettings {

namespace {

// The values every installation had before its own were made. They only
// read data written under them.
const QString kBuiltInStorageKey = QStringLiteral("FA126481E682A391323F6752CD6F7149");
// Must keep its value: password hashes made with it can be matched only with the same salt.
const QString kBuiltInSalt = QStringLiteral("521ACECDF43CA98167507B9838D00FFC");
const QString kDefaultPassword = QStringLiteral("zPpsnlREHC2QtQ9j4iDf");

const QString kSettingsSource = QStringLiteral("Crypto Settings");

// Settings that hold text encrypted under the storage key.
const QStringList kEncryptedValues = {QStringLiteral("ODBSQLPwd"), QStringLiteral("PIN")};

ComError StoreFailure(const QString& name, qint32 status)
{
    return ComError(status, kSettingsSource,
                    QStringLiteral("The setting %1 under %2 could not be read (status %3).")
                        .arg(name, settingsKey())
                        .arg(status));
}

// A missing value yields the fallback; any other status throws, so a failed read cannot pass for a
// setting that was never made. Otherwise installationSecret would go on to create a new key while
// an old one exists.
QString readSetting(const char* valueName, const QString& fallback)
{
    const QString name = QString::fromLatin1(valueName);
    QVariant value;
    const qint32 status = RegLib().ReadRegValue(RegHive::LocalMachine, settingsKey(), name,
                                                RegValueType::String, fallback, value);
    if (status == RegStatus::Success || status == RegStatus::NotFound)
        return value.toString();
    throw StoreFailure(name, status);
}

// Re-encrypts, under the new key, every secret that was written under the
// built-in one: all of them, since the installation had no key of its own.
void ReencryptSecrets(settings::HiveKey& key, const QString& newKey)
{
    for (const settings::StoredValue* value : key.values()) {
        if (value->kind != settings::ValueKind::String || value->text.isEmpty() || value->text == QChar(0))
            continue;
        // Names are compared without regard to case, and other string values stay as they are,
        // since decrypting plain settings would garble them.
        if (!kEncryptedValues.contains(value->name, Qt::CaseInsensitive))
            continue;
        // Works on a copy, so the value's name and its other fields are written back unchanged
        // with the new text.
        settings::StoredValue changed = *value;
        changed.text =
            modCryptoFunctions::EncryptString(modCryptoFunctions::DecryptString(value->text, kBuiltInStorageKey), newKey);
        key.setValue(changed);
    }
    // The listed children are read-only, so each is fetched again by name to get a key that can be
    // changed.
    for (const settings::HiveKey* child : key.children())
        ReencryptSecrets(*key.child(child->name()), newKey);
}

// The installation's own value, made from the secure random source the first
// time it is asked for.
QString installationSecret(const char* valueName, bool reencrypt)
{
    const QString name = QString::fromLatin1(valueName);
    const QString stored = readSetting(valueName, QString());
    if (!stored.isEmpty())
        return stored;
    settings::StoredValue result;
    // Makes 16 random bytes into 32 upper-case hexadecimal characters. If the random source fails,
    // the value returned has neither name nor text.
    const auto make = [&name] {
        settings::StoredValue value;
        const std::optional<QByteArray> bytes = secureRandomBytes(16);
        if (!bytes)
            return value; // no name: nothing was made
        value.name = name;
        value.text = QString::fromLatin1(bytes->toHex().toUpper());
        return value;
    };
    // Runs on the hive root for the storage key alone; the salt passes reencrypt as false, because
    // hashes cannot be converted to a new salt. It takes the new key from result.text, so result
    // must be filled before this is called.
    const auto alsoChange = [&result, reencrypt](settings::HiveKey& root) {
        if (!reencrypt)
            return;
        ReencryptSecrets(root, result.text);
        settings::StoredValue pending;
        pending.name = QString::fromLatin1(DatabaseSecretsValue);
        pending.text = QStringLiteral("1");
        // The flag goes under the product key, where DatabaseSecretsUnderBuiltInKey looks for it.
        // It belongs with the re-encryption above: without it the database secrets would be
        // decrypted under the wrong key.
        root.ensurePath(settingsKey().split(QLatin1Char('\\'), Qt::SkipEmptyParts)).setValue(pending);
    };
    const qint32 status = settings::SettingsStore(settings::Hive::LocalMachine)
                              .valueOrCreate(settingsKey().split(QLatin1Char('\\'), Qt::SkipEmptyParts), name, make,
                                             alsoChange, result);
    if (status != settings::status::Success)
        throw StoreFailure(name, status);
    // Returns what the store put into result rather than the text made here.
    return result.text;
}

} // namespace

QString settingsKey()
{
    return QStringLiteral("Software\\Quillon\\TesselServer");
}

QString StorageKey()
{
    return installationSecret(StorageKeyValue, true);
}

bool DatabaseSecretsUnderBuiltInKey()
{
    return readSetting(DatabaseSecretsValue, QString()) == QLatin1String("1");
}

void DatabaseSecretsReencrypted()
{
    const qint32 status = settings::SettingsStore(settings::Hive::LocalMachine)
                              .deleteValue(settingsKey().split(QLatin1Char('\\'), Qt::SkipEmptyParts),
                                           QString::fromLatin1(DatabaseSecretsValue));
    // A flag that is already gone counts as cleared, so calling this twice does no harm.
    if (status != settings::status::Success && status != settings::status::NotFound)
        throw StoreFailure(QString::fromLatin1(DatabaseSecretsValue), status);
}

QString ReencryptedSecret(const QString& cipher)
{
    // Apply this once per secret: text already under the storage key would be decrypted with the
    // wrong key, which goes unnoticed, and then be encrypted as garbage.
    return modCryptoFunctions::EncryptString(modCryptoFunctions::DecryptString(cipher, kBuiltInStorageKey),
                                             StorageKey());
}

QString StorageKeyId()
{
    // Keeps the first 16 hexadecimal digits, which is 8 of the 32 bytes of the SHA-256 digest.
    return QString::fromLatin1(
        QCryptographicHash::hash(StorageKey().toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString PasswordSalt()
{
    return installationSecret(SaltValue, false);
}

QString BuiltInPasswordSalt()
{
    return kBuiltInSalt;
}

QString DefaultPassword()
{
    return readSetting(DefaultPasswordValue, kDefaultPassword);
}

} // namespace tessel::cryptosettings
