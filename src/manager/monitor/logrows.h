#pragma once

#include "platform/data/recordset.h"

#include <QStringList>

namespace tessel::monitor {

// One row of a log view: the cells in column order and the icon index.
struct LogRow {
    QStringList cells;
    int icon = 0;
};

QStringList eventLogHeaders();
QStringList transLogHeaders();

// The rows of a query result, in its order; a value that cannot be shown
// leaves its cell empty.
QList<LogRow> eventLogRows(RecordSet& rs);
QList<LogRow> transLogRows(RecordSet& rs);

// Icons: 3 + event type; 14 pending, 15 delivered, 16 any other status.
int transStatusIcon(const QString& statusName);
QString directionText(const QString& direction);

} // namespace tessel::monitor
