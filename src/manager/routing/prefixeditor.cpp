/*
 * Reads, checks and writes prefixes through a DataHandler made afresh by each call that needs the
 * store, so the model itself holds no state. validate() has to run before save(): it brings prefix
 * and identifier into the form the store is given, and save() checks nothing itself.
 */
#include "manager/routing/prefixeditor.h"

#include "common/data/datahandler.h"
#include "manager/recordrows.h"

#include <QLocale>
#include <QRegularExpression>

namespace tessel::routing {

namespace {

const QString kPrefix = QStringLiteral("txtNetworkPrefix");

} // namespace

QList<QStringList> PrefixEditorModel::prefixes() const
{
    DataHandler data;
    const RecordSetPtr rows = data.GetPrefixes();
    if (rows && rows->RecordCount() > 0)
        rows->SetSort(QStringLiteral("Prefix ASC"));
    QList<QStringList> result =
        manager::rowTexts(rows, {QStringLiteral("Prefix"), QStringLiteral("Network"), QStringLiteral("LocalNetwork"),
                                 QStringLiteral("PrefixID"), QStringLiteral("NetworkID")});
    // "1" and "-1" both give "Y", "0" gives "N". The column is replaced in place, so its position
    // must match the field list above.
    for (QStringList& row : result)
        row[2] = row[2].trimmed().toInt() != 0 ? QStringLiteral("Y") : QStringLiteral("N");
    return result;
}

bool PrefixEditorModel::isNumeric(const QString& text)
{
    // The locale's decimal separator as well as the point.
    const QString point = QRegularExpression::escape(QLocale().decimalPoint());
    // arg() fills both places of %1. With a decimal comma "1,5", "1.5", ".5" and "1e3" pass; "",
    // "." and "12a" do not.
    const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+((\\.|%1)\\d*)?|(\\.|%1)\\d+)([eE][+-]?\\d+)?\\s*$").arg(point));
    return number.match(text).hasMatch();
}

Check PrefixEditorModel::validate(PrefixFields& fields) const
{
    if (fields.prefix.isEmpty())
        return Refusal{QStringLiteral("Incomplete entry"), QStringLiteral("Please enter a Network prefix"), kPrefix};
    // Done before the lookup, so the store is asked for the prefix as it would be saved.
    if (fields.prefix.startsWith(u'+'))
        fields.prefix.remove(0, 1);
    if (!isNumeric(fields.prefix))
        return Refusal{QStringLiteral("Invalid entry"), QStringLiteral("Network prefixes can only be numbers"), kPrefix};
    if (fields.networkId.isEmpty())
        return Refusal{QStringLiteral("Incomplete entry"), QStringLiteral("Please select a network"),
                       QStringLiteral("dtcNetworks")};
    if (fields.prefixId.isEmpty())
        fields.prefixId = QStringLiteral("0");
    DataHandler data;
    const RecordSetPtr same = data.GetPrefix(fields.prefix);
    if (same && same->RecordCount() >= 1) {
        same->MoveFirst();
        // A new prefix has identifier 0 here, so a match stored under 12 is a duplicate; while 12
        // itself is edited, the match is its own record and passes.
        if (same->Field(QStringLiteral("PrefixID")).toString().toInt() != fields.prefixId.toInt())
            return Refusal{QStringLiteral("Duplicate entry"),
                           QStringLiteral("Network prefix: %1 has already been assigned to %2")
                               .arg(fields.prefix, same->Field(QStringLiteral("Network")).toString()),
                           kPrefix};
    }
    return std::nullopt;
}

bool PrefixEditorModel::save(const PrefixFields& fields) const
{
    DataHandler data;
    return data.WritePrefix(fields.prefixId, fields.prefix, fields.networkId,
                            fields.local ? QStringLiteral("1") : QStringLiteral("0"));
}

Check PrefixEditorModel::accessListRefusal(const QString& prefixId) const
{
    // The qualifier is needed: inside the class the plain name finds this one-argument member,
    // which hides the shared function.
    return routing::accessListRefusal(QStringLiteral("Prefix"), prefixId);
}

bool PrefixEditorModel::remove(const QString& prefixId) const
{
    DataHandler data;
    return data.DeletePrefix(prefixId);
}

} // namespace tessel::routing
