#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The memberships to add to one user (mode 0, its groups) or one group
// (mode 1, its SMS users), without a window. Store readers that fail throw
// the database's ComError.
namespace tessel::directory {

class MembershipEditorModel {
public:
    // Mode 0: `owner` is a UserID; mode 1: a GroupID. Any other mode has
    // no candidates and writes nothing.
    MembershipEditorModel(int editMode, const QString& owner);

    int editMode() const { return mode_; }
    // Rows of name, key, description (Group Name, Group ID, Description or
    // User Name, User ID, Display Name) not linked yet, in the store's order.
    QList<QStringList> candidates() const;
    // One membership per key; the keys written before a failure stay.
    // False when the store refused one.
    bool write(const QStringList& keys) const;

private:
    int mode_;
    QString owner_;
};

} // namespace tessel::directory
