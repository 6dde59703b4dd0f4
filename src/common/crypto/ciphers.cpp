/*
 * Runs RC4, RC2, DES and triple DES over whole buffers on top of nettle. encryptFinal and
 * decryptFinal choose the path by the key's algorithm: RC4 goes to rc4Transform, the others to
 * BlockCipher::create and then through cbcEncrypt or cbcDecrypt, with padding added before or
 * checked after. The block ciphers hold their key schedule from construction on and keep no
 * chaining state, so one object can serve several messages. RC4 keeps the last key schedule of
 * each thread between calls.
 */
#include "common/crypto/ciphers.h"

#include <nettle/arcfour.h>
#include <nettle/arctwo.h>
#include <nettle/des.h>

#include <cstring>

namespace tessel {

namespace {

const uint8_t* bytes(QByteArrayView data)
{
    return reinterpret_cast<const uint8_t*>(data.data());
}

uint8_t* bytes(QByteArray& data)
{
    return reinterpret_cast<uint8_t*>(data.data());
}

class Rc2Cipher final : public BlockCipher {
public:
    Rc2Cipher(QByteArrayView key, unsigned effectiveBits)
    {
        arctwo_set_key_ekb(&ctx_, size_t(key.size()), bytes(key), effectiveBits);
    }
    ~Rc2Cipher() override { std::memset(&ctx_, 0, sizeof ctx_); }
    void encryptBlock(const uint8_t* in, uint8_t* out) const override
    {
        arctwo_encrypt(&ctx_, BlockSize, out, in);
    }
    void decryptBlock(const uint8_t* in, uint8_t* out) const override
    {
        arctwo_decrypt(&ctx_, BlockSize, out, in);
    }

private:
    mutable arctwo_ctx ctx_; // nettle takes it non-const, though it is only read
};

class DesCipher final : public BlockCipher {
public:
    // Weak keys are accepted, as the provider accepts them; parity bits are ignored.
    explicit DesCipher(QByteArrayView key) { (void)des_set_key(&ctx_, bytes(key)); }
    ~DesCipher() override { std::memset(&ctx_, 0, sizeof ctx_); }
    void encryptBlock(const uint8_t* in, uint8_t* out) const override
    {
        des_encrypt(&ctx_, BlockSize, out, in);
    }
    void decryptBlock(const uint8_t* in, uint8_t* out) const override
    {
        des_decrypt(&ctx_, BlockSize, out, in);
    }

private:
    des_ctx ctx_;
};

class TripleDesCipher final : public BlockCipher {
public:
    // 24 bytes are three keys; 16 bytes are the two-key form K1, K2, K1.
    explicit TripleDesCipher(QByteArrayView key)
    {
        // Copied because the two-key form has to grow: 16 bytes K1 K2 get the first 8 appended
        // again, giving the 24 bytes that des3_set_key reads.
        QByteArray full = key.toByteArray();
        if (full.size() == 16)
            full.append(full.left(8));
        (void)des3_set_key(&ctx_, bytes(full));
        full.fill('\0');
    }
    ~TripleDesCipher() override { std::memset(&ctx_, 0, sizeof ctx_); }
    void encryptBlock(const uint8_t* in, uint8_t* out) const override
    {
        des3_encrypt(&ctx_, BlockSize, out, in);
    }
    void decryptBlock(const uint8_t* in, uint8_t* out) const override
    {
        des3_decrypt(&ctx_, BlockSize, out, in);
    }

private:
    des3_ctx ctx_;
};

} // namespace

// The DES constructors read a fixed number of bytes whatever the key's size, so the length tests
// here must come before them.
std::unique_ptr<BlockCipher> BlockCipher::create(const CipherKey& key)
{
    const qsizetype n = key.material.size();
    switch (key.algorithm) {
    case CipherAlgorithm::RC4:
        return nullptr;
    case CipherAlgorithm::RC2:
        if (n < ARCTWO_MIN_KEY_SIZE || n > ARCTWO_MAX_KEY_SIZE || key.effectiveBits > 1024)
            return nullptr;
        return std::make_unique<Rc2Cipher>(key.material, key.effectiveBits);
    case CipherAlgorithm::DES:
        if (n != DES_KEY_SIZE)
            return nullptr;
        return std::make_unique<DesCipher>(key.material);
    case CipherAlgorithm::TripleDES:
        if (n != DES3_KEY_SIZE)
            return nullptr;
        return std::make_unique<TripleDesCipher>(key.material);
    case CipherAlgorithm::TripleDES112:
        if (n != 2 * DES_KEY_SIZE)
            return nullptr;
        return std::make_unique<TripleDesCipher>(key.material);
    }
    return nullptr;
}

namespace {

// The last key's schedule on this thread: the transaction log encrypts an
// entry's subject and body one after the other under the same key (the
// message's identifier, stored beside them), and the schedule costs more
// than the encryption of a message.
struct ScheduledKey {
    QByteArray key;
    arcfour_ctx ctx{};
    ~ScheduledKey()
    {
        key.fill('\0');
        std::memset(&ctx, 0, sizeof ctx);
    }
};

// Fills ctx with the schedule for key, computing it only when the key differs from the last one
// used on this thread. The key must not be empty.
void scheduleKey(QByteArrayView key, arcfour_ctx& ctx)
{
    thread_local ScheduledKey last;
    if (last.key.isEmpty() || QByteArrayView(last.key) != key) {
        last.key.fill('\0');
        last.key = key.toByteArray();
        arcfour_set_key(&last.ctx, size_t(key.size()), bytes(key));
    }
    // A copy, because arcfour_crypt changes the state as it goes; run on last.ctx itself, the next
    // message under the same key would start in the middle of the key stream.
    ctx = last.ctx;
}

} // namespace

// Encrypts and decrypts alike, since RC4 XORs the data with a key stream; each call starts that
// stream from its beginning.
QByteArray rc4Transform(QByteArrayView key, QByteArrayView data)
{
    arcfour_ctx ctx;
    scheduleKey(key, ctx);
    QByteArray out(data.size(), '\0');
    arcfour_crypt(&ctx, size_t(data.size()), bytes(out), bytes(data));
    std::memset(&ctx, 0, sizeof ctx);
    return out;
}

QByteArray cbcEncrypt(const BlockCipher& cipher, QByteArrayView iv, QByteArrayView data)
{
    constexpr qsizetype bs = BlockCipher::BlockSize;
    Q_ASSERT(iv.size() == bs && data.size() % bs == 0);
    QByteArray out(data.size(), '\0');
    uint8_t chain[bs];
    std::memcpy(chain, iv.data(), bs);
    for (qsizetype at = 0; at < data.size(); at += bs) {
        // chain holds the IV or the previous ciphertext block; XORed with the plain block it
        // becomes the cipher's input.
        for (qsizetype i = 0; i < bs; ++i)
            chain[i] ^= bytes(data)[at + i];
        cipher.encryptBlock(chain, bytes(out) + at);
        std::memcpy(chain, bytes(out) + at, bs);
    }
    return out;
}

QByteArray cbcDecrypt(const BlockCipher& cipher, QByteArrayView iv, QByteArrayView data)
{
    constexpr qsizetype bs = BlockCipher::BlockSize;
    Q_ASSERT(iv.size() == bs && data.size() % bs == 0);
    QByteArray out(data.size(), '\0');
    // Points at ciphertext, first the IV and then the block just read from data, which stays
    // intact because the result goes to its own buffer.
    const uint8_t* previous = bytes(iv);
    for (qsizetype at = 0; at < data.size(); at += bs) {
        cipher.decryptBlock(bytes(data) + at, bytes(out) + at);
        for (qsizetype i = 0; i < bs; ++i)
            bytes(out)[at + i] ^= previous[i];
        previous = bytes(data) + at;
    }
    return out;
}

std::optional<QByteArray> encryptFinal(const CipherKey& key, QByteArrayView data)
{
    if (key.algorithm == CipherAlgorithm::RC4) {
        if (key.material.isEmpty() || key.material.size() > ARCFOUR_MAX_KEY_SIZE)
            return std::nullopt;
        return rc4Transform(key.material, data);
    }
    const auto cipher = BlockCipher::create(key);
    if (!cipher)
        return std::nullopt;
    constexpr qsizetype bs = BlockCipher::BlockSize;
    // Always 1 to 8, never 0: 13 bytes get 3 bytes of value 3, while 16 bytes get a whole block of
    // 8s, so the last byte always tells decryptFinal how much to remove.
    const qsizetype pad = bs - data.size() % bs;
    QByteArray padded = data.toByteArray();
    padded.append(pad, char(pad));
    QByteArray out = cbcEncrypt(*cipher, QByteArray(bs, '\0'), padded);
    padded.fill('\0');
    return out;
}

std::optional<QByteArray> decryptFinal(const CipherKey& key, QByteArrayView data)
{
    if (key.algorithm == CipherAlgorithm::RC4) {
        if (key.material.isEmpty() || key.material.size() > ARCFOUR_MAX_KEY_SIZE)
            return std::nullopt;
        return rc4Transform(key.material, data);
    }
    const auto cipher = BlockCipher::create(key);
    constexpr qsizetype bs = BlockCipher::BlockSize;
    // Padding gives encrypted data at least one block, and plain.back() below relies on there
    // being one.
    if (!cipher || data.isEmpty() || data.size() % bs != 0)
        return std::nullopt;
    QByteArray plain = cbcDecrypt(*cipher, QByteArray(bs, '\0'), data);
    const int pad = static_cast<unsigned char>(plain.back());
    bool padOk = pad >= 1 && pad <= bs;
    // Compares from the end and stops at the first mismatch: a last byte of 3 needs three bytes of
    // 3. pad is at most 8 here and plain has at least 8 bytes, so the index stays in range.
    for (int i = 1; padOk && i <= pad; ++i)
        padOk = static_cast<unsigned char>(plain.at(plain.size() - i)) == pad;
    if (!padOk) {
        plain.fill('\0');
        return std::nullopt;
    }
    plain.chop(pad);
    return plain;
}

} // namespace tessel
