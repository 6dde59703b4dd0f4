#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace tessel {

// The ciphers the crypto provider offers.
enum class CipherAlgorithm { RC4, RC2, DES, TripleDES, TripleDES112 };

// A session key as the provider hands it to the cipher: the key bytes (salt
// included) and, for RC2, the effective key length in bits.
struct CipherKey {
    CipherAlgorithm algorithm = CipherAlgorithm::RC4;
    QByteArray material;
    unsigned effectiveBits = 0;
};

// One keyed 64-bit block cipher (RC2, DES or triple DES) working block by block.
class BlockCipher {
public:
    static constexpr qsizetype BlockSize = 8;

    virtual ~BlockCipher() = default;
    virtual void encryptBlock(const uint8_t* in, uint8_t* out) const = 0;
    virtual void decryptBlock(const uint8_t* in, uint8_t* out) const = 0;

    // Null for RC4, or when the key material has the wrong length.
    static std::unique_ptr<BlockCipher> create(const CipherKey& key);
};

// RC4 over data with the given key (1 to 256 bytes).
QByteArray rc4Transform(QByteArrayView key, QByteArrayView data);

// Cipher-block chaining without padding; data must be whole blocks.
QByteArray cbcEncrypt(const BlockCipher& cipher, QByteArrayView iv, QByteArrayView data);
QByteArray cbcDecrypt(const BlockCipher& cipher, QByteArrayView iv, QByteArrayView data);

// The provider's one-shot final-block operations: RC4 as a stream, block
// ciphers in CBC mode with a zero IV and PKCS#5 padding. Empty when the key
// is unusable, or when decrypting data that is not whole blocks or whose
// padding is wrong.
std::optional<QByteArray> encryptFinal(const CipherKey& key, QByteArrayView data);
std::optional<QByteArray> decryptFinal(const CipherKey& key, QByteArrayView data);

} // namespace tessel
