/*
 * Turns an event or transaction record set into rows of ready text plus an icon number, so a view
 * can let go of the record set before it fills its list. Both readers share one loop and differ in
 * the function that makes a row.
 */
#include "manager/monitor/logrows.h"

#include "manager/monitor/recordtext.h"

#include <QLocale>

namespace tessel::monitor {

namespace {

// The record count sizes the list and decides on the rewind; Eof ends the loop. A closed set gives
// an empty list, the same as a set without rows.
template <typename MakeRow>
QList<LogRow> allRows(RecordSet& rs, MakeRow make)
{
    QList<LogRow> rows;
    if (!rs.IsOpen())
        return rows;
    rows.reserve(rs.RecordCount());
    if (rs.RecordCount() > 0)
        rs.MoveFirst();
    for (; !rs.Eof(); rs.MoveNext())
        rows.append(make(rs));
    return rows;
}

// The stored text is read with a point as decimal sign and shown in the system's currency form.
// Empty or unreadable text gives an empty cell, not a zero amount.
QString costText(const QString& stored)
{
    bool ok = false;
    const double value = stored.toDouble(&ok);
    return ok ? QLocale::system().toCurrencyString(value) : QString();
}

} // namespace

QStringList eventLogHeaders()
{
    return {QStringLiteral("Event Type"), QStringLiteral("Date/Time"), QStringLiteral("Source"),
            QStringLiteral("Details")};
}

QStringList transLogHeaders()
{
    return {QStringLiteral("Date/Time"),  QStringLiteral("From Name"), QStringLiteral("From Address"),
            QStringLiteral("To Address"), QStringLiteral("Direction"), QStringLiteral("SMS Type"),
            QStringLiteral("Network"),    QStringLiteral("Cost"),      QStringLiteral("Status")};
}

// The match is exact and case-sensitive; an empty status gets 16 too.
int transStatusIcon(const QString& statusName)
{
    if (statusName == QLatin1String("Pending Delivery"))
        return 14;
    if (statusName == QLatin1String("Delivered"))
        return 15;
    return 16;
}

QString directionText(const QString& direction)
{
    if (direction == QLatin1String("I"))
        return QStringLiteral("Inbound");
    if (direction == QLatin1String("O"))
        return QStringLiteral("Outbound");
    return QString();
}

QList<LogRow> eventLogRows(RecordSet& rs)
{
    // The cells must keep the order of eventLogHeaders. Event type 4 gives icon 3 + 4 = 7.
    return allRows(rs, [](const RecordSet& r) {
        return LogRow{{fieldText(r, "Severity"), fieldText(r, "DateTime"), fieldText(r, "Source"), fieldText(r, "Details")},
                      3 + fieldText(r, "EventType").toInt()};
    });
}

QList<LogRow> transLogRows(RecordSet& rs)
{
    return allRows(rs, [](const RecordSet& r) {
        const QString status = fieldText(r, "StatusName");
        return LogRow{{fieldText(r, "DTCreated"), fieldText(r, "FromName"), fieldText(r, "FromAddress"), fieldText(r, "ToAddress"),
                       directionText(fieldText(r, "Direction")), fieldText(r, "TypeName"), fieldText(r, "Network"),
                       costText(fieldText(r, "Cost")), status},
                      transStatusIcon(status)};
    });
}

} // namespace tessel::monitor
