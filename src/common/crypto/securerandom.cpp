/*
 * Draws random bytes from the kernel and builds bounded whole numbers and fractions on them,
 * passing a failure of the source up as an empty result.
 */
#include "common/crypto/securerandom.h"

#include <QDebug>

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace tessel {

std::optional<QByteArray> secureRandomBytes(qsizetype count)
{
    if (count < 0)
        return std::nullopt;
    QByteArray out(count, '\0');
    qsizetype filled = 0;
    while (filled < count) {
        // The kernel may deliver fewer bytes than asked for, so the loop continues behind those
        // already filled.
        const ssize_t got = getrandom(out.data() + filled, size_t(count - filled), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            qWarning("Reading the secure random source failed: %s.", std::strerror(errno));
            return std::nullopt;
        }
        filled += got;
    }
    return out;
}

std::optional<quint32> secureRandomBelow(quint32 bound)
{
    if (bound == 0)
        return std::nullopt;
    // Reject the top values that would make some results more likely.
    const quint32 limit = quint32(0x100000000ull - (0x100000000ull % bound));
    // For bound 10 the limit is 4294967290, and the six values from there up are drawn again. When
    // the bound is a power of two the limit wraps to 0, meaning that every value is accepted.
    for (;;) {
        const auto raw = secureRandomBytes(sizeof(quint32));
        if (!raw)
            return std::nullopt;
        quint32 value;
        std::memcpy(&value, raw->constData(), sizeof value);
        if (limit == 0 || value < limit)
            return value % bound;
    }
}

std::optional<float> secureRandomUnit()
{
    // A float holds 24-bit whole numbers exactly, so the quotient cannot round up to 1.
    const auto value = secureRandomBelow(1u << 24);
    if (!value)
        return std::nullopt;
    return float(*value) / float(1u << 24);
}

void wipeBytes(QByteArray& data)
{
    if (!data.isEmpty())
        explicit_bzero(data.data(), size_t(data.size()));
}

} // namespace tessel
