#include "manager/monitor/logrows.h"

#include <QLocale>

namespace tessel::monitor {

namespace {

QString cell(const RecordSet& rs, const char* name)
{
    const QString column = QLatin1String(name);
    if (!rs.HasField(column))
        return QString();
    const QVariant v = rs.Field(column);
    return v.isNull() ? QString() : v.toString();
}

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

QString costText(const QString& stored)
{
    bool ok = false;
    const double value = stored.toDouble(&ok);
    return ok ? QLocale::system().toString(value, 'f', 2) : QString();
}

} // namespace

QStringList eventLogHeaders()
{
    return {QStringLiteral("Severity"), QStringLiteral("Date/Time"), QStringLiteral("Source"),
            QStringLiteral("Details")};
}

QStringList transLogHeaders()
{
    return {QStringLiteral("Date/Time"),  QStringLiteral("From Name"), QStringLiteral("From Address"),
            QStringLiteral("To Address"), QStringLiteral("Direction"), QStringLiteral("Type"),
            QStringLiteral("Network"),    QStringLiteral("Cost"),      QStringLiteral("Status")};
}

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
    return allRows(rs, [](const RecordSet& r) {
        return LogRow{{cell(r, "Severity"), cell(r, "DateTime"), cell(r, "Source"), cell(r, "Details")},
                      3 + cell(r, "EventType").toInt()};
    });
}

QList<LogRow> transLogRows(RecordSet& rs)
{
    return allRows(rs, [](const RecordSet& r) {
        const QString status = cell(r, "StatusName");
        return LogRow{{cell(r, "DTCreated"), cell(r, "FromName"), cell(r, "FromAddress"), cell(r, "ToAddress"),
                       directionText(cell(r, "Direction")), cell(r, "TypeName"), cell(r, "Network"),
                       costText(cell(r, "Cost")), status},
                      transStatusIcon(status)};
    });
}

} // namespace tessel::monitor
