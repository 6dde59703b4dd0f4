/*
 * Holds one user between the store and the editor, and decides whether the data may be written.
 * prepareNew() or load() sets the identity and type, the caller edits the fields, validate()
 * returns the first refusal or nothing, and save() writes. validate() does more than check: it
 * cuts long texts and leaves the digest of a new password in passwordHash_, which save() passes on
 * and then clears. For that reason validate() has to run before each save().
 */
#include "manager/directory/usereditor.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/userpassword.h"
#include "common/data/datahandler.h"
#include "common/text/utils.h"
#include "manager/directory/aliascheck.h"
#include "manager/recordrows.h"

#include <QRegularExpression>

namespace tessel::directory {

namespace {

// Counted in UTF-16 units, as QString::size() does: a text of 300 keeps its first 255.
constexpr int kMaxText = 255;

// The last argument is the object name of the box in UserDialog that the refusal is about.
Refusal unableToSave(const QString& text, const char* field)
{
    return {QStringLiteral("Unable to save information"), text, QString::fromLatin1(field)};
}

QString fieldText(const RecordSetPtr& rs, const char* name)
{
    return rs->Field(QString::fromLatin1(name)).toString();
}

// Any number other than 0 counts as set, so 1 and -1 both read as true.
bool fieldFlag(const RecordSetPtr& rs, const char* name)
{
    return rs->Field(QString::fromLatin1(name)).toInt() != 0;
}

// Ignores case, so "ann" equals "ANN". A NULL in the store matches nothing, not even an empty
// text.
bool sameText(const QString& a, const QVariant& stored)
{
    return !stored.isNull() && a.toUpper() == stored.toString().toUpper();
}

void cut(QString& text)
{
    if (text.size() > kMaxText)
        text.truncate(kMaxText);
}

QString flag(bool on)
{
    return installsettings::flagText(on);
}

} // namespace

void UserEditorModel::prepareNew(int userType)
{
    recId_ = 0;
    userType_ = userType;
    // The UserID is made here and not on saving, because validate() already needs it for the
    // password digest and to tell this user's own row from others.
    userId_ = modUtils::CreateGUIDString();
    storedName_.clear();
    fields = UserFields{};
    if (userType_ != 0)
        fields.pop3User = false;
}

// Returns false before changing any member, so the model keeps its former state when the record is
// missing.
bool UserEditorModel::load(qint64 recId)
{
    DataHandler data;
    const RecordSetPtr rs = data.GetUser(QString::number(recId));
    if (!rs || !rs->IsOpen() || rs->RecordCount() < 1)
        return false;
    rs->MoveFirst();
    recId_ = recId;
    storedName_ = fieldText(rs, "UserName");
    // Starting from defaults leaves nothing over from a user loaded before. fields.userName stays
    // empty on purpose: a stored name is fixed and goes to storedName_.
    fields = UserFields{};
    fields.displayName = fieldText(rs, "DisplayName");
    fields.alias = fieldText(rs, "Alias");
    fields.description = fieldText(rs, "Description");
    fields.email = fieldText(rs, "Email");
    fields.mobile = fieldText(rs, "Mobile");
    fields.department = fieldText(rs, "Department");
    fields.logonName = fieldText(rs, "LogonName");
    fields.pop3User = fieldFlag(rs, "POP3User");
    fields.httpUser = fieldFlag(rs, "HTTPUser");
    fields.administrator = fieldFlag(rs, "Administrator");
    fields.acctDisabled = fieldFlag(rs, "AcctDisabled");
    userId_ = fieldText(rs, "UserID");
    userType_ = rs->Field(QStringLiteral("UserType")).toInt();
    // The stored password is not read. The placeholder stands in both boxes, and validate() makes
    // no digest while it is unchanged.
    fields.password1 = kUnchangedPassword;
    fields.password2 = kUnchangedPassword;
    // An SMS user has no POP3 mailbox.
    if (userType_ != 0)
        fields.pop3User = false;
    return true;
}

// Tests run in a fixed order and stop at the first refusal: required fields, formats, passwords,
// then alias, logon name and duplicates. With both the display name and the e-mail address empty,
// only the display name is reported; the address follows on the next OK.
Check UserEditorModel::validate()
{
    UserFields& f = fields;
    if (isNew() && f.userName.isEmpty())
        return unableToSave(QStringLiteral("Please enter a User Name"), "txtUserName");
    if (f.displayName.isEmpty())
        return unableToSave(QStringLiteral("Please enter a Display Name"), "txtDisplayName");
    if (f.email.isEmpty())
        return unableToSave(QStringLiteral("Please enter a valid e-mail address for this user"), "txtEmail");
    // Only type 1 must have a mobile number. For other types an empty one passes, but the format
    // test further down applies to any number given.
    if (userType_ == 1 && f.mobile.isEmpty())
        return unableToSave(QStringLiteral("Please enter a valid mobile number for this user"), "txtMobile");
    // The checks made on leaving these fields hold on OK too, so that a
    // field never left is not written unchecked.
    if (!isEmailAddress(f.email))
        return Refusal{QStringLiteral("Invalid entry"), QStringLiteral("Please enter a valid e-mail address"),
                       QStringLiteral("txtEmail")};
    if (!f.mobile.isEmpty() && !readsAsNumber(f.mobile))
        return Refusal{QStringLiteral("Invalid entry"), QStringLiteral("Please enter a valid mobile number"),
                       QStringLiteral("txtMobile")};
    // The POP3 server finds a user by the logon name alone.
    if (userType_ == 0 && f.pop3User && f.logonName.trimmed().isEmpty())
        return Refusal{QStringLiteral("Please enter a logon name"),
                       QStringLiteral("Without a Logon Name this POP3 user can never collect mail. Please enter one, "
                                      "or clear POP3 User on the Profile tab."),
                       QStringLiteral("txtLogonName")};
    if (f.password1 != f.password2)
        return Refusal{QStringLiteral("Passwords do not match"), QStringLiteral("Please re-enter the password"),
                       QString()};
    if (f.password1.size() > kMaxPasswordLength)
        return Refusal{QStringLiteral("Password too long"),
                       QStringLiteral("The password length cannot exceed %1 characters").arg(kMaxPasswordLength),
                       QString()};
    // A POP3 logon sends the password on one line: one with a line break
    // could never be given.
    if (f.password1.contains(QLatin1Char('\r')) || f.password1.contains(QLatin1Char('\n')))
        return Refusal{QStringLiteral("Invalid entry"),
                       QStringLiteral("The password cannot contain a line break"), QStringLiteral("txtPassword1")};
    // Kept as a digest of its Windows-1252 bytes, the password would lose
    // those characters (any other of them would then be taken too).
    if (const QString unstorable = modCryptoFunctions::UnstorablePassword(f.password1); !unstorable.isEmpty())
        return Refusal{QStringLiteral("Invalid entry"), unstorable, QStringLiteral("txtPassword1")};
    const Refusal blank{QStringLiteral("The password cannot be blank"), QStringLiteral("Please supply a valid password"),
                        QStringLiteral("txtPassword1")};
    // A stored user's password box always counts as edited.
    if (!isNew() && f.password1.isEmpty()) {
        // Emptying the boxes does not remove a stored user's password. The placeholder goes back
        // in, so that a second OK without typing counts as no change.
        f.password1 = kUnchangedPassword;
        f.password2 = kUnchangedPassword;
        return blank;
    }
    // Only a new user gets this far with an empty password, which is accepted as long as there is
    // no logon name to go with it.
    if (!f.logonName.isEmpty() && f.password1.isEmpty())
        return blank;
    // Done before the alias and duplicate checks, so that they compare the texts as they will be
    // written. The passwords are left out because they have their own limit above.
    for (QString* text : {&f.userName, &f.displayName, &f.alias, &f.description, &f.email, &f.mobile,
                          &f.department, &f.logonName})
        cut(*text);
    // The placeholder must not be digested, or saving an untouched form would replace the real
    // password with it. The digest takes in the UserID, so it belongs to this user alone.
    if (!f.password1.isEmpty() && f.password1 != kUnchangedPassword)
        passwordHash_ = modCryptoFunctions::UserPasswordHash(f.password1, userId_);
    if (Check refused = checkAlias(f.alias))
        return refused;
    if (!isOneWord(f.logonName))
        return Refusal{QStringLiteral("Please enter a different logon name"),
                       QStringLiteral("An logon name must be one word and cannot contain spaces"),
                       QStringLiteral("txtLogonName")};
    return checkDuplicates();
}

// One query fetches the rows that may clash, and the loop finds out which field does. The first
// clashing row decides, and within a row the order is name, alias, e-mail, mobile, logon name.
// Editing user U1 with the alias "ann", the row of U1 itself is passed over, while a row of U2
// with "ANN" is refused under U2's name.
Check UserEditorModel::checkDuplicates() const
{
    const UserFields& f = fields;
    DataHandler data;
    const RecordSetPtr rows =
        data.CheckDupUsers(f.userName, f.alias, f.email, f.mobile, f.logonName, QString::number(userType_));
    if (rows && rows->RecordCount() >= 1) {
        rows->MoveFirst();
        while (!rows->Bof() && !rows->Eof()) {
            const QString owner = rows->Field(QStringLiteral("UserName")).toString();
            const bool another = rows->Field(QStringLiteral("UserID")).toString() != userId_;
            // Asked for new users only, as a stored user's name cannot change and its field is
            // empty.
            if (isNew() && sameText(f.userName, rows->Field(QStringLiteral("UserName"))))
                return Refusal{QStringLiteral("Please enter a different username"),
                               QStringLiteral("A user already exists with this name"), QStringLiteral("txtUserName")};
            if (another && !f.alias.isEmpty() && sameText(f.alias, rows->Field(QStringLiteral("Alias"))))
                return Refusal{QStringLiteral("Please use a different alias"),
                               QStringLiteral("This alias is already assigned to user '%1'").arg(owner),
                               QStringLiteral("txtAlias")};
            if (another && sameText(f.email, rows->Field(QStringLiteral("Email"))))
                return Refusal{QStringLiteral("Please enter a different e-mail address"),
                               QStringLiteral("This e-mail address is already assigned to user '%1'").arg(owner),
                               QStringLiteral("txtEmail")};
            const QVariant mobile = rows->Field(QStringLiteral("Mobile"));
            // Compared character by character, so "+4712" and "4712" count as two numbers.
            if (another && !f.mobile.isEmpty() && !mobile.isNull() && f.mobile == mobile.toString())
                return Refusal{QStringLiteral("Duplicate mobile number found"),
                               QStringLiteral("This mobile number is already assigned to user '%1'").arg(owner),
                               QStringLiteral("txtMobile")};
            if (another && sameText(f.logonName, rows->Field(QStringLiteral("LogonName"))))
                return Refusal{QStringLiteral("Please enter a different logon name"),
                               QStringLiteral("This logon name is already assigned to user '%1'").arg(owner),
                               QStringLiteral("txtLogonName")};
            rows->MoveNext();
        }
    }
    // Takes the text before the first "@" in upper case, for example SALES for an address that
    // begins with "sales@". Any row found is a refusal, because the name part must not equal a
    // group's alias.
    const QString namePart = f.email.section(QLatin1Char('@'), 0, 0).toUpper();
    const RecordSetPtr groups = data.CheckDupUserAlias(namePart);
    if (groups && groups->RecordCount() >= 1) {
        groups->MoveFirst();
        return Refusal{QStringLiteral("Please use a different e-mail address"),
                       QStringLiteral("The name component of the e-mail address is already used by the group '%1' "
                                      "as an alias")
                           .arg(groups->Field(QStringLiteral("GroupName")).toString()),
                       QStringLiteral("txtEmail")};
    }
    return std::nullopt;
}

// The first argument is empty for a new user and the record number otherwise; the name is passed
// for a new user only. The POP3 flag goes out as off for any type but 0, whatever the field says.
bool UserEditorModel::save()
{
    const UserFields& f = fields;
    DataHandler data;
    const bool written = data.WriteUser(isNew() ? QString() : QString::number(recId_), userId_,
                                        isNew() ? f.userName : QString(), f.displayName, f.alias, f.description,
                                        f.email, f.mobile, f.department, f.logonName, passwordHash_,
                                        flag(userType_ == 0 && f.pop3User), flag(f.httpUser), flag(f.administrator),
                                        flag(f.acctDisabled), QString::number(userType_));
    // Dropped whether the write succeeded or not, so a second attempt has to go through validate()
    // again to get the digest back.
    passwordHash_.clear();
    return written;
}

// Empty when the user is stored, already has a display name or has no user name yet. Otherwise
// "Ann" gives "Ann" for type 0 and "Ann - Mobile" for the other types.
QString UserEditorModel::proposedDisplayName() const
{
    if (!isNew() || !fields.displayName.isEmpty() || fields.userName.isEmpty())
        return QString();
    return userType_ != 0 ? fields.userName + QStringLiteral(" - Mobile") : fields.userName;
}

QList<QStringList> UserEditorModel::groups() const
{
    DataHandler data;
    return manager::rowTexts(data.GetUserGroups(userId_),
                    {QStringLiteral("GroupName"), QStringLiteral("GroupID"), QStringLiteral("Description")});
}

bool UserEditorModel::removeGroup(const QString& groupId) const
{
    DataHandler data;
    return data.DeleteUsersGroups(userId_, groupId);
}

// Accepts digits with one optional sign in front: "+4712" passes, while "47 12" and an empty text
// do not.
bool UserEditorModel::readsAsNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    return number.match(text).hasMatch();
}

bool UserEditorModel::isEmailAddress(const QString& text)
{
    // Works on a copy, so the caller's text stays as typed whatever ValidateEmailAddress() does to
    // its argument.
    QString copy = text;
    return modUtils::ValidateEmailAddress(copy);
}

} // namespace tessel::directory
