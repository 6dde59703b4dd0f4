/*
 * Reads the number prefixes out of the message store and hands them on as rows of optional texts.
 * StorePrefixes captures the connection text in a maker, the maker builds a StorePrefixSource, and
 * GetPrefixes creates its own DataHandler for the one read, so no handler is kept between calls.
 */
#include "modemix/prefixes/storeprefixes.h"

#include "common/data/datahandler.h"
#include "platform/com/comerror.h"

namespace tessel::modemix {

namespace {

// A Null field stays Null: the local-number test decides what it means.
std::optional<QString> FieldOf(const RecordSet& rows, const QString& name)
{
    const QVariant value = rows.Field(name);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

StorePrefixSource::StorePrefixSource(QString connectionString) : connectionString_(std::move(connectionString)) {}

QList<PrefixRow> StorePrefixSource::GetPrefixes()
{
    DataHandler handler;
    handler.SetConnectionString(connectionString_);
    const RecordSetPtr rows = handler.GetPrefixes();
    // A missing record set is a failed read and is thrown; a record set without rows is a valid
    // answer and gives an empty list.
    if (!rows)
        throw ComError(error::GenericFailure, QStringLiteral("Data Handler"),
                       QStringLiteral("The number prefixes could not be read."));
    QList<PrefixRow> result;
    if (rows->RecordCount() <= 0)
        return result;
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext())
        result.append({FieldOf(*rows, QStringLiteral("Prefix")), FieldOf(*rows, QStringLiteral("LocalNetwork"))});
    return result;
}

std::function<std::unique_ptr<PrefixSource>()> StorePrefixes(const QString& connectionString)
{
    // The text is captured by value, so the maker may outlive the string it was made from.
    return [connectionString]() -> std::unique_ptr<PrefixSource> {
        return std::make_unique<StorePrefixSource>(connectionString);
    };
}

} // namespace tessel::modemix
