/*
 * Turns a parameter's value into the QVariant bound for its declared ADO type, or throws ComError
 * when the value does not fit. toBindValue picks the route: text types are settled there, blank
 * values of the other supported types become typed nulls, and the rest go to a converter for
 * integers, dates or currency. The converters read matching native variants directly, fall back on
 * the value's text, and report failure through one function that throws. Currency passes through a
 * whole count of ten-thousandths, so its decimal places are exact once parsed.
 */
#include "platform/data/valueconversion.h"

#include "platform/data/adotypes.h"
#include "platform/data/dataerrors.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <limits>

namespace tessel {

namespace {

// Does not return, so the converters call it as a plain statement and carry on below it with a
// value known to be good.
[[noreturn]] void cannotConvert(const SPParameter& p, const QString& source, const QString& what)
{
    QString shown = p.value.toString();
    if (shown.size() > 40)
        shown = shown.left(40) + QStringLiteral("...");
    // The three texts are filled in by one arg call, so a "%2" inside the value itself is not
    // taken for a place marker.
    throw ComError(dataerror::ConversionFailed, source,
                   QStringLiteral("The value \"%1\" of parameter '%2' cannot be converted to %3.")
                       .arg(shown, p.name, what));
}

// Only a text of length zero is blank. One made of spaces goes on to a converter, which trims it,
// finds nothing to read and throws.
bool isBlank(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return true;
    return v.metaType().id() == QMetaType::QString && v.toString().isEmpty();
}

// A text of an optional sign and up to 18 digits (too few to overflow), as
// most integer parameters come: read without the general conversion.
bool plainDecimal(const QString& text, qint64& value)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    const bool negative = size > 0 && text[0] == u'-';
    if (size > 0 && (negative || text[0] == u'+'))
        ++at;
    // Refuses an empty text and a lone sign. With at most 18 digits the largest result is
    // 999999999999999999, which fits in qint64, so the loop needs no overflow test.
    if (at == size || size - at > 18)
        return false;
    qint64 n = 0;
    for (; at < size; ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c - u'0');
    }
    value = negative ? -n : n;
    return true;
}

// Each case leaves the number in n and its verdict in ok; the one range check at the end then
// serves all source types.
QVariant toInteger(const SPParameter& p, const QString& source, qint64 min, qint64 max)
{
    const QVariant& v = p.value;
    qint64 n = 0;
    bool ok = false;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        // A Boolean travels as -1 / 0.
        n = v.toBool() ? -1 : 0;
        ok = true;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        n = v.toLongLong(&ok);
        break;
    // An unsigned value above the qint64 maximum would turn negative in the cast, so it is refused
    // by ok and not left to the range check.
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong(&ok);
        ok = ok && u <= qulonglong(std::numeric_limits<qint64>::max());
        n = qint64(u);
        break;
    }
    // Only whole numbers pass: 3.0 gives 3, while 3.5, infinity and NaN leave ok false and throw.
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
        n = qint64(d);
        break;
    }
    // Text such as " 42 " fails plainDecimal because of its blanks and is read by the general
    // conversion after trimming. "4.0" fails both and throws.
    default: {
        const QString text = v.toString();
        if (!plainDecimal(text, n))
            n = text.trimmed().toLongLong(&ok, 10);
        else
            ok = true;
        break;
    }
    }
    // The lower bound tells the two callers apart for the message: -32768 means a small integer,
    // -2147483648 an integer.
    if (!ok || n < min || n > max)
        cannotConvert(p, source, min < -40000 ? QStringLiteral("an integer") : QStringLiteral("a small integer"));
    return QVariant(qlonglong(n));
}

// The number of `count` digits at `at`, or -1 when one is not a digit.
int digitsAt(const QString& text, qsizetype at, int count)
{
    // Does no bounds check: the caller must know that the text reaches to at + count.
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// A text already in the stored form "yyyy-MM-dd HH:mm:ss" and a real date
// and time: it is its own result, without a parse and a formatting apiece.
bool isStoredDateTime(const QString& text)
{
    // The length is tested first, which makes the fixed positions here and in the digitsAt calls
    // valid.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':'
        || text[16] != u':')
        return false;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // "2024-02-30 10:00:00" has the right shape but fails here; toDate then parses it and throws.
    return year >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0 && second >= 0
        && QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second);
}

QVariant toDate(const SPParameter& p, const QString& source)
{
    const QVariant& v = p.value;
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            cannotConvert(p, source, QStringLiteral("a date"));
        // A date-time held in UTC or another zone is shifted to local time before it is written.
        return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (v.metaType().id() == QMetaType::QDate) {
        const QDate d = v.toDate();
        if (!d.isValid())
            cannotConvert(p, source, QStringLiteral("a date"));
        return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    }
    // Date and time are checked apart, so a local time in a daylight-saving
    // gap is still taken as written.
    const QString text = v.toString().trimmed();
    if (isStoredDateTime(text))
        return text;
    // "2024-05-01 08:30" splits into "2024-05-01" and "08:30", and the time then gains ":00". A
    // date alone gets midnight.
    const QString datePart = text.left(10);
    QString timePart = text.mid(10).trimmed();
    // Only a space may follow the date, so the form with a "T" between date and time throws.
    if (text.size() > 10 && text[10] != u' ')
        cannotConvert(p, source, QStringLiteral("a date"));
    const QDate date = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    if (timePart.isEmpty())
        timePart = QStringLiteral("00:00:00");
    else if (timePart.size() == 5)
        timePart += QStringLiteral(":00");
    const QTime time = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        cannotConvert(p, source, QStringLiteral("a date"));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time.toString(QStringLiteral("HH:mm:ss"));
}

QVariant toCurrency(const SPParameter& p, const QString& source)
{
    const QVariant& v = p.value;
    QString text;
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            cannotConvert(p, source, QStringLiteral("a currency amount"));
        // Fixed notation avoids an exponent, which parseCurrency refuses. Six places leave two
        // digits beyond the four kept, and parseCurrency rounds on them.
        text = QString::number(d, 'f', 6);
        break;
    }
    default:
        text = v.toString();
        break;
    }
    qint64 units = 0;
    if (!parseCurrency(text, units))
        cannotConvert(p, source, QStringLiteral("a currency amount"));
    return formatCurrency(units);
}

} // namespace

// Writes tenThousandths only on success; on false the caller's variable is unchanged.
bool parseCurrency(const QString& input, qint64& tenThousandths)
{
    const QString text = input.trimmed();
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < size && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype wholeStart = i;
    while (i < size && text[i].isDigit())
        ++i;
    const qsizetype wholeEnd = i;
    qsizetype fractionStart = i, fractionEnd = i;
    if (i < size && text[i] == u'.') {
        fractionStart = ++i;
        while (i < size && text[i].isDigit())
            ++i;
        fractionEnd = i;
    }
    const qsizetype fractionSize = fractionEnd - fractionStart;
    // Anything left over fails, such as a second point or a currency sign. One side of the point
    // may be empty: "5." and ".5" pass, "." does not.
    if (i != size || (wholeEnd == wholeStart && fractionSize == 0))
        return false;

    // Work in 128 bits so the range check is exact.
    __int128 value = 0;
    for (qsizetype k = wholeStart; k < wholeEnd; ++k) {
        value = value * 10 + text[k].digitValue();
        // Stops a long run of digits before it can overflow 128 bits. The exact limit is tested
        // below, after scaling.
        if (value > (__int128(1) << 64))
            return false;
    }
    // Scales by 10000 and pads missing decimals with zeros: "1.5" becomes 15000.
    for (qsizetype k = 0; k < 4; ++k)
        value = value * 10 + (k < fractionSize ? text[fractionStart + k].digitValue() : 0);
    if (fractionSize > 4) {
        const int next = text[fractionStart + 4].digitValue();
        bool restNonZero = false;
        for (qsizetype k = fractionStart + 5; k < fractionEnd; ++k)
            restNonZero = restNonZero || text[k] != u'0';
        // An exact half goes to the even neighbour: 1.00005 stays 10000, 1.00015 becomes 10002.
        // Any nonzero digit after the 5 rounds up, so 1.000051 gives 10001.
        if (next > 5 || (next == 5 && (restNonZero || (value % 2) != 0)))
            value += 1;
    }
    // Applied after rounding, so negative amounts round as their positive twins do, and before the
    // range check, so the lowest qint64 is accepted.
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint64>::max() || value < std::numeric_limits<qint64>::min())
        return false;
    tenThousandths = qint64(value);
    return true;
}

QString formatCurrency(qint64 units)
{
    const bool negative = units < 0;
    // Negating in unsigned arithmetic also works for the lowest qint64, whose positive value does
    // not fit in qint64.
    const unsigned long long magnitude = negative ? 0ull - (unsigned long long)(units) : (unsigned long long)(units);
    // Written from the end: four decimals, the point, the whole units, the sign.
    char text[32];
    char* const end = text + sizeof text;
    char* at = end;
    unsigned long long fraction = magnitude % 10000ull, whole = magnitude / 10000ull;
    for (int k = 0; k < 4; ++k, fraction /= 10)
        *--at = char('0' + fraction % 10);
    *--at = '.';
    // Runs at least once, so amounts below one keep a leading zero: 5 units give "0.0005".
    do {
        *--at = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative)
        *--at = '-';
    return QString::fromLatin1(at, end - at);
}

QVariant toBindValue(const SPParameter& p, const QString& source)
{
    // Finishes the text types and refuses unsupported codes, even for a blank value. Just four
    // types go on below.
    switch (p.type) {
    case ado::Char:
    case ado::VarChar:
    case ado::LongVarWChar:
        // Most values are texts already: kept as they are, without a copy.
        if (p.value.metaType().id() == QMetaType::QString
            && !static_cast<const QString*>(p.value.constData())->isNull())
            return p.value;
        if (!p.value.isValid() || p.value.isNull())
            return QVariant(QMetaType::fromType<QString>());
        // Written in the value's own time zone, without the shift to local time that toDate makes.
        if (p.value.metaType().id() == QMetaType::QDateTime)
            return p.value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Qt SQL binds a null QString as NULL; an omitted text is the empty text.
        if (QString text = p.value.toString(); !text.isNull())
            return text;
        return QStringLiteral("");
    case ado::Integer:
    case ado::SmallInt:
    case ado::Date:
    case ado::Currency:
        break;
    default:
        throw ComError(dataerror::ConversionFailed, source,
                       QStringLiteral("Parameter '%1' has the type code %2, which is not supported.")
                           .arg(p.name)
                           .arg(p.type));
    }
    // The null has the same type as a converted value would: qlonglong for the integers, text for
    // dates and currency.
    if (isBlank(p.value))
        return p.type == ado::Integer || p.type == ado::SmallInt ? QVariant(QMetaType::fromType<qlonglong>())
                                                                 : QVariant(QMetaType::fromType<QString>());
    switch (p.type) {
    case ado::Integer:
        return toInteger(p, source, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case ado::SmallInt:
        return toInteger(p, source, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    case ado::Date:
        return toDate(p, source);
    default:
        return toCurrency(p, source);
    }
}

} // namespace tessel
