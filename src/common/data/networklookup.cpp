/*
 * Finds the network of a mobile number and the price of a message by walking the rows a
 * DataHandler returns; in both walks the first row that fits decides, so the order of the rows
 * matters. The overloads without a handler make one and pass the work to those that take it.
 * Errors thrown on the way are caught here, and callers see only the fallback values.
 */
#include "common/data/networklookup.h"

#include "common/data/datahandler.h"
#include "common/data/datahandler_parts.h"
#include "platform/data/valueconversion.h"

#include <QRegularExpression>
#include <QDate>
#include <QTime>
#include <memory>

namespace tessel {

namespace {

using datahandler_parts::fieldText;

constexpr qint16 kUnknownNetwork = 1;
// A cost row with this number fits whichever network is asked for. Placed ahead of a network's own
// row for the same hours, it wins.
constexpr qint16 kAllNetworks = 2;

// A number field as a 16-bit value; a value that is no such number is a
// failure of the lookup.
qint16 fieldSmallInt(const RecordSet& rs, const QString& name)
{
    // A missing or null field arrives as empty text, fails the conversion and throws like any
    // other bad value.
    bool ok = false;
    const int value = fieldText(rs, name).trimmed().toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        throw ComError(error::GenericFailure, QStringLiteral("Network lookup"),
                       QStringLiteral("The field %1 holds no network number.").arg(name));
    return qint16(value);
}

// "HH:mm:ss" or "HH:mm" as seconds after midnight, -1 when it is no time.
int timeSeconds(const QString& text)
{
    // "7:05" gives 7 * 3600 + 5 * 60 = 25500. "24:00" passes the pattern but not QTime::isValid,
    // and fractions of a second do not match at all.
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return -1;
    const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (!QTime::isValid(h, min, s))
        return -1;
    return h * 3600 + min * 60 + s;
}

// Both ends belong to the band. From 22:00 to 06:00 (79200 to 21600), 23:00 fits by the start and
// 01:00 by the end, while 12:00 fits neither. Equal ends hold the whole day.
bool bandHolds(int start, int end, int t)
{
    if (end > start)
        return start <= t && t <= end;
    // Across midnight, or a band whose start equals its end.
    return t >= start || t <= end;
}

} // namespace

namespace modNetworks {

qint16 GetNetwork(const QString& Number, QString& NetworkName, const QString& ConnectionString)
{
    NetworkName = QStringLiteral("Unknown Network");
    try {
        DataHandler handler;
        handler.SetConnectionString(ConnectionString);
        return GetNetwork(handler, Number, NetworkName);
    } catch (...) {
        // No handler could be made: the unknown network, as for any failure.
    }
    return kUnknownNetwork;
}

qint16 GetNetwork(DataHandler& handler, const QString& Number, QString& NetworkName)
{
    qint16 result = kUnknownNetwork;
    NetworkName = QStringLiteral("Unknown Network");
    try {
        const RecordSetPtr rows = handler.GetPrefixes();
        if (!rows || rows->RecordCount() <= 0)
            return result;
        // Only one "+" is dropped; a number written with leading "00" is compared as it stands.
        const QString number = Number.startsWith(u'+') ? Number.mid(1) : Number;
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
            const QString prefix = fieldText(*rows, QStringLiteral("Prefix"));
            // An empty prefix equals the start of any number, so such a row ends the search. The
            // longest prefix is not sought: "44" ahead of "447" wins.
            if (number.left(prefix.size()) != prefix)
                continue;
            // The name is set before the identifier is read, so a bad NetworkID leaves this row's
            // name with the result 1.
            NetworkName = fieldText(*rows, QStringLiteral("Network"));
            result = fieldSmallInt(*rows, QStringLiteral("NetworkID"));
            break;
        }
    } catch (...) {
        // The lookup never fails: what was found so far stands.
    }
    return result;
}

} // namespace modNetworks

namespace modCosts {

// "2024-03-05 07:05" gives 25500, a date alone gives 0, and "2024-02-30 10:00" gives -1 because
// the day does not exist.
int SecondsOfDay(const QString& dateTime)
{
    static const QRegularExpression withDate(
        QStringLiteral("^([0-9]{4})[-/]([0-9]{1,2})[-/]([0-9]{1,2})(?:[ T]+(.*))?$"));
    const QString text = dateTime.trimmed();
    const QRegularExpressionMatch m = withDate.match(text);
    if (!m.hasMatch())
        return timeSeconds(text);
    if (!QDate::isValid(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()))
        return -1;
    const QString time = m.captured(4).trimmed();
    return time.isEmpty() ? 0 : timeSeconds(time);
}

QString FormatCostValue(const QString& amount)
{
    qint64 units = 0;
    if (!parseCurrency(amount, units))
        return {};
    QString text = formatCurrency(units);
    // Relies on formatCurrency writing a decimal point; without one, "100" would shrink to "1".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString GetMessageCost(qint16 NetworkID, const QString& DateTime, const QString& Direction)
{
    if (DateTime.isEmpty())
        return QStringLiteral("0");
    try {
        DataHandler handler;
        return GetMessageCost(handler, NetworkID, DateTime, Direction);
    } catch (...) {
        // No handler could be made: no price, as for any failure.
    }
    return QStringLiteral("0");
}

QString GetMessageCost(DataHandler& handler, qint16 NetworkID, const QString& DateTime, const QString& Direction)
{
    const QString none = QStringLiteral("0");
    if (DateTime.isEmpty())
        return none;
    try {
        const int t = SecondsOfDay(DateTime);
        if (t < 0)
            return none;
        const RecordSetPtr rows = handler.GetCosts(Direction);
        if (!rows || rows->RecordCount() <= 0)
            return none;
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
            const qint16 network = fieldSmallInt(*rows, QStringLiteral("NetworkID"));
            if (network != NetworkID && network != kAllNetworks)
                continue;
            const int start = timeSeconds(fieldText(*rows, QStringLiteral("StartTime")));
            const int end = timeSeconds(fieldText(*rows, QStringLiteral("EndTime")));
            // An unreadable band in a row of the right network ends the lookup with "0"; later
            // rows are not tried.
            if (start < 0 || end < 0)
                return none;
            if (!bandHolds(start, end, t))
                continue;
            const QString cost = FormatCostValue(fieldText(*rows, QStringLiteral("CostValue")));
            // The first fitting row is final, even when its amount cannot be read.
            return cost.isEmpty() ? none : cost;
        }
    } catch (...) {
        // The lookup never fails: no price.
    }
    return none;
}

} // namespace modCosts

} // namespace tessel
