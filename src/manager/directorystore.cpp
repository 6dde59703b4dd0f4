/*
 * Reads and deletes address book records through a DataHandler made afresh in each call, and hands
 * rows on as plain texts in a fixed field order.
 */
#include "manager/directorystore.h"

#include "common/data/datahandler.h"
#include "manager/recordrows.h"

namespace tessel::manager {

QList<QStringList> DataHandlerDirectory::users(int userType)
{
    DataHandler data;
    // The list views find the RecID by its position, column 1, so this order must hold. Mobile is
    // appended last to leave the first four columns in place.
    QStringList fields = {QStringLiteral("UserName"), QStringLiteral("RecID"), QStringLiteral("DisplayName"),
                          QStringLiteral("Email")};
    if (userType == 1)
        fields.append(QStringLiteral("Mobile"));
    return rowTexts(data.GetAllUsers(QString::number(userType)), fields);
}

QList<QStringList> DataHandlerDirectory::groups()
{
    DataHandler data;
    return rowTexts(data.GetAllGroups(), {QStringLiteral("GroupName"), QStringLiteral("RecID"),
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
