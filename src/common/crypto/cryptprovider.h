#pragma once

#include "common/crypto/ciphers.h"
#include "common/crypto/hashes.h"

#include <QByteArray>

#include <optional>

namespace tessel {

// The two providers of the cryptographic service, and what each does when a
// session key is derived from a hash with default flags.
//
// Base provider: RC4 and RC2 keys of 40 bits padded with 11 zero salt bytes,
// DES; no triple DES. Enhanced provider: RC4 and RC2 keys of 128 bits without
// salt, DES, triple DES and two-key triple DES.
enum class CryptProviderKind { Base, Enhanced };

// Whether the provider offers the cipher at all.
bool providerSupports(CryptProviderKind provider, CipherAlgorithm cipher);

// The session key the provider derives from a hash value. Key bytes come
// from the start of the digest; when the key is longer than the digest, the
// digest is stretched: hash(0x36 pad xor digest) followed by
// hash(0x5C pad xor digest), each pad 64 bytes. Empty when the provider does
// not offer the cipher.
std::optional<CipherKey> deriveSessionKey(CryptProviderKind provider, CipherAlgorithm cipher,
                                          HashAlgorithm hash, const QByteArray& digest);

} // namespace tessel
