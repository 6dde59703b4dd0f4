/*
 * Holds one group between the editor window and the database: started blank or loaded by record
 * number, edited through fields, then validated and written. validate also cuts the texts in
 * fields, so it has to run before save, which writes them as they stand. The record number serves
 * to load and write the group, while the GroupID ties it to its members and tells it from other
 * groups in the duplicate check.
 */
#include "manager/directory/groupeditor.h"

#include "common/data/datahandler.h"
#include "common/text/utils.h"
#include "manager/directory/aliascheck.h"
#include "manager/recordrows.h"
#include "ui/shellutils.h"

namespace tessel::directory {

using installsettings::Check;
using installsettings::Refusal;

// The GroupID is made here and not on saving, so that validate can already compare it with the
// groups it finds. Record number 0 stands for a new group, as in GroupDialog::refreshForm.
void GroupEditorModel::prepareNew()
{
    recId_ = 0;
    groupId_ = modUtils::CreateGUIDString();
    groupType_ = QStringLiteral("1");
    storedName_.clear();
    fields = GroupFields{};
}

// The record is looked for before any member is changed, so false leaves the model as it was.
bool GroupEditorModel::load(qint64 recId)
{
    DataHandler data;
    const RecordSetPtr rs = data.GetGroup(QString::number(recId));
    if (!rs || !rs->IsOpen() || rs->RecordCount() < 1)
        return false;
    rs->MoveFirst();
    recId_ = recId;
    storedName_ = rs->Field(QStringLiteral("GroupName")).toString();
    // Resetting the struct leaves groupName empty on purpose of the later steps: a stored name
    // goes to storedName_ for display and is not offered for editing.
    fields = GroupFields{};
    fields.alias = rs->Field(QStringLiteral("Alias")).toString();
    fields.description = rs->Field(QStringLiteral("Description")).toString();
    fields.allowBroadcast = rs->Field(QStringLiteral("AllowBroadcast")).toInt() != 0;
    groupId_ = rs->Field(QStringLiteral("GroupID")).toString();
    groupType_ = rs->Field(QStringLiteral("GroupType")).toString();
    return true;
}

// The tests that need only the fields come before the two database lookups, and the first refusal
// ends the run.
Check GroupEditorModel::validate()
{
    GroupFields& f = fields;
    if (isNew() && f.groupName.isEmpty())
        return Refusal{QStringLiteral("Unable to save information"), QStringLiteral("Please enter a Group Name"),
                       QStringLiteral("txtGroupName")};
    if (f.allowBroadcast && f.alias.isEmpty())
        return Refusal{QStringLiteral("Alias required for broadcast operation"),
                       QStringLiteral("Please enter an alias for this group"), QStringLiteral("txtAlias")};
    // Cut first, so that the checks, the lookups and save all see the same text. A description of
    // 300 characters keeps its first 255; an alias cut to 255 is still over the 64 that checkAlias
    // allows and is refused.
    for (QString* text : {&f.groupName, &f.alias, &f.description})
        text->truncate(255);
    // Mail to the alias reaches the group: the mail server must take it.
    if (Check refused = checkAlias(f.alias))
        return refused;
    DataHandler data;
    const RecordSetPtr clashes = data.CheckDupGroups(f.groupName, f.alias, groupType_);
    if (clashes && clashes->RecordCount() >= 1) {
        clashes->MoveFirst();
        const QString name = clashes->Field(QStringLiteral("GroupName")).toString();
        // The lookup gets name and alias together, so the row is compared again to tell which of
        // them clashes. Upper case on both sides makes Sales clash with SALES. The name counts
        // only for a new group.
        if (isNew() && f.groupName.toUpper() == name.toUpper())
            return Refusal{QStringLiteral("Please enter a different groupname"),
                           QStringLiteral("A group already exists with this name"), QStringLiteral("txtGroupName")};
        // Comparing the GroupID lets a stored group keep its own alias.
        if (clashes->Field(QStringLiteral("GroupID")).toString() != groupId_
            && f.alias.toUpper() == clashes->Field(QStringLiteral("Alias")).toString().toUpper())
            return Refusal{QStringLiteral("Please use a different alias"),
                           QStringLiteral("This alias is already assigned to Group '%1'").arg(name),
                           QStringLiteral("txtAlias")};
    }
    const RecordSetPtr users = data.CheckDupGroupAlias(f.alias, QStringLiteral("1"));
    // An alias may not be in use by a user either. An empty alias claims no address, so rows found
    // for it are ignored.
    if (users && users->RecordCount() >= 1 && !f.alias.isEmpty()) {
        users->MoveFirst();
        return Refusal{QStringLiteral("Alias already taken"),
                       QStringLiteral("SMS User '%1' already uses the name '%2' as their e-mail address. \r\n\r\n"
                                      "Please use a different name")
                           .arg(users->Field(QStringLiteral("UserName")).toString(), f.alias),
                       QStringLiteral("txtAlias")};
    }
    return std::nullopt;
}

// A new group is sent with an empty record number and its name, a stored one with its number and
// an empty name. False makes checkSaveClose keep the editor open.
bool GroupEditorModel::save() const
{
    DataHandler data;
    return data.WriteGroup(isNew() ? QString() : QString::number(recId_), groupId_, isNew() ? fields.groupName : QString(),
                           fields.alias, fields.description, installsettings::flagText(fields.allowBroadcast),
                           groupType_);
}

// Only a proposal: it is not checked until validate runs on OK.
QString GroupEditorModel::proposedAlias() const
{
    return ui::RemoveSpaces(fields.groupName).toLower();
}

// UserID has to stay second, because confirmedKey reads the key from that column of the list.
QList<QStringList> GroupEditorModel::members() const
{
    DataHandler data;
    return manager::rowTexts(data.GetGroupUsers(groupId_),
                    {QStringLiteral("UserName"), QStringLiteral("UserID"), QStringLiteral("DisplayName")});
}

// Takes the hidden UserID, not the name on screen, and acts at once without waiting for save.
bool GroupEditorModel::removeMember(const QString& userId) const
{
    DataHandler data;
    return data.DeleteUsersGroups(userId, groupId_);
}

} // namespace tessel::directory
