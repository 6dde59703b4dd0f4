#pragma once

#include "manager/installsettings/settingskey.h"

#include <QList>
#include <QString>
#include <QStringList>

// One user of the address book as the user editor loads, checks and writes
// it, without a window: a gateway (e-mail) user, type 0, or an SMS user,
// type 1. Store readers that fail throw the database's ComError.
namespace tessel::directory {

using installsettings::Check;
using installsettings::Refusal;

// Shown in both password boxes of a stored user: the password is unchanged.
inline const QString kUnchangedPassword = QStringLiteral("***************");
inline constexpr int kMaxPasswordLength = 50;

struct UserFields {
    QString userName; // typed for a new user only; a stored user's name is fixed
    QString displayName;
    QString alias;
    QString description;
    QString email;
    QString mobile;
    QString department;
    QString logonName;
    QString password1;
    QString password2;
    bool pop3User = true;
    bool httpUser = false;
    bool administrator = false;
    bool acctDisabled = false;
};

class UserEditorModel {
public:
    // A new user of the type, with a fresh UserID.
    void prepareNew(int userType);
    // The stored user; false when there is no such record.
    bool load(qint64 recId);

    bool isNew() const { return recId_ == 0; }
    qint64 recId() const { return recId_; }
    int userType() const { return userType_; }
    QString userId() const { return userId_; }
    QString storedName() const { return storedName_; }
    QString passwordHash() const { return passwordHash_; }

    // The first refusal of OK, in the editor's order; cuts the name-like
    // fields to 255 characters and hashes a changed password on the way.
    // A refusal of a stored user's emptied password shows the marker again.
    Check validate();
    // Writes the user; false when the store refused it.
    bool save();

    // The display name proposed from the user name, or empty.
    QString proposedDisplayName() const;

    // Rows of GroupName, GroupID, Description.
    QList<QStringList> groups() const;
    bool removeGroup(const QString& groupId) const;

    static bool isOneWord(const QString& text) { return !text.contains(QLatin1Char(' ')); }
    // Plain digits with an optional leading sign.
    static bool readsAsNumber(const QString& text);
    static bool isEmailAddress(const QString& text);

    UserFields fields;

private:
    Check checkDuplicates() const;

    qint64 recId_ = 0;
    int userType_ = 0;
    QString userId_;
    QString storedName_;
    QString passwordHash_;
};

} // namespace tessel::directory
