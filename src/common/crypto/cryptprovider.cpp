/*
 * Derives cipher keys from a hash value in the way each provider does. A table of key shapes
 * decides both whether a provider offers a cipher and how many digest bytes and zero salt bytes
 * make up its key. Deriving a key takes the start of the digest, or of a stretched digest when
 * that is too short, and appends the salt. Data encrypted earlier can be read only while these
 * shapes stay the same.
 */
#include "common/crypto/cryptprovider.h"

namespace tessel {

namespace {

struct KeyShape {
    qsizetype keyBytes;  // bytes taken from the (stretched) hash value
    qsizetype saltBytes; // zero bytes appended as the provider's default salt
    unsigned effectiveBits;
};

std::optional<KeyShape> keyShape(CryptProviderKind provider, CipherAlgorithm cipher)
{
    const bool enhanced = provider == CryptProviderKind::Enhanced;
    switch (cipher) {
    case CipherAlgorithm::RC4:
        // In the base case 5 digest bytes and 11 zeros give a 16-byte key, of which only the first
        // 40 bits vary.
        return enhanced ? KeyShape{16, 0, 0} : KeyShape{5, 11, 0};
    case CipherAlgorithm::RC2:
        // Both providers default RC2 to an effective key length of 40 bits.
        return enhanced ? KeyShape{16, 0, 40} : KeyShape{5, 11, 40};
    case CipherAlgorithm::DES:
        return KeyShape{8, 0, 0};
    case CipherAlgorithm::TripleDES:
        if (enhanced)
            return KeyShape{24, 0, 0};
        return std::nullopt;
    case CipherAlgorithm::TripleDES112:
        if (enhanced)
            return KeyShape{16, 0, 0};
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray stretchDigest(HashAlgorithm hash, const QByteArray& digest)
{
    constexpr qsizetype padLength = 64;
    QByteArray inner(padLength, char(0x36));
    QByteArray outer(padLength, char(0x5C));
    // Positions past the end of the digest keep the plain pad byte. The two digests together
    // double the length: 32 bytes for MD5, 40 for SHA-1.
    for (qsizetype i = 0; i < digest.size() && i < padLength; ++i) {
        inner[i] = char(inner[i] ^ digest[i]);
        outer[i] = char(outer[i] ^ digest[i]);
    }
    QByteArray stretched = computeDigest(hash, inner) + computeDigest(hash, outer);
    inner.fill('\0');
    outer.fill('\0');
    return stretched;
}

} // namespace

bool providerSupports(CryptProviderKind provider, CipherAlgorithm cipher)
{
    return keyShape(provider, cipher).has_value();
}

std::optional<CipherKey> deriveSessionKey(CryptProviderKind provider, CipherAlgorithm cipher,
                                          HashAlgorithm hash, const QByteArray& digest)
{
    const auto shape = keyShape(provider, cipher);
    if (!shape)
        return std::nullopt;
    CipherKey key;
    key.algorithm = cipher;
    key.effectiveBits = shape->effectiveBits;
    // Only the 24-byte triple DES key exceeds the digests offered here, 16 bytes or 20 for SHA-1;
    // the other shapes take at most 16.
    if (digest.size() >= shape->keyBytes) {
        key.material = digest.left(shape->keyBytes);
    } else {
        QByteArray stretched = stretchDigest(hash, digest);
        key.material = stretched.left(shape->keyBytes);
        // The unused rest of the stretched digest is key material too, so it is overwritten before
        // the buffer is released.
        stretched.fill('\0');
    }
    key.material.append(shape->saltBytes, '\0');
    return key;
}

} // namespace tessel
