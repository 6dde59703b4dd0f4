#pragma once

#include <QString>

// Protection of short texts for storage: encryption under a password as
// hexadecimal text, and a one-way digest. Texts become bytes through
// Windows-1252, one byte per character, '?' for a character it lacks.
//
// Stored passwords and settings use the installation's storage key
// (cryptosettings::StorageKey()); transaction-log and file-queue texts use the
// message's MessageID. User passwords are hashed with the installation's salt
// (cryptosettings::PasswordSalt()) appended by the caller.
//
// None of these reports a failure except by returning the empty text.
namespace tessel::modCryptoFunctions {

// RC4 over the text's bytes, keyed from the MD5 digest of the password's bytes
// (a 40-bit key padded with 11 zero bytes), as upper-case hexadecimal: 2n
// digits for n characters. A password of blanks only means the default one.
QString EncryptString(const QString& PlainText, const QString& Password);

// The reverse of EncryptString; digits of either case. A wrong password is
// not detected: it gives text of the right length with the wrong characters.
QString DecryptString(const QString& CipherText, const QString& Password);

// The MD5 digest of the text's bytes as 32 upper-case hexadecimal digits.
QString HashString(const QString& Text);

// Why a password cannot be kept as typed: it holds characters Windows-1252
// lacks, which would be kept as '?' (every stored password, encrypted or
// hashed, is made of those bytes). The characters are named with their code
// points. Empty when it can be kept.
QString UnstorablePassword(const QString& password);

} // namespace tessel::modCryptoFunctions
