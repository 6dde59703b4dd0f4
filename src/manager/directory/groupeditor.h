#pragma once

#include "manager/installsettings/settingskey.h"

#include <QList>
#include <QString>
#include <QStringList>

// One group of the address book as the group editor loads, checks and
// writes it, without a window. Store readers that fail throw the database's
// ComError.
namespace tessel::directory {

struct GroupFields {
    QString groupName; // typed for a new group only; a stored group's name is fixed
    QString alias;
    QString description;
    bool allowBroadcast = false;
};

class GroupEditorModel {
public:
    // A new group, with a fresh GroupID.
    void prepareNew();
    // The stored group; false when there is no such record.
    bool load(qint64 recId);

    bool isNew() const { return recId_ == 0; }
    QString groupId() const { return groupId_; }
    QString storedName() const { return storedName_; }
    QString groupType() const { return groupType_; }

    // The first refusal of OK, in the editor's order; cuts the texts to 255
    // characters on the way.
    installsettings::Check validate();
    // Writes the group; false when the store refused it.
    bool save() const;

    // The alias proposed from the typed name: lower case, without blanks.
    QString proposedAlias() const;

    // Rows of UserName, UserID, DisplayName.
    QList<QStringList> members() const;
    bool removeMember(const QString& userId) const;

    GroupFields fields;

private:
    qint64 recId_ = 0;
    QString groupId_;
    QString storedName_;
    QString groupType_ = QStringLiteral("1");
};

} // namespace tessel::directory
