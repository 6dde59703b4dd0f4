/*
 * Turns the texts of a cost entry into the forms the store keeps, and stored costs into rows and
 * records. An entry is meant to pass validate, then findConflict against records(), then save,
 * since the later steps only fall back quietly on text that validate would have refused. Times
 * meet in one form, normalTime's "HH:MM:SS", which the conflict check turns into seconds after
 * midnight. Amounts go through amountOf and then storedAmount. Reads and writes each open their
 * own DataHandler, so nothing is kept between calls.
 */
#include "manager/routing/costeditor.h"

#include "common/data/datahandler.h"
#include "manager/recordrows.h"
#include "platform/data/valueconversion.h"

#include <QLocale>
#include <QRegularExpression>

namespace tessel::routing {

namespace {

// Seconds in a day; findConflict takes stored times only below this.
constexpr int kAllDay = 86400;

// Seconds after midnight of a stored "HH:MM:SS", -1 when it is no such text.
int storedSeconds(const QString& text)
{
    const QStringList parts = text.trimmed().split(u':');
    if (parts.size() != 3)
        return -1;
    int seconds = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0)
            return -1;
        // Each part lifts the sum by sixty: "01:02:03" goes 1, 62, 3723. The parts have no upper
        // limit here, so "25:00:00" gives 90000 and the caller has to check the range.
        seconds = seconds * 60 + value;
    }
    return seconds;
}

// Both end seconds belong to a band; a band whose start is not before its
// end runs across midnight.
bool bandsMeet(int s, int e, int S, int E)
{
    // The stored band (s, e) lies within one day. Stored 08:00:00 to 17:00:00 and entered 17:00:00
    // to 18:00:00 meet, because 61200 belongs to both. The third test catches an entered band that
    // encloses the stored one, where neither entered end falls inside.
    if (s < e) {
        if (S < E)
            return (s <= S && S <= e) || (s <= E && E <= e) || (S <= s && E >= e);
        // The entered band runs across midnight: [S, end of day] and [0, E].
        return e >= S || s <= E;
    }
    // The stored band runs across midnight. An entered band that does so too shares midnight with
    // it; one within the day stays clear only if it fits between e and s. Stored 22:00:00 to
    // 06:00:00 leaves 08:00:00 to 17:00:00 free.
    return S >= E || S <= e || S > s || E <= e || E >= s;
}

// The entered side is the chooser's whole word, the stored side a letter. "E" meets each of the
// three words, while Inbound and Outbound do not meet each other's letter; an unknown word meets
// nothing.
bool directionsMeet(const QString& entered, const QString& stored)
{
    if (entered == QLatin1String("Eitherbound"))
        return stored == QLatin1String("E") || stored == QLatin1String("I") || stored == QLatin1String("O");
    if (entered == QLatin1String("Inbound"))
        return stored == QLatin1String("E") || stored == QLatin1String("I");
    if (entered == QLatin1String("Outbound"))
        return stored == QLatin1String("E") || stored == QLatin1String("O");
    return false;
}

Refusal refusal(const char* title, const char* text, const char* field)
{
    return Refusal{QString::fromLatin1(title), QString::fromLatin1(text), QString::fromLatin1(field)};
}

// costs() and records() pick their values by position in this list, so a change of order here must
// be made in both.
const QStringList kCostFields{QStringLiteral("CostID"),    QStringLiteral("CostName"),  QStringLiteral("Network"),
                              QStringLiteral("NetworkID"), QStringLiteral("StartTime"), QStringLiteral("EndTime"),
                              QStringLiteral("CostValue"), QStringLiteral("Direction"), QStringLiteral("Enabled")};

QList<QStringList> storedCosts()
{
    DataHandler data;
    return manager::rowTexts(data.GetCosts(QStringLiteral("E")), kCostFields);
}

// Any whole number but zero is on; text that is no whole number converts to 0 and so is off.
bool isOn(const QString& stored)
{
    return stored.trimmed().toInt() != 0;
}

} // namespace

// The order differs from kCostFields: the two identifiers move to the end, behind the columns
// meant for reading.
QList<QStringList> CostEditorModel::costs() const
{
    QList<QStringList> result;
    for (const QStringList& r : storedCosts())
        result.append({r[1], r[2], r[4], r[5], currencyText(r[6]), r[7],
                       isOn(r[8]) ? QStringLiteral("Yes") : QStringLiteral("No"), r[0], r[3]});
    return result;
}

QList<CostRecord> CostEditorModel::records() const
{
    QList<CostRecord> result;
    for (const QStringList& r : storedCosts())
        result.append(CostRecord{r[0], r[1], r[3], r[4], r[5], r[7], isOn(r[8])});
    return result;
}

std::optional<QString> CostEditorModel::normalTime(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,2})(?::(\\d{1,2}))?(?::(\\d{1,2}))?\\s*([AP]M?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString half = m.captured(4).toUpper();
    // An hour alone is a time only with a half of the day ("9 PM").
    if (m.captured(2).isEmpty() && half.isEmpty())
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).toInt();
    if (!half.isEmpty()) {
        if (hour > 12)
            return std::nullopt;
        // The remainder turns hour 12 into 0 before the afternoon's 12 is added: "12:30 AM"
        // becomes 00:30:00, "12:30 PM" 12:30:00 and "9 PM" 21:00:00.
        hour = hour % 12 + (half.startsWith(u'P') ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return QStringLiteral("%1:%2:%3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

std::optional<QString> CostEditorModel::amountOf(const QString& text)
{
    const QLocale locale;
    QString plain = text.trimmed();
    // Group marks must go before the decimal mark becomes a point. Where "." groups and "," is the
    // decimal mark, "1.234,56" becomes "1234,56" and then "1234.56"; the other way round both
    // points would be removed.
    for (const QString& mark : {locale.currencySymbol(QLocale::CurrencySymbol),
                                locale.currencySymbol(QLocale::CurrencyIsoCode), locale.groupSeparator()})
        if (!mark.isEmpty())
            plain.remove(mark);
    plain.remove(u' ');
    plain.remove(QChar(0x00A0));
    plain.remove(QChar(0x202F));
    plain.replace(locale.decimalPoint(), QStringLiteral("."));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    qint64 units = 0;
    if (decimal.match(plain).hasMatch() && parseCurrency(plain, units))
        return formatCurrency(units);
    // An exponent form ("1e3") is a number too.
    bool ok = false;
    // The exact decimal path comes first, so a double is used only for what it could not read;
    // four decimals match the ten-thousandths that parseCurrency counts in.
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (ok && qIsFinite(value) && parseCurrency(QString::number(value, 'f', 4), units))
        return formatCurrency(units);
    return std::nullopt;
}

QString CostEditorModel::storedAmount(const QString& amount)
{
    qint64 units = 0;
    if (!parseCurrency(amount, units))
        return QString();
    const bool negative = units < 0;
    // Ten-thousandths to hundredths, halves away from zero.
    const qint64 hundredths = ((negative ? -units : units) + 50) / 100;
    QString fraction = QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    // Trailing zeros go one by one, down to nothing: 5 becomes "5.", 0.5 becomes ".5".
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    const qint64 whole = hundredths / 100;
    QString result = (whole != 0 ? QString::number(whole) : QString()) + QLatin1Char('.') + fraction;
    // An amount that rounds to zero gets no sign: -0.001 is -10 units, gives 0 hundredths and ends
    // as ".".
    if (negative && hundredths != 0)
        result.prepend(u'-');
    return result;
}

QString CostEditorModel::currencyText(const QString& amount)
{
    // Stored text has "." as its point whatever the user's locale, so it is read with the C locale
    // and only shown in the user's own. Unreadable text shows as zero.
    bool ok = false;
    const double value = QLocale::c().toDouble(amount.trimmed(), &ok);
    return QLocale().toCurrencyString(ok ? value : 0.0);
}

// The checks run in the order of the fields, and the first that fails ends them.
Check CostEditorModel::validate(const CostFields& fields)
{
    if (fields.name.isEmpty())
        return refusal("Incomplete entry", "Please enter a Cost name", "txtCostName");
    // A time the box could not read counts as missing: it would be stored
    // as typed otherwise.
    const std::optional<QString> start = normalTime(fields.start);
    if (!start)
        return refusal("Invalid entry", "Please enter a valid Start time", "txtStartTime");
    const std::optional<QString> end = normalTime(fields.end);
    if (!end)
        return refusal("Invalid entry", "Please enter a valid Stop time", "txtEndTime");
    // The normal forms are compared, not the typed texts, so "9:00" and "9:00 AM" count as the
    // same time.
    if (*start == *end)
        return refusal("Invalid entry", "Start Time and End Time cannot be the same value", "txtStartTime");
    if (fields.cost.isEmpty())
        return refusal("Incomplete entry", "Please enter a cost", "txtCost");
    const std::optional<QString> amount = amountOf(fields.cost);
    if (!amount)
        return refusal("Invalid entry", "Please enter a valid number in the cost field", "txtCost");
    // A message's cost adds to what is charged: a negative one would take off.
    if (storedAmount(*amount).startsWith(u'-'))
        return refusal("Invalid entry", "The cost cannot be negative: please enter zero or more in the cost field",
                       "txtCost");
    return std::nullopt;
}

// Names are checked over all records first, disabled ones and other networks included, so a clash
// of names is reported ahead of any band that meets.
CostConflict CostEditorModel::findConflict(const CostFields& fields, const QList<CostRecord>& records)
{
    const QString name = fields.name.toUpper();
    for (const CostRecord& record : records)
        if (record.name.toUpper() == name && record.costId != fields.costId)
            return {record.name, true};
    const int S = storedSeconds(normalTime(fields.start).value_or(QString()));
    const int E = storedSeconds(normalTime(fields.end).value_or(QString()));
    // Without two readable times there is no band to compare; only the name check has counted
    // then.
    if (S < 0 || E < 0)
        return {};
    for (const CostRecord& record : records) {
        if (record.networkId != fields.networkId || record.costId == fields.costId || !record.enabled)
            continue;
        const int s = storedSeconds(record.start);
        const int e = storedSeconds(record.end);
        // A stored item with unreadable times cannot be compared and is passed over rather than
        // blocking the entry.
        if (s < 0 || e < 0 || s >= kAllDay || e >= kAllDay)
            continue;
        if (bandsMeet(s, e, S, E) && directionsMeet(fields.direction, record.direction))
            return {record.name, false};
    }
    return {};
}

// The "0" is written back into the caller's fields. Text that cannot be read is not refused here:
// a time goes on as typed and an amount as empty text.
bool CostEditorModel::save(CostFields& fields) const
{
    if (fields.costId.isEmpty())
        fields.costId = QStringLiteral("0");
    const QString start = normalTime(fields.start).value_or(fields.start);
    const QString end = normalTime(fields.end).value_or(fields.end);
    const QString amount = storedAmount(amountOf(fields.cost).value_or(QString()));
    DataHandler data;
    // WriteCost gets a copy, so the caller's identifier stays as set above whatever the call does
    // with it.
    QString costId = fields.costId;
    return data.WriteCost(costId, fields.name, start, end, amount, fields.networkId, fields.direction.left(1),
                          fields.enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

bool CostEditorModel::remove(const QString& costId) const
{
    DataHandler data;
    return data.DeleteCost(costId);
}

} // namespace tessel::routing
