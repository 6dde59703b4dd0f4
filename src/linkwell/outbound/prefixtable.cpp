/*
 * Copies a record set of number prefixes into memory once, then answers each lookup by walking the
 * rows from the front, so the order of the rows decides between overlapping prefixes.
 */
#include "linkwell/outbound/prefixtable.h"

#include "common/data/datahandler_parts.h"
#include "platform/data/recordset.h"

namespace tessel::linkwell {

namespace {

// A NetworkID that is no 16-bit number counts as no network.
qint16 networkOf(const QString& text)
{
    bool ok = false;
    const int network = QStringView(text).trimmed().toInt(&ok);
    return ok && network >= -32768 && network <= 32767 ? qint16(network) : PrefixTable::kUnknown;
}

} // namespace

PrefixTable::PrefixTable(RecordSet& rows)
{
    using datahandler_parts::fieldText;
    if (rows.RecordCount() <= 0)
        return;
    rows_.reserve(size_t(rows.RecordCount()));
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext())
        rows_.push_back(
            {fieldText(rows, QStringLiteral("Prefix")), networkOf(fieldText(rows, QStringLiteral("NetworkID")))});
}

qint16 PrefixTable::NetworkOf(const QString& number) const
{
    const QStringView digits = number.startsWith(u'+') ? QStringView(number).sliced(1) : QStringView(number);
    // A row with an empty prefix matches whatever number gets as far as it, and so hides the rows
    // after it.
    for (const Row& row : rows_)
        if (digits.startsWith(row.prefix))
            return row.network;
    return kUnknown;
}

} // namespace tessel::linkwell
