/*
 * Converts setting texts to 16-bit and 32-bit whole numbers through one strict 64-bit parser. The
 * callers check the range of the wide result and then return nothing or throw.
 */
#include "modemix/settings/wholenumber.h"

#include "platform/com/comerror.h"

#include <limits>

namespace tessel::modemix {

namespace {

std::optional<qint64> ToWholeNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The cap counts the sign too; "-2147483648" needs 11 characters, so the 32-bit range fits.
    if (trimmed.isEmpty() || trimmed.size() > 19)
        return std::nullopt;
    qsizetype i = 0;
    if (trimmed[0] == u'+' || trimmed[0] == u'-')
        ++i;
    if (i == trimmed.size())
        return std::nullopt;
    // Accepts ASCII digits alone, so group separators, fractions and exponents are refused.
    for (qsizetype k = i; k < trimmed.size(); ++k) {
        if (trimmed[k] < u'0' || trimmed[k] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

[[noreturn]] void TypeMismatch(const QString& text, const QString& source)
{
    throw ComError(13, source, QStringLiteral("Type mismatch: '%1' is not a whole number in range").arg(text));
}

} // namespace

std::optional<qint16> ToInt16(const QString& text)
{
    const std::optional<qint64> value = ToWholeNumber(text);
    // The range test must precede the cast: 32767 passes, while 32768 would otherwise wrap to
    // -32768.
    if (!value || *value < std::numeric_limits<qint16>::min() || *value > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return qint16(*value);
}

qint16 ConvertInt16(const QString& text, const QString& source)
{
    const std::optional<qint16> value = ToInt16(text);
    if (!value)
        TypeMismatch(text, source);
    return *value;
}

qint32 ConvertInt32(const QString& text, const QString& source)
{
    const std::optional<qint64> value = ToWholeNumber(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        TypeMismatch(text, source);
    return qint32(*value);
}

} // namespace tessel::modemix
