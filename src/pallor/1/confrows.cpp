/*
 * Reads configuration entries from a record set into plain rows and translates between stored list
 * modes and option indexes. LoadConfRows fetches the set and passes it to ReadConfRows; ConfValues
 * then reduces the rows to their texts.
 */
#include "pallor/1/confrows.h"

#include "common/data/datahandler.h"

namespace tessel::pallor {

QList<ConfRow> ReadConfRows(RecordSet& records, const QString& sort)
{
    QList<ConfRow> rows;
    // An empty set returns before any sorting or moving.
    if (records.RecordCount() <= 0)
        return rows;
    if (!sort.isEmpty())
        records.SetSort(sort);
    for (records.MoveFirst(); !records.Eof(); records.MoveNext()) {
        const QVariant value = records.Field(QStringLiteral("ConfValue"));
        // Null also turns into an empty text, so only this flag tells it from a stored empty
        // value.
        rows.append({records.Field(QStringLiteral("ConfID")).toString(), value.toString(),
                     !value.isValid() || value.isNull()});
    }
    return rows;
}

std::optional<QList<ConfRow>> LoadConfRows(DataHandler& handler, const QString& category, const QString& name,
                                           const QString& sort)
{
    const RecordSetPtr records = handler.GetConfItems(category, name);
    if (!records || !records->IsOpen())
        return std::nullopt;
    return ReadConfRows(*records, sort);
}

RecordSet& RequireRecords(const RecordSetPtr& records, const QString& source)
{
    if (!records)
        throw ComError(error::ObjectClosed, source, QStringLiteral("The list could not be read"));
    return *records;
}

void ChooseModeOption(int& index, const QString& stored)
{
    // The match is exact: " 1" leaves the index unchanged.
    if (stored == QLatin1String("1"))
        index = 0;
    else if (stored == QLatin1String("0"))
        index = 1;
}

QString StoredModeOf(int index)
{
    // Any index but 0 is stored as "0", even -1.
    return index == 0 ? QStringLiteral("1") : QStringLiteral("0");
}

QStringList ConfValues(const QList<ConfRow>& rows)
{
    QStringList values;
    for (const ConfRow& row : rows) {
        if (!row.isNull)
            values << row.value;
    }
    return values;
}

} // namespace tessel::pallor
