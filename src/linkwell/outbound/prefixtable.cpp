#include "linkwell/outbound/prefixtable.h"

#include "common/data/datahandler_parts.h"
#include "platform/data/recordset.h"

namespace tessel::linkwell {

PrefixTable::PrefixTable(RecordSet& rows)
{
    using datahandler_parts::fieldText;
    if (rows.RecordCount() <= 0)
        return;
    rows_.reserve(size_t(rows.RecordCount()));
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext())
        rows_.push_back({fieldText(rows, QStringLiteral("Prefix")), fieldText(rows, QStringLiteral("NetworkID"))});
}

qint16 PrefixTable::NetworkOf(const QString& number) const
{
    const QStringView digits = number.startsWith(u'+') ? QStringView(number).sliced(1) : QStringView(number);
    for (const Row& row : rows_) {
        if (!digits.startsWith(row.prefix))
            continue;
        bool ok = false;
        const int network = QStringView(row.network).trimmed().toInt(&ok);
        return ok && network >= -32768 && network <= 32767 ? qint16(network) : kUnknown;
    }
    return kUnknown;
}

} // namespace tessel::linkwell
