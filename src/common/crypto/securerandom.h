#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace tessel {

// Bytes from the system's secure random source; empty when it fails.
std::optional<QByteArray> secureRandomBytes(qsizetype count);

// A uniform whole number in [0, bound) from the secure source, without
// modulo bias; empty when the source fails or bound is 0.
std::optional<quint32> secureRandomBelow(quint32 bound);

// A uniform number in [0, 1) with 24 random bits, from the secure source.
std::optional<float> secureRandomUnit();

// Overwrites a buffer that held a secret; the compiler may not drop it.
void wipeBytes(QByteArray& data);

} // namespace tessel
