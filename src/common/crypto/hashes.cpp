/*
 * Computes digests through Nettle. Both public functions switch on the algorithm, one giving the
 * digest's length and the other running Nettle's init, update and digest calls through a shared
 * template. A new algorithm needs a case in both switches, with matching sizes.
 */
#include "common/crypto/hashes.h"

#include <nettle/md2.h>
#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

namespace tessel {

namespace {

// Nettle has separate context types and functions for each hash; passing them as template
// arguments lets one body serve them all. The context lives on the stack for a single call, so
// calls share no state.
template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, size_t, const uint8_t*),
          void (*Digest)(Ctx*, size_t, uint8_t*), int Size>
QByteArray digestWith(QByteArrayView data)
{
    Ctx ctx;
    Init(&ctx);
    Update(&ctx, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.data()));
    QByteArray out(Size, '\0');
    Digest(&ctx, size_t(Size), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

} // namespace

qsizetype digestLength(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::MD5: return MD5_DIGEST_SIZE;
    case HashAlgorithm::MD4: return MD4_DIGEST_SIZE;
    case HashAlgorithm::MD2: return MD2_DIGEST_SIZE;
    case HashAlgorithm::SHA1: return SHA1_DIGEST_SIZE;
    }
    return 0;
}

QByteArray computeDigest(HashAlgorithm algorithm, QByteArrayView data)
{
    switch (algorithm) {
    case HashAlgorithm::MD5:
        return digestWith<md5_ctx, md5_init, md5_update, md5_digest, MD5_DIGEST_SIZE>(data);
    case HashAlgorithm::MD4:
        return digestWith<md4_ctx, md4_init, md4_update, md4_digest, MD4_DIGEST_SIZE>(data);
    case HashAlgorithm::MD2:
        return digestWith<md2_ctx, md2_init, md2_update, md2_digest, MD2_DIGEST_SIZE>(data);
    case HashAlgorithm::SHA1:
        return digestWith<sha1_ctx, sha1_init, sha1_update, sha1_digest, SHA1_DIGEST_SIZE>(data);
    }
    // Reached only by a value outside the enumeration; it gives an empty array, matching the
    // length 0 above.
    return {};
}

} // namespace tessel
