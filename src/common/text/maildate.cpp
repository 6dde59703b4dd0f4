#include "common/text/utils.h"

#include "platform/com/comerror.h"

#include <QDate>
#include <QTime>

namespace tessel::modUtils {

namespace {

[[noreturn]] void throwNotADate(const QString& what)
{
    throw ComError(13, QStringLiteral("modUtils"), QStringLiteral("Type mismatch: %1 is not a date.").arg(what));
}

void appendTwoDigits(QString& text, int value)
{
    text += QChar(u'0' + value / 10);
    text += QChar(u'0' + value % 10);
}

void appendOffset(QString& text, int minutesEast)
{
    const int magnitude = minutesEast < 0 ? -minutesEast : minutesEast;
    text += minutesEast < 0 ? u'-' : u'+';
    // Hours past 99 are written whole, as a number argument would be.
    if (magnitude / 60 >= 100)
        text += QString::number(magnitude / 60);
    else
        appendTwoDigits(text, magnitude / 60);
    appendTwoDigits(text, magnitude % 60);
}

// Every mail the rules write is dated through here: the text is put
// together directly rather than through the argument and format parsers.
QString formatMailDate(QDate date, QTime time, int minutesEast)
{
    if (!date.isValid() || !time.isValid() || date.year() < 1 || date.year() > 9999)
        throwNotADate(QStringLiteral("the date %1").arg(date.toString(Qt::ISODate)));
    static constexpr char16_t kDays[7][4] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    static constexpr char16_t kMonths[12][4] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    QString text;
    text.reserve(32);
    text += QStringView(kDays[date.dayOfWeek() - 1], 3);
    text += u", ";
    if (date.day() >= 10)
        text += QChar(u'0' + date.day() / 10);
    text += QChar(u'0' + date.day() % 10);
    text += u' ';
    text += QStringView(kMonths[date.month() - 1], 3);
    text += u' ';
    appendTwoDigits(text, date.year() / 100);
    appendTwoDigits(text, date.year() % 100);
    text += u' ';
    appendTwoDigits(text, time.hour());
    text += u':';
    appendTwoDigits(text, time.minute());
    text += u':';
    appendTwoDigits(text, time.second());
    text += u' ';
    appendOffset(text, minutesEast);
    return text;
}

bool isDigitAt(const QString& text, qsizetype at)
{
    return text.at(at) >= u'0' && text.at(at) <= u'9';
}

// Whether TEXT holds digits at every position of PATTERN's '9's and
// PATTERN's other characters elsewhere.
bool hasForm(const QString& text, QStringView pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'9' ? !isDigitAt(text, i) : text.at(i) != pattern[i])
            return false;
    }
    return true;
}

// A local date and time as stored ("yyyy-MM-dd HH:mm:ss", seconds or the whole
// time may be left out, "T" may stand for the blank).
bool parseLocalFields(const QString& text, QDate& date, QTime& time)
{
    // The blank or "T" is checked alone: the forms have digits and
    // separators only.
    QString form = text;
    if (text.size() > 10 && text.at(10) == u'T')
        form[10] = u' ';
    if (!hasForm(form, u"9999-99-99") && !hasForm(form, u"9999-99-99 99:99") &&
        !hasForm(form, u"9999-99-99 99:99:99"))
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
    QString text;
    text.reserve(5);
    appendOffset(text, minutesEast);
    return text;
}

} // namespace tessel::modUtils
