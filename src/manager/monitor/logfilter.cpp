/*
 * Holds the rules for values the log filters keep: which event types the bit mask shows, which
 * item counts are accepted, and how typed dates and times are read and written back. The parsers
 * return nothing for text they cannot read, so callers must test the result before using it.
 */
#include "manager/monitor/logfilter.h"

#include <QLocale>
#include <cmath>

namespace tessel::monitor {

// The bits run backwards: type 0 is bit 7 (128) and type 7 is bit 0 (1). A type outside 0 to 7
// counts as not shown, which also keeps the shift in range.
bool EventFilter::showsType(int eventType) const
{
    if (eventType < 0 || eventType > 7)
        return false;
    return (severities >> (7 - eventType)) & 1;
}

void EventFilter::setShowsType(int eventType, bool shown)
{
    if (eventType < 0 || eventType > 7)
        return;
    // Hiding type 4 uses bit 3: 255 & ~8 leaves 247.
    const quint8 bit = quint8(1u << (7 - eventType));
    severities = shown ? quint8(severities | bit) : quint8(severities & ~bit);
}

std::optional<QString> takenItemCount(const QString& text)
{
    bool ok = false;
    double number = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        number = text.trimmed().toDouble(&ok);
    // NaN must stop here: both range comparisons below are false for it, so it would pass as a
    // count.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    const double rounded = std::nearbyint(number); // the default mode rounds halves to even
    // The range applies after rounding: 0.5 becomes 0 and is refused, 1.5 becomes 2.
    if (rounded < 1 || rounded > kMaxItemCount)
        return std::nullopt;
    return QString::number(qint64(rounded));
}

QString itemCountRefusal()
{
    return QStringLiteral("\"Show at most\" must be a whole number of items from 1 to %1.").arg(kMaxItemCount);
}

std::optional<QDate> parseFilterDate(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QDate d = QLocale::system().toDate(t, QLocale::ShortFormat);
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

std::optional<QTime> parseFilterTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (const QLocale::FormatType f : {QLocale::LongFormat, QLocale::ShortFormat}) {
        const QTime v = QLocale::system().toTime(t, f);
        if (v.isValid())
            return v;
    }
    // These fixed forms let a 24-hour time be read whatever the system's own format is.
    for (const char* f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        const QTime v = QTime::fromString(t, QLatin1String(f));
        if (v.isValid())
            return v;
    }
    return std::nullopt;
}

std::optional<QDateTime> parseDateAndTime(const QString& date, const QString& time)
{
    const auto d = parseFilterDate(date);
    const auto t = parseFilterTime(time);
    if (!d || !t)
        return std::nullopt;
    return QDateTime(*d, *t);
}

QString shortDateText(const QDateTime& value)
{
    return QLocale::system().toString(value.date(), QLocale::ShortFormat);
}

QString longTimeText(const QDateTime& value)
{
    return value.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace tessel::monitor
