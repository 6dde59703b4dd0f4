// Configuration item procedures.
#include "common/data/datahandler.h"

#include "common/crypto/cryptosettings.h"
#include "platform/data/sqldataaccess.h"

namespace tessel {

namespace {

const QString kReadConfItem = QStringLiteral("SMS_ReadConfItem");

// Every configuration item that holds a password encrypted under the
// storage key, by category.
const QList<std::pair<QString, QStringList>> kSecretItems = {
    {QStringLiteral("Linkwell"),
     {QStringLiteral("TC1_XMLPassword"), QStringLiteral("VF1_POP3Password"), QStringLiteral("VF2_XMLPassword")}},
};
// Which storage key the secret items are under.
const QString kSecretsKeyCategory = QStringLiteral("Crypto");
const QString kSecretsKeyName = QStringLiteral("SecretsKeyId");

SPParameters categoryAndName(const QString& ConfCat, const QString& ConfName)
{
    return {SPParameter{QStringLiteral("ConfCat"), ado::VarChar, 255, ConfCat},
            SPParameter{QStringLiteral("ConfName"), ado::VarChar, 255, ConfName}};
}

} // namespace

QString DataHandler::ReadConfItem(const QString& ConfCat, const QString& ConfName, const QString& DefaultValue)
{
    // Callers rely on getting their default whatever goes wrong, and on no
    // report: a missing item is normal, and an unreachable database is
    // reported by whoever needs it.
    QString value;
    try {
        const RecordSetPtr rs = Query(kReadConfItem, categoryAndName(ConfCat, ConfName));
        if (rs && rs->IsOpen() && !rs->Eof()) {
            const QVariant field = rs->Field(QStringLiteral("ConfValue"));
            if (field.isValid() && !field.isNull())
                value = field.toString();
        }
    } catch (const ComError&) {
        value.clear();
    } catch (const std::exception&) {
        value.clear();
    }
    return value.isEmpty() ? DefaultValue : value;
}

bool DataHandler::WriteConfItem(const QString& ConfCat, const QString& ConfName, const QString& ConfValue,
                                bool NoUpdate)
{
    SPParameters params = categoryAndName(ConfCat, ConfName);
    params << Param(QStringLiteral("ConfValue"), ado::VarChar, 255, ConfValue)
           << Param(QStringLiteral("NoUpdate"), ado::SmallInt, 2, NoUpdate ? -1 : 0);
    return RunWriter(QStringLiteral("SMS_WriteConfItem"), std::move(params), QString());
}

bool DataHandler::UpdateConfItem(const QString& ConfID, const QString& ConfValue)
{
    Execute(QStringLiteral("SMS_UpdateConfItem"), {Param(QStringLiteral("ConfID"), ado::Integer, 4, ConfID),
                                                   Param(QStringLiteral("ConfValue"), ado::VarChar, 255, ConfValue)});
    return true;
}

QVariant DataHandler::DeleteConfItem(const QString& ConfCat, const QString& ConfName)
{
    return RunVariantWriter(QStringLiteral("SMS_DeleteConfItem"), categoryAndName(ConfCat, ConfName), QString());
}

QVariant DataHandler::RemoveConfItem(const QString& ConfID)
{
    return RunVariantWriter(QStringLiteral("SMS_RemoveConfItem"),
                            {Param(QStringLiteral("ConfID"), ado::Integer, 4, ConfID)}, QString());
}

RecordSetPtr DataHandler::GetConfItems(const QString& ConfCat, const QString& ConfName)
{
    return RunReaderOrNothing(kReadConfItem, categoryAndName(ConfCat, ConfName), QString());
}

bool DataHandler::IsSecretConfItem(const QString& ConfCat, const QString& ConfName)
{
    for (const auto& [category, names] : kSecretItems)
        if (category.compare(ConfCat, Qt::CaseInsensitive) == 0 && names.contains(ConfName, Qt::CaseInsensitive))
            return true;
    return false;
}

bool DataHandler::ReencryptDatabaseSecrets()
{
    return Trap(QStringLiteral("The passwords in the database cannot be encrypted under the installation's key"), [&] {
        // Made now if it is missing, which marks the database's secrets as
        // still under the built-in key: nothing is written under the new key
        // before they have been encrypted again.
        const QString keyId = cryptosettings::StorageKeyId();
        if (!cryptosettings::DatabaseSecretsUnderBuiltInKey())
            return;
        {
            // One transaction: on SQLite it holds the write lock from the start.
            DataBatch batch(ConnectionString());
            const RecordSetPtr marker = Query(kReadConfItem, categoryAndName(kSecretsKeyCategory, kSecretsKeyName));
            const bool done = marker && marker->IsOpen() && !marker->Eof()
                              && marker->Field(QStringLiteral("ConfValue")).toString() == keyId;
            if (!done) {
                for (const auto& [category, names] : kSecretItems) {
                    for (const QString& name : names) {
                        const RecordSetPtr rs = Query(kReadConfItem, categoryAndName(category, name));
                        for (; rs && rs->IsOpen() && !rs->Eof(); rs->MoveNext()) {
                            const QString cipher = rs->Field(QStringLiteral("ConfValue")).toString();
                            if (cipher.isEmpty())
                                continue;
                            Execute(QStringLiteral("SMS_ReplaceConfValue"),
                                    {Param(QStringLiteral("ConfID"), ado::Integer, 4, rs->Field(QStringLiteral("ConfID"))),
                                     Param(QStringLiteral("OldValue"), ado::VarChar, 255, cipher),
                                     Param(QStringLiteral("NewValue"), ado::VarChar, 255,
                                           cryptosettings::ReencryptedSecret(cipher))});
                        }
                    }
                }
                SPParameters params = categoryAndName(kSecretsKeyCategory, kSecretsKeyName);
                params << Param(QStringLiteral("ConfValue"), ado::VarChar, 255, keyId)
                       << Param(QStringLiteral("NoUpdate"), ado::SmallInt, 2, 0);
                Execute(QStringLiteral("SMS_WriteConfItem"), std::move(params));
            }
            batch.Commit();
        }
        // A crash before this line leaves the marker to say it is done.
        cryptosettings::DatabaseSecretsReencrypted();
    });
}

} // namespace tessel
