// Configuration item procedures.
#include "common/data/datahandler.h"

namespace tessel {

namespace {

const QString kReadConfItem = QStringLiteral("SMS_ReadConfItem");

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

} // namespace tessel
