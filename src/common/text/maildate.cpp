#include "common/text/utils.h"

#include "platform/com/comerror.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace tessel::modUtils {

namespace {

[[noreturn]] void throwNotADate(const QString& what)
{
    throw ComError(13, QStringLiteral("modUtils"), QStringLiteral("Type mismatch: %1 is not a date.").arg(what));
}

QString formatMailDate(QDate date, QTime time, int minutesEast)
{
    if (!date.isValid() || !time.isValid() || date.year() < 1 || date.year() > 9999)
        throwNotADate(QStringLiteral("the date %1").arg(date.toString(Qt::ISODate)));
    const int weekday = date.dayOfWeek() % 7 + 1; // Qt counts Monday as 1, we count Sunday as 1
    return QStringLiteral("%1, %2 %3 %4 %5 %6")
        .arg(GetDayName(weekday).left(3))
        .arg(date.day())
        .arg(GetMonthName(date.month()).left(3))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(time.toString(QStringLiteral("HH:mm:ss")), FormatTimeZoneOffset(minutesEast));
}

// A local date and time as stored ("yyyy-MM-dd HH:mm:ss", seconds or the whole
// time may be left out, "T" may stand for the blank).
bool parseLocalFields(const QString& text, QDate& date, QTime& time)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2}(?::\d{2})?))?$)"));
    if (!form.match(text).hasMatch())
        return false;
    // The form fixes where each number stands; reading them directly spares
    // the format parser, which every stored mail date went through.
    const auto number = [&text](qsizetype at, qsizetype length) { return QStringView(text).mid(at, length).toInt(); };
    date = QDate(number(0, 4), number(5, 2), number(8, 2));
    time = text.size() <= 10 ? QTime(0, 0) : QTime(number(11, 2), number(14, 2), text.size() > 16 ? number(17, 2) : 0);
    return date.isValid() && time.isValid();
}

} // namespace

QString FormatRFC822Date(const QString& dateText)
{
    if (dateText.isEmpty())
        return FormatRFC822Date(QDateTime::currentDateTime());

    const QString text = dateText.trimmed();
    QDate date;
    QTime time;
    if (parseLocalFields(text, date, time)) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (local.isValid())
            return formatMailDate(date, time, GetTimeZoneBias(local));
        // The clock skipped this time when daylight time began: write it with
        // the offset in force before the change, as an unchanged clock read it.
        const QDateTime dayBefore(date.addDays(-1), time, Qt::LocalTime);
        if (dayBefore.isValid())
            return formatMailDate(date, time, GetTimeZoneBias(dayBefore));
        throwNotADate(QLatin1Char('"') + dateText + QLatin1Char('"'));
    }

    // ISO 8601 with its own offset: the same moment in local time.
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        throwNotADate(QLatin1Char('"') + dateText + QLatin1Char('"'));
    return FormatRFC822Date(moment);
}

QString FormatRFC822Date(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        throwNotADate(QStringLiteral("an invalid date and time"));
    const QDateTime local = dateTime.toLocalTime();
    return formatMailDate(local.date(), local.time(), GetTimeZoneBias(local));
}

int GetTimeZoneBias()
{
    return GetTimeZoneBias(QDateTime::currentDateTime());
}

int GetTimeZoneBias(const QDateTime& at)
{
    return at.toLocalTime().offsetFromUtc() / 60;
}

QString GetTimeZoneOffset()
{
    return FormatTimeZoneOffset(GetTimeZoneBias());
}

QString GetTimeZoneOffset(const QDateTime& at)
{
    return FormatTimeZoneOffset(GetTimeZoneBias(at));
}

QString FormatTimeZoneOffset(int minutesEast)
{
    const int magnitude = minutesEast < 0 ? -minutesEast : minutesEast;
    return QStringLiteral("%1%2%3")
        .arg(minutesEast < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

} // namespace tessel::modUtils
