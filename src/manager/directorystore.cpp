#include "manager/directorystore.h"

#include "common/data/datahandler.h"

namespace tessel::manager {

namespace {

QList<QStringList> readRows(const RecordSetPtr& rows, const QStringList& fields)
{
    QList<QStringList> result;
    if (!rows || rows->RecordCount() == 0)
        return result;
    rows->MoveFirst();
    while (!rows->Bof() && !rows->Eof()) {
        QStringList row;
        for (const QString& field : fields)
            row.append(rows->Field(field).toString());
        result.append(row);
        rows->MoveNext();
    }
    return result;
}

} // namespace

QList<QStringList> DataHandlerDirectory::users(int userType)
{
    DataHandler data;
    QStringList fields = {QStringLiteral("UserName"), QStringLiteral("RecID"), QStringLiteral("DisplayName"),
                          QStringLiteral("Email")};
    if (userType == 1)
        fields.append(QStringLiteral("Mobile"));
    return readRows(data.GetAllUsers(QString::number(userType)), fields);
}

QList<QStringList> DataHandlerDirectory::groups()
{
    DataHandler data;
    return readRows(data.GetAllGroups(), {QStringLiteral("GroupName"), QStringLiteral("RecID"),
                                          QStringLiteral("Alias"), QStringLiteral("Description")});
}

void DataHandlerDirectory::deleteUser(const QString& recId)
{
    // One procedure, one transaction: the memberships go only with the record.
    DataHandler data;
    data.DeleteUser(recId);
}

void DataHandlerDirectory::deleteGroup(const QString& recId)
{
    DataHandler data;
    data.DeleteGroup(recId);
}

} // namespace tessel::manager
