#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tessel {

// The one-way hashes the crypto provider offers.
enum class HashAlgorithm { MD5, MD4, MD2, SHA1 };

// Length of the algorithm's digest in bytes.
qsizetype digestLength(HashAlgorithm algorithm);

// The raw digest of data.
QByteArray computeDigest(HashAlgorithm algorithm, QByteArrayView data);

} // namespace tessel
