/*
 * Converts a QVariant to text, Boolean or 32-bit number by branching on its type id, with an empty
 * optional as the sign that no conversion exists. Each converter settles the invalid QVariant
 * first, since that has a fixed result of its own. For textual input, toBoolean and toLong share
 * one path: toText, trimming, the words True and False, then parseNumber. Dates and times have
 * only a text form and give nothing in the other two.
 */
#include "common/settings/regvariant.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <limits>

namespace tessel::regvariant {

namespace {

bool isEmptyVariant(const QVariant& value) { return !value.isValid(); }

bool isIntegral(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        return true;
    default:
        return false;
    }
}

bool isFloating(int type) { return type == QMetaType::Double || type == QMetaType::Float; }

bool isTextual(int type)
{
    return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
}

std::optional<double> parseNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double number = t.toDouble(&ok); // C locale: "12", "-3.5", "1e3"
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// 2.5 gives 2 and 3.5 gives 4. The range is tested after rounding, so 2147483647.4 still fits
// while 2147483647.5 rounds up to 2147483648 and gives nothing. The test must stay ahead of the
// cast, which is undefined for a double outside the target range.
std::optional<qint32> roundToLong(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    const double rounded = std::nearbyint(number); // default mode: half to even
    if (rounded < double(std::numeric_limits<qint32>::min()) || rounded > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(rounded);
}

} // namespace

std::optional<QString> toText(const QVariant& value)
{
    if (isEmptyVariant(value))
        return QString();
    const int type = value.typeId();
    switch (type) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QChar:
        return QString(value.toChar());
    // Milliseconds are dropped. An invalid date and time gives an empty text, not an empty
    // optional.
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        break;
    }
    if (isIntegral(type))
        return value.toString();
    if (isFloating(type)) {
        const double number = value.toDouble();
        // Infinity and NaN have no decimal text that parseNumber would read back.
        if (!std::isfinite(number))
            return std::nullopt;
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". Large and
        // tiny values take an exponent, written with a capital letter: 1e20 gives "1E+20".
        return QString::number(number, 'g', 15).replace(u'e', u'E');
    }
    return std::nullopt;
}

std::optional<bool> toBoolean(const QVariant& value)
{
    if (isEmptyVariant(value))
        return false;
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (isIntegral(type))
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    if (isFloating(type)) {
        const double number = value.toDouble();
        // NaN is neither zero nor a usable number, so it gives nothing; infinity counts as True.
        if (std::isnan(number))
            return std::nullopt;
        return number != 0.0;
    }
    if (isTextual(type)) {
        // toText brings QString, QByteArray and QChar to one form. " TRUE " gives true, "0.0"
        // gives false and "yes" gives nothing. An empty text gives nothing either, unlike an
        // invalid QVariant, which gives false.
        const QString text = toText(value).value_or(QString()).trimmed();
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        if (const auto number = parseNumber(text))
            return *number != 0.0;
    }
    return std::nullopt;
}

std::optional<qint32> toLong(const QVariant& value)
{
    if (isEmptyVariant(value))
        return 0;
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? -1 : 0;
    if (isIntegral(type)) {
        // Wide unsigned types are read as unsigned, because the largest 64-bit value read as
        // signed would be -1 and would pass the range test below. The narrower unsigned types
        // always fit and take the signed path.
        if (type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt) {
            const qulonglong number = value.toULongLong();
            if (number > qulonglong(std::numeric_limits<qint32>::max()))
                return std::nullopt;
            return qint32(number);
        }
        const qlonglong number = value.toLongLong();
        if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return qint32(number);
    }
    if (isFloating(type))
        return roundToLong(value.toDouble());
    // The words give the same numbers as a real Boolean, so "true" becomes -1. Other texts are
    // parsed and rounded: " 12.5 " gives 12, and "3e9" gives nothing because it exceeds the range.
    if (isTextual(type)) {
        const QString text = toText(value).value_or(QString()).trimmed();
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return -1;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return 0;
        if (const auto number = parseNumber(text))
            return roundToLong(*number);
    }
    return std::nullopt;
}

} // namespace tessel::regvariant
