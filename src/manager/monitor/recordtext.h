#pragma once

#include "platform/data/recordset.h"

#include <QString>

namespace tessel::monitor {

// A field of the current row as text: empty for Null and for a column the
// row set does not have.
inline QString fieldText(const RecordSet& rs, const char* name)
{
    const QString column = QLatin1String(name);
    if (!rs.HasField(column))
        return QString();
    const QVariant v = rs.Field(column);
    return v.isNull() ? QString() : v.toString();
}

} // namespace tessel::monitor
