#pragma once

#include "manager/installsettings/settingskey.h"

#include <QString>

#include <optional>

// The settings of the three outside account sources as their dialogs edit
// them (key Accounts), without a display: load with defaults, the checks of
// OK and Test, save, and the connection test with the values on screen.
namespace tessel::accountsources {

using installsettings::Check;
using installsettings::Refusal;

// The password boxes the two directory dialogs share: both boxes show the
// mask instead of the stored password; the clear password that the test
// uses is kept apart (the hidden box); only a password typed since opening
// is stored again.
struct PasswordBoxes {
    static const QString kMask;
    QString password = kMask;
    QString confirm = kMask;
    QString hidden;
    bool changed = false;

    void load(const QString& stored);
    // A change of the password box's text.
    void edited(const QString& text);
    // The cipher to store, when a new password was typed.
    std::optional<QString> cipherToSave() const;
};

// "LDAP Directory with Containers" (E2K values): the first directory source.
struct Exchange2000Form {
    QString server;
    QString adsPath;
    int exUsersContType = 0; // 0 the whole organisation, 1 one container
    QString exUsersContainer = QStringLiteral("CN=Users");
    int smsUsersContType = 0;
    QString smsUsersContainer = QStringLiteral("OU=SMSUsers");
    QString userName;
    PasswordBoxes passwords;

    void load();
    void save() const;
    Check validate() const;
    // Binds with the values on screen and reads the directory path's entry.
    std::optional<QString> test() const;
};

// "LDAP Directory" (E55 values): the second directory source.
struct Exchange55Form {
    QString server;
    bool authenticated = false;
    QString userName;
    PasswordBoxes passwords;

    void load();
    void save() const;
    Check validate() const;
    // Binds (anonymously unless authenticated) and asks for people.
    std::optional<QString> test() const;
};

// "ODBC Data Source" (LN values): the ODBC source.
struct NotesForm {
    bool releaseR4 = false;
    QString emailDataSource = QStringLiteral("NotesUsers");
    QString emailView = QStringLiteral("Person");
    QString smsDataSource = QStringLiteral("NotesUsers");
    QString smsView = QStringLiteral("Person");
    QString locationFilter;

    void load();
    // Copies the visible data source and view to the SMS ones, then saves.
    void save();
    Check validate() const;
    // The two queries: the visible e-mail values, the SMS values as loaded.
    std::optional<QString> test() const;
};

// The boxes of a test's outcome.
inline const QString kTestFailedTitle = QStringLiteral("Connection Test Failed");
inline const QString kTestSucceededText = QStringLiteral("Connection Test Succeeded");
inline QString failureText(const QString& reason)
{
    return QStringLiteral("Reason: ") + reason;
}

} // namespace tessel::accountsources
