/*
 * Works out which groups a user, or which users a group, can still be given, and stores the ones
 * picked. candidates() reads all entries and the linked ones and returns the difference; write()
 * adds one link per key. Both work from the mode and owner set at construction and open their own
 * DataHandler, so each call sees the store as it is then.
 */
#include "manager/directory/membershipeditor.h"

#include "common/data/datahandler.h"
#include "manager/recordrows.h"

#include <QSet>

namespace tessel::directory {

MembershipEditorModel::MembershipEditorModel(int editMode, const QString& owner)
    : mode_(editMode)
    , owner_(owner)
{
}

QList<QStringList> MembershipEditorModel::candidates() const
{
    if (mode_ != 0 && mode_ != 1)
        return {};
    DataHandler data;
    const bool users = mode_ == 1;
    const QStringList fields = users
        ? QStringList{QStringLiteral("UserName"), QStringLiteral("UserID"), QStringLiteral("DisplayName")}
        : QStringList{QStringLiteral("GroupName"), QStringLiteral("GroupID"), QStringLiteral("Description")};
    // Only SMS users can be members of groups.
    const QList<QStringList> all =
        manager::rowTexts(users ? data.GetAllUsers(QStringLiteral("1")) : data.GetAllGroups(), fields);
    const QList<QStringList> linked =
        manager::rowTexts(users ? data.GetGroupUsers(owner_) : data.GetUserGroups(owner_), {fields[1]});
    // Keys are compared exactly, case included. With A, B, C in the store and B linked, the result
    // is A, C.
    QSet<QString> linkedKeys;
    for (const QStringList& row : linked)
        linkedKeys.insert(row[0]);
    QList<QStringList> result;
    for (const QStringList& row : all)
        if (!linkedKeys.contains(row[1]))
            result.append(row);
    return result;
}

bool MembershipEditorModel::write(const QStringList& keys) const
{
    if (mode_ != 0 && mode_ != 1)
        return true;
    DataHandler data;
    for (const QString& key : keys) {
        // WriteUsersGroups() takes the user first and the group second: in mode 1 the key is the
        // user, in mode 0 the owner is.
        const bool written = mode_ == 1 ? data.WriteUsersGroups(key, owner_) : data.WriteUsersGroups(owner_, key);
        if (!written)
            return false;
    }
    return true;
}

} // namespace tessel::directory
