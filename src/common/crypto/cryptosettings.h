#pragma once

#include <QString>

// The installation's secrets of the encryption helpers. Each is a string value
// in the machine hive under the product root key, read through RegLib; a
// missing value reads as its default.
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

// The storage key: the password of every stored secret (32 hexadecimal characters).
QString StorageKey();

// The salt that callers append to a user's password before hashing it
// (32 hexadecimal characters).
QString PasswordSalt();

// The crypto service's default password, used in place of an empty one
// (20 single-byte characters).
QString DefaultPassword();

} // namespace tessel::cryptosettings
