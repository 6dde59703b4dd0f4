// Network, prefix and cost procedures.
#include "common/data/datahandler.h"
#include "common/data/datahandler_parts.h"

#include <QLocale>

namespace tessel {

namespace {

using datahandler_parts::smallInt;

// What the callers count as a number (blanks around it allowed, "." as the
// decimal point).
bool isNumber(const QString& text)
{
    bool ok = false;
    // The C locale keeps the answer the same on every machine, whatever its regional settings. An
    // empty or blank text is no number.
    QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

} // namespace

RecordSetPtr DataHandler::GetPrefixes()
{
    return Query(QStringLiteral("SMS_GetPrefixes"), {});
}

RecordSetPtr DataHandler::GetCosts(const QString& Direction)
{
    // Direction goes through DirectionParam, as in WriteCost, so costs are read and written with
    // the same form of the value.
    return Query(QStringLiteral("SMS_GetCosts"), {DirectionParam(Direction)});
}

RecordSetPtr DataHandler::GetNetworkList()
{
    return Query(QStringLiteral("SMS_GetNetworkList"), {});
}

RecordSetPtr DataHandler::GetNetworks()
{
    return Query(QStringLiteral("SMS_GetNetworks"), {});
}

RecordSetPtr DataHandler::GetCountries()
{
    return Query(QStringLiteral("SMS_GetCountries"), {});
}

bool DataHandler::WriteNetwork(const QString& NetworkID, const QString& NetworkName, QString& Country)
{
    // The caller's own string is changed, so "gb" is "GB" for the caller too. This happens before
    // the write and stays so even if the write fails.
    Country = Country.toUpper();
    return RunWriter(QStringLiteral("SMS_WriteNetwork"),
                     {smallInt("NetworkID", NetworkID),
                      Param(QStringLiteral("NetworkName"), ado::VarChar, 255, NetworkName),
                      Param(QStringLiteral("Country"), ado::VarChar, 255, Country)},
                     QStringLiteral("Unable to write Network item due to a database error"));
}

bool DataHandler::DeleteNetwork(const QString& NetworkID)
{
    // Runs through Execute and not RunWriter, so there is no failure text and the result is fixed
    // at true. Callers must not take it as proof that a network was removed; DeletePrefix and
    // DeleteCost return what RunWriter reports.
    Execute(QStringLiteral("SMS_DeleteNetwork"), {smallInt("NetworkID", NetworkID)});
    return true;
}

bool DataHandler::WritePrefix(const QString& PrefixID, const QString& Prefix, const QString& NetworkID,
                              const QString& LocalNetwork)
{
    // The three small integers go out as the caller's text through smallInt; unlike CostID in
    // WriteCost, a PrefixID that is no number is not replaced by 0 here.
    return RunWriter(QStringLiteral("SMS_WritePrefix"),
                     {smallInt("PrefixID", PrefixID), Param(QStringLiteral("Prefix"), ado::VarChar, 255, Prefix),
                      smallInt("NetworkID", NetworkID), smallInt("LocalNetwork", LocalNetwork)},
                     QStringLiteral("Unable to write Prefix item due to a database error"));
}

bool DataHandler::DeletePrefix(const QString& PrefixID)
{
    return RunWriter(QStringLiteral("SMS_DeletePrefix"), {smallInt("PrefixID", PrefixID)},
                     QStringLiteral("Unable to remove Prefix item due to a database error"));
}

RecordSetPtr DataHandler::GetPrefix(const QString& Prefix)
{
    return Query(QStringLiteral("SMS_GetPrefix"), {Param(QStringLiteral("Prefix"), ado::VarChar, 50, Prefix)});
}

// CostID is a reference because it may be corrected here. The times are sent as texts of 8
// characters, and this method checks neither their form nor their order.
bool DataHandler::WriteCost(QString& CostID, const QString& CostName, const QString& StartTime,
                            const QString& EndTime, const QString& CostValue, const QString& NetworkID,
                            const QString& Direction, const QString& Enabled)
{
    // An empty or non-numeric ID, such as "new", becomes "0" for the procedure and for the caller
    // alike. The test accepts any number, so "1.5" is not replaced and goes on to smallInt as it
    // is.
    if (!isNumber(CostID))
        CostID = QStringLiteral("0");
    // The editor writes a cost of 0 as a lone "." (its "#.##" form). Any other
    // text that is no amount is refused by the conversion, not priced at 0.
    const QString trimmedValue = CostValue.trimmed();
    // Trimming serves only the test: "", "  " and " . " all give "0", while any other text goes on
    // exactly as the caller wrote it, blanks included.
    const QString value =
        trimmedValue.isEmpty() || trimmedValue == QLatin1String(".") ? QStringLiteral("0") : CostValue;
    // CostValue is sent in its original form and not through a locale-aware step like the one for
    // transaction log costs, so the conversion behind Param decides which forms count as an
    // amount.
    return RunWriter(QStringLiteral("SMS_WriteCost"),
                     {smallInt("CostID", CostID), Param(QStringLiteral("CostName"), ado::VarChar, 255, CostName),
                      Param(QStringLiteral("StartTime"), ado::Char, 8, StartTime),
                      Param(QStringLiteral("EndTime"), ado::Char, 8, EndTime),
                      Param(QStringLiteral("CostValue"), ado::Currency, 4, value), smallInt("NetworkID", NetworkID),
                      DirectionParam(Direction), smallInt("Enabled", Enabled)},
                     QStringLiteral("Unable to write Cost item due to a database error"));
}

bool DataHandler::DeleteCost(const QString& CostID)
{
    return RunWriter(QStringLiteral("SMS_DeleteCost"), {smallInt("CostID", CostID)},
                     QStringLiteral("Unable to remove Cost item due to a database error"));
}

RecordSetPtr DataHandler::GetACLNetworks()
{
    return Query(QStringLiteral("SMS_GetACLNetworks"), {});
}

// ConfCat and ConfName are sent together and neither is checked for being empty. GetACLNetworks is
// the query that takes no such restriction.
RecordSetPtr DataHandler::GetACLNetworkList(const QString& ConfCat, const QString& ConfName)
{
    return Query(QStringLiteral("SMS_GetACLNetworkList"),
                 {Param(QStringLiteral("ConfCat"), ado::VarChar, 255, ConfCat),
                  Param(QStringLiteral("ConfName"), ado::VarChar, 255, ConfName)});
}

} // namespace tessel
