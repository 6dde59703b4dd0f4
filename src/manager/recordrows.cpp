/*
 * Turns a record set into rows of text by walking its cursor from the first row, so the caller's
 * set is left past its last row.
 */
#include "manager/recordrows.h"

namespace tessel::manager {

QList<QStringList> rowTexts(const RecordSetPtr& rows, const QStringList& fields)
{
    QList<QStringList> result;
    if (!rows || rows->RecordCount() < 1)
        return result;
    rows->MoveFirst();
    while (!rows->Bof() && !rows->Eof()) {
        QStringList row;
        for (const QString& field : fields)
            row.append(rows->Field(field).toString());
        result.append(row);
        rows->MoveNext();
    }
    return result;
}

} // namespace tessel::manager
