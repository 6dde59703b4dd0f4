#pragma once

#include <QString>

// The installation's secrets of the encryption helpers. Each is a string value
// in the owner-only machine hive under the product root key. The storage key
// and the salt are made from the system's secure random source the first
// time they are asked for; the built-in values every installation once
// shared only read what was written under them.
//
// A store that cannot be read (anything but a missing key or value) throws
// ComError with the store's status as number: encrypting under a default that
// was not meant would make stored data unreadable later.
namespace tessel::cryptosettings {

// Registry location of the three values.
QString settingsKey();
inline constexpr char StorageKeyValue[] = "StorageKey";
inline constexpr char SaltValue[] = "PasswordSalt";
inline constexpr char DefaultPasswordValue[] = "CryptoDefaultPWD";

// The storage key: the password of every stored secret (32 hexadecimal
// characters). When it is made, the secrets already in the settings (the
// values ODBSQLPwd and PIN), written under the built-in key, are encrypted
// again under it.
QString StorageKey();

// Set in the same write that makes the storage key: the secrets kept in the
// database (which that write cannot reach) are still under the built-in key
// until whoever reads them there has encrypted them again and called
// DatabaseSecretsReencrypted().
inline constexpr char DatabaseSecretsValue[] = "DatabaseSecretsUnderBuiltInKey";
bool DatabaseSecretsUnderBuiltInKey();
void DatabaseSecretsReencrypted();

// CIPHER, written under the built-in key, encrypted under StorageKey().
QString ReencryptedSecret(const QString& cipher);

// A short fingerprint of StorageKey() that tells which key the database's
// secrets are under, without revealing it.
QString StorageKeyId();

// The salt that callers append to a user's password before hashing it
// (32 hexadecimal characters).
QString PasswordSalt();

// The salt of passwords hashed before the installation had its own: a
// password that does not match under PasswordSalt is tried under this one.
QString BuiltInPasswordSalt();

// The crypto service's default password, used in place of an empty one
// (20 single-byte characters).
QString DefaultPassword();

} // namespace tessel::cryptosettings
