#include "common/data/networklookup.h"

#include "common/data/datahandler.h"
#include "platform/data/valueconversion.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QTime>

#include <memory>
#include <optional>

namespace tessel {

namespace {

constexpr qint16 kUnknownNetwork = 1;
constexpr qint16 kAllNetworks = 2;

QString fieldText(const RecordSet& rs, const QString& name)
{
    const QVariant v = rs.Field(name);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// A number field as a 16-bit value; a value that is no such number is a
// failure of the lookup.
qint16 fieldSmallInt(const RecordSet& rs, const QString& name)
{
    bool ok = false;
    const int value = fieldText(rs, name).trimmed().toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        throw ComError(error::GenericFailure, QStringLiteral("Network lookup"),
                       QStringLiteral("The field %1 holds no network number.").arg(name));
    return qint16(value);
}

// "HH:mm:ss" or "HH:mm" as seconds after midnight, -1 when it is no time.
int timeSeconds(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return -1;
    const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (!QTime::isValid(h, min, s))
        return -1;
    return h * 3600 + min * 60 + s;
}

bool bandHolds(int start, int end, int t)
{
    if (end > start)
        return start <= t && t <= end;
    // Across midnight, or a band whose start equals its end.
    return t >= start || t <= end;
}

// The tables as the lookups use them, read whole: a field that cannot be
// read is kept as missing, so that a lookup fails only where it reaches it.
struct PrefixEntry {
    std::optional<QString> prefix;
    std::optional<QString> network;
    std::optional<qint16> networkID;
};
using PrefixTable = QList<PrefixEntry>;

struct CostEntry {
    std::optional<qint16> networkID;
    int start = -1; // seconds after midnight, -1 when it is no time
    int end = -1;
    QString cost;   // formatted; empty when it is no amount
};
using CostTable = QList<CostEntry>;

template <typename Value, typename Read>
std::optional<Value> tryRead(Read read)
{
    try {
        return read();
    } catch (...) {
        return std::nullopt;
    }
}

std::shared_ptr<const PrefixTable> readPrefixTable(DataHandler& handler)
{
    const RecordSetPtr rs = handler.GetPrefixes();
    auto table = std::make_shared<PrefixTable>();
    if (!rs || rs->RecordCount() <= 0)
        return table;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        table->append({tryRead<QString>([&] { return fieldText(*rs, QStringLiteral("Prefix")); }),
                       tryRead<QString>([&] { return fieldText(*rs, QStringLiteral("Network")); }),
                       tryRead<qint16>([&] { return fieldSmallInt(*rs, QStringLiteral("NetworkID")); })});
    return table;
}

std::shared_ptr<const CostTable> readCostTable(DataHandler& handler, const QString& direction)
{
    const RecordSetPtr rs = handler.GetCosts(direction);
    auto table = std::make_shared<CostTable>();
    if (!rs || rs->RecordCount() <= 0)
        return table;
    const auto time = [&](const QString& name) {
        return tryRead<int>([&] { return timeSeconds(fieldText(*rs, name)); }).value_or(-1);
    };
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        table->append({tryRead<qint16>([&] { return fieldSmallInt(*rs, QStringLiteral("NetworkID")); }),
                       time(QStringLiteral("StartTime")), time(QStringLiteral("EndTime")),
                       tryRead<QString>([&] {
                           return modCosts::FormatCostValue(fieldText(*rs, QStringLiteral("CostValue")));
                       }).value_or(QString())});
    return table;
}

} // namespace

// The tables kept while a LookupTablesScope lives on this thread, per
// connection (and direction).
struct KeptTables {
    QHash<QString, std::shared_ptr<const PrefixTable>> prefixes;
    QHash<QString, std::shared_ptr<const CostTable>> costs;
};

namespace {

thread_local KeptTables* keptTables = nullptr;

// The table for a lookup: the one kept in the scope, or read now. Null when
// it cannot be read; a failed read is not kept, so the next lookup tries
// again.
template <typename Table, typename Read>
std::shared_ptr<const Table> lookupTable(QHash<QString, std::shared_ptr<const Table>>* kept, const QString& key,
                                         Read read)
{
    if (kept) {
        if (const auto found = kept->constFind(key); found != kept->constEnd())
            return *found;
    }
    std::shared_ptr<const Table> table;
    try {
        table = read();
    } catch (...) {
        return nullptr;
    }
    if (kept)
        kept->insert(key, table);
    return table;
}

std::shared_ptr<const PrefixTable> prefixTable(DataHandler& handler)
{
    return lookupTable<PrefixTable>(keptTables ? &keptTables->prefixes : nullptr, handler.ConnectionString(),
                                    [&] { return readPrefixTable(handler); });
}

std::shared_ptr<const CostTable> costTable(DataHandler& handler, const QString& direction)
{
    return lookupTable<CostTable>(keptTables ? &keptTables->costs : nullptr,
                                  handler.ConnectionString() + QLatin1Char('\n') + direction,
                                  [&] { return readCostTable(handler, direction); });
}

} // namespace

LookupTablesScope::LookupTablesScope()
{
    // An inner scope leaves the tables to the outer one.
    if (!keptTables)
        keptTables = owned_ = new KeptTables;
}

LookupTablesScope::~LookupTablesScope()
{
    if (owned_ && keptTables == owned_)
        keptTables = nullptr;
    delete owned_;
}

namespace modNetworks {

qint16 GetNetwork(const QString& Number, QString& NetworkName, const QString& ConnectionString)
{
    NetworkName = QStringLiteral("Unknown Network");
    try {
        DataHandler handler;
        handler.SetConnectionString(ConnectionString);
        return GetNetwork(handler, Number, NetworkName);
    } catch (...) {
        // No handler could be made: the unknown network, as for any failure.
    }
    return kUnknownNetwork;
}

qint16 GetNetwork(DataHandler& handler, const QString& Number, QString& NetworkName)
{
    NetworkName = QStringLiteral("Unknown Network");
    const std::shared_ptr<const PrefixTable> rows = prefixTable(handler);
    if (!rows)
        return kUnknownNetwork;
    const QString number = Number.startsWith(u'+') ? Number.mid(1) : Number;
    for (const PrefixEntry& row : *rows) {
        // A field that could not be read ends the lookup with what was found.
        if (!row.prefix)
            break;
        if (number.left(row.prefix->size()) != *row.prefix)
            continue;
        if (!row.network)
            break;
        NetworkName = *row.network;
        return row.networkID.value_or(kUnknownNetwork);
    }
    return kUnknownNetwork;
}

} // namespace modNetworks

namespace modCosts {

int SecondsOfDay(const QString& dateTime)
{
    static const QRegularExpression withDate(
        QStringLiteral("^([0-9]{4})[-/]([0-9]{1,2})[-/]([0-9]{1,2})(?:[ T]+(.*))?$"));
    const QString text = dateTime.trimmed();
    const QRegularExpressionMatch m = withDate.match(text);
    if (!m.hasMatch())
        return timeSeconds(text);
    if (!QDate::isValid(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()))
        return -1;
    const QString time = m.captured(4).trimmed();
    return time.isEmpty() ? 0 : timeSeconds(time);
}

QString FormatCostValue(const QString& amount)
{
    qint64 units = 0;
    if (!parseCurrency(amount, units))
        return {};
    QString text = formatCurrency(units);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString GetMessageCost(qint16 NetworkID, const QString& DateTime, const QString& Direction)
{
    if (DateTime.isEmpty())
        return QStringLiteral("0");
    try {
        DataHandler handler;
        return GetMessageCost(handler, NetworkID, DateTime, Direction);
    } catch (...) {
        // No handler could be made: no price, as for any failure.
    }
    return QStringLiteral("0");
}

QString GetMessageCost(DataHandler& handler, qint16 NetworkID, const QString& DateTime, const QString& Direction)
{
    const QString none = QStringLiteral("0");
    if (DateTime.isEmpty())
        return none;
    const int t = SecondsOfDay(DateTime);
    if (t < 0)
        return none;
    const std::shared_ptr<const CostTable> rows = costTable(handler, Direction);
    if (!rows)
        return none;
    for (const CostEntry& row : *rows) {
        if (!row.networkID)
            return none;
        if (*row.networkID != NetworkID && *row.networkID != kAllNetworks)
            continue;
        if (row.start < 0 || row.end < 0)
            return none;
        if (!bandHolds(row.start, row.end, t))
            continue;
        return row.cost.isEmpty() ? none : row.cost;
    }
    return none;
}

} // namespace modCosts

} // namespace tessel
