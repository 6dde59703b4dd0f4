#pragma once

#include "platform/data/recordset.h"

#include <QList>
#include <QStringList>

namespace tessel::manager {

// The named fields of every row, as text; none for a missing set or one
// without rows.
QList<QStringList> rowTexts(const RecordSetPtr& rows, const QStringList& fields);

} // namespace tessel::manager
