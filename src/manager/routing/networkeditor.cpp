/*
 * Reads and writes networks and decides which entries and removals are refused. Refusals come back
 * as values for the dialog to show, while other failures leave as exceptions. For a removal the
 * dialog asks reservedRefusal first, then accessListRefusal, and calls remove last; remove itself
 * does not repeat these checks.
 */
#include "manager/routing/networkeditor.h"

#include "common/data/datahandler.h"
#include "manager/recordrows.h"
#include "platform/com/comerror.h"

namespace tessel::routing {

namespace {

// These must equal the object names of the dialog's widgets, because a refusal finds its field by
// them.
const QString kName = QStringLiteral("txtNetworkName");
const QString kCountry = QStringLiteral("dtcCountries");

Refusal invalid(const QString& text, const QString& field)
{
    return Refusal{QStringLiteral("Invalid entry"), text, field};
}

} // namespace

// The order of the names sets the columns: the dialog's headers, loadRow and removeRow count on
// the identifier being third.
QList<QStringList> NetworkEditorModel::networks() const
{
    DataHandler data;
    return manager::rowTexts(data.GetNetworks(),
                             {QStringLiteral("NetworkName"), QStringLiteral("Country"), QStringLiteral("NetworkID")});
}

QStringList NetworkEditorModel::countries() const
{
    DataHandler data;
    QStringList result;
    for (const QStringList& row : manager::rowTexts(data.GetCountries(), {QStringLiteral("Country")}))
        result.append(row.first());
    return result;
}

Check NetworkEditorModel::validate(const NetworkFields& fields)
{
    if (fields.name.isEmpty())
        return Refusal{QStringLiteral("Incomplete entry"), QStringLiteral("Please enter a Network name"), kName};
    const QString name = fields.name.toUpper();
    if (name == QLatin1String("ALL NETWORKS"))
        return invalid(QStringLiteral("The Network name 'All Networks' is reserved for system use"), kName);
    if (name == QLatin1String("UNKNOWN NETWORK"))
        return invalid(QStringLiteral("The Network name 'Unknown Network' is reserved for system use"), kName);
    // The country is compared as it stands, unlike the name, which is put in capitals above; the
    // dialog has already capitalised the country.
    if (fields.country == QLatin1String("ALL COUNTRIES"))
        return invalid(QStringLiteral("The Network name 'All Countries' is reserved for system use"), kCountry);
    if (fields.country == QLatin1String("UNKNOWN COUNTRY"))
        return invalid(QStringLiteral("The Network name 'Unknown Country' is reserved for system use"), kCountry);
    if (fields.country.isEmpty())
        return Refusal{QStringLiteral("Incomplete entry"), QStringLiteral("Please enter or select a country"), kCountry};
    return std::nullopt;
}

// The caller's fields are changed: an empty identifier becomes "0" before the write and stays so
// if the write returns false.
bool NetworkEditorModel::save(NetworkFields& fields) const
{
    if (fields.networkId.isEmpty())
        fields.networkId = QStringLiteral("0");
    DataHandler data;
    return data.WriteNetwork(fields.networkId, fields.name, fields.country);
}

Check NetworkEditorModel::reservedRefusal(const QString& networkId)
{
    const qint16 id = smallId(networkId);
    // Identifiers 1 to 4 are refused and 5 is the first that passes. The refusal names no field,
    // so the focus is not moved.
    if (id >= 1 && id <= 4)
        return Refusal{QStringLiteral("Reserved network"), QStringLiteral("This network cannot be removed"), {}};
    return std::nullopt;
}

Check NetworkEditorModel::accessListRefusal(const QString& networkId) const
{
    // The qualifier is needed: the bare name would find this method, which hides the free
    // function.
    return routing::accessListRefusal(QStringLiteral("Network"), networkId);
}

Check NetworkEditorModel::remove(const QString& networkId) const
{
    DataHandler data;
    try {
        data.DeleteNetwork(QString::number(smallId(networkId)));
    } catch (const ComError& failure) {
        // Only these two numbers can mean that other records still use the network; any other
        // failure goes on to the caller unchanged.
        if (failure.number() != error::GenericFailure && failure.number() != error::IntegrityViolation)
            throw;
        const QString& description = failure.description();
        QString table;
        // The store names the table only in its error text, so the text is searched. "Prefixes" is
        // tried first, and a description with neither name is rethrown rather than explained
        // wrongly.
        if (description.contains(QLatin1String("Prefixes")))
            table = QStringLiteral("Prefixes");
        else if (description.contains(QLatin1String("Costs")))
            table = QStringLiteral("Costs");
        else
            throw;
        // One arg call fills both places of %1, so the table is named twice.
        return Refusal{QStringLiteral("Referential integrity error"),
                       QStringLiteral("An existing record in the %1 table is currently using this Network entry. "
                                      "\r\n\r\nRemove the appropriate %1 item first, then delete this Network.")
                           .arg(table),
                       {}};
    }
    return std::nullopt;
}

} // namespace tessel::routing
