#pragma once
// What several files of the data handler share; not for callers.

#include "platform/data/dataaccess.h"

#include <QString>
#include <QVariant>

namespace tessel::datahandler_parts {

inline const QString kSource = QStringLiteral("Data Handler");
// A queue scan given no direction takes the outbound items.
inline const QString kDefaultScanDirection = QStringLiteral("O");
constexpr qint32 kTypeMismatch = 13;
// A C++ exception that is no ComError.
constexpr qint32 kUnexpected = qint32(0x8000FFFFu);

// A field's text, empty when it is missing or null.
inline QString fieldText(const RecordSet& rs, const QString& name)
{
    const QVariant v = rs.Field(name);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

inline SPParameter smallInt(const char* name, const QString& value)
{
    return SPParameter{QString::fromLatin1(name), ado::SmallInt, 2, value};
}

} // namespace tessel::datahandler_parts
