/*
 * Moves the settings of three account sources between the Accounts settings key and plain structs,
 * checks them, and tries a connection with them. A form is loaded, edited, validated and then
 * saved; save itself checks nothing and writes what the fields hold. The two directory forms share
 * PasswordBoxes, which keeps the mask on screen apart from the clear password, so that a test can
 * use the clear one and save encrypts only a newly typed one. validate returns the first refusal,
 * or nullopt when the entries pass.
 */
#include "manager/accountsources/sourceforms.h"

#include "accounts/ldap/connectiontest.h"
#include "accounts/odbc/odbcaccounts.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "platform/com/comerror.h"

namespace tessel::accountsources {

namespace {

const QString kAccounts = QStringLiteral("Accounts");

// Turns a failure to get the key into an empty string. Both callers test for that before they
// decrypt or encrypt.
QString storageKey()
{
    try {
        return cryptosettings::StorageKey();
    } catch (const ComError&) {
        return QString();
    }
}

Refusal invalid(const QString& text, const QString& field)
{
    return {QStringLiteral("Invalid entry"), text, field};
}

// Untouched boxes pass the comparison because both hold the mask. Typing abc in the password box
// alone leaves the mask in confirm, so the two differ and the entry is refused.
std::optional<Refusal> passwordsDiffer(const PasswordBoxes& boxes)
{
    if (boxes.password != boxes.confirm)
        return Refusal{QStringLiteral("Passwords do not match"), QStringLiteral("Please re-enter the password"),
                       QString()};
    // Stored encrypted, the password would lose those characters: refused, never altered.
    if (boxes.changed)
        if (const QString unstorable = modCryptoFunctions::UnstorablePassword(boxes.password); !unstorable.isEmpty())
            return invalid(unstorable, QStringLiteral("txtPassword"));
    return std::nullopt;
}

} // namespace

// Stands for a stored password without showing its text or length. Text equal to it counts as
// nothing typed, which is why edited and cipherToSave compare with it.
const QString PasswordBoxes::kMask = QStringLiteral("***************");

// Clearing changed here is what makes a later save leave the stored cipher alone until something
// is typed.
void PasswordBoxes::load(const QString& stored)
{
    password = kMask;
    confirm = kMask;
    changed = false;
    const QString key = storageKey();
    // The three tests joined by || form the whole condition. An empty value, the mask itself or a
    // missing key gives an empty clear password; otherwise the value is decrypted.
    hidden = stored.isEmpty() || stored == kMask || key.isEmpty() ? QString()
                                                                   : modCryptoFunctions::DecryptString(stored, key);
}

// After load, typing abc gives password abc, hidden abc and changed true, so a test run before
// saving already uses abc.
void PasswordBoxes::edited(const QString& text)
{
    password = text;
    // Emptying the box or putting the mask back does not count as typing, but does not take back
    // an earlier true either.
    if (!text.isEmpty() && text != kMask)
        changed = true;
    // The mask must not replace the clear password, or a test would send the mask. Any other text,
    // an empty one included, does replace it.
    if (text != kMask)
        hidden = text;
}

// With nullopt the save methods skip the password value, so the cipher already stored stays.
// Without a key nothing is returned, so the password is never written in clear.
std::optional<QString> PasswordBoxes::cipherToSave() const
{
    if (!changed || password == kMask)
        return std::nullopt;
    const QString key = storageKey();
    if (key.isEmpty())
        return std::nullopt;
    return modCryptoFunctions::EncryptString(password, key);
}

// Each text setting passes the field's present value as its fallback, so on a new form the member
// initialisers are the defaults, such as CN=Users for exUsersContainer. The container types fall
// back on 0, the whole organisation.
void Exchange2000Form::load()
{
    const installsettings::SettingsKey key(kAccounts);
    server = key.read(QStringLiteral("E2KServer"), server);
    adsPath = key.read(QStringLiteral("E2KADsPath"), adsPath);
    exUsersContType = installsettings::choiceOf(key.read(QStringLiteral("E2KExUsersContType"), QStringLiteral("0")), 2);
    exUsersContainer = key.read(QStringLiteral("E2KContExUsers"), exUsersContainer);
    smsUsersContType = installsettings::choiceOf(key.read(QStringLiteral("E2KSMSUsersContType"), QStringLiteral("0")), 2);
    smsUsersContainer = key.read(QStringLiteral("E2KContSMSUsers"), smsUsersContainer);
    userName = key.read(QStringLiteral("E2KAuthUserName"), userName);
    passwords.load(key.read(QStringLiteral("E2KAuthPswd"), QString()));
}

// The container names are written even when their type is 0, so a name survives a switch to the
// whole organisation and back.
void Exchange2000Form::save() const
{
    const installsettings::SettingsKey key(kAccounts);
    key.write(QStringLiteral("E2KServer"), server);
    key.write(QStringLiteral("E2KADsPath"), adsPath);
    key.write(QStringLiteral("E2KExUsersContType"), QString::number(exUsersContType));
    key.write(QStringLiteral("E2KContExUsers"), exUsersContainer);
    key.write(QStringLiteral("E2KSMSUsersContType"), QString::number(smsUsersContType));
    key.write(QStringLiteral("E2KContSMSUsers"), smsUsersContainer);
    key.write(QStringLiteral("E2KAuthUserName"), userName);
    if (const auto cipher = passwords.cipherToSave())
        key.write(QStringLiteral("E2KAuthPswd"), *cipher);
}

// The order of the tests decides which problem is reported first. A container name is needed only
// for type 1: type 0 with an empty container passes.
Check Exchange2000Form::validate() const
{
    if (server.isEmpty())
        return invalid(QStringLiteral("Please enter a valid Host name or IP address"), QStringLiteral("txtADServer"));
    if (adsPath.isEmpty())
        return invalid(QStringLiteral("Please enter a valid ADs path"), QStringLiteral("txtADsPath"));
    if (exUsersContType == 1 && exUsersContainer.isEmpty())
        return invalid(QStringLiteral("Please enter a valid container name"), QStringLiteral("txtContExUsers"));
    if (smsUsersContType == 1 && smsUsersContainer.isEmpty())
        return invalid(QStringLiteral("Please enter a valid container name"), QStringLiteral("txtContSMSUsers"));
    if (userName.isEmpty())
        return invalid(QStringLiteral("Please enter a valid user name"), QStringLiteral("txtUserName"));
    return passwordsDiffer(passwords);
}

// Takes the password from hidden, because passwords.password holds the mask until something is
// typed.
std::optional<QString> Exchange2000Form::test() const
{
    return accounts::testDirectoryBind(server, adsPath, userName, passwords.hidden);
}

void Exchange55Form::load()
{
    const installsettings::SettingsKey key(kAccounts);
    server = key.read(QStringLiteral("E55Server"), server);
    userName = key.read(QStringLiteral("E55AuthUserName"), userName);
    passwords.load(key.read(QStringLiteral("E55AuthPswd"), QString()));
    // Only the exact texts 0 and 1 set the choice. A missing value or any other text leaves
    // authenticated as it was, false on a new form.
    const QString option = key.read(QStringLiteral("E55AuthOpt"), QString());
    if (option == QStringLiteral("0") || option == QStringLiteral("1"))
        authenticated = option == QStringLiteral("1");
}

// The user name and a new password are written whatever authenticated says, so turning
// authentication off does not lose them.
void Exchange55Form::save() const
{
    const installsettings::SettingsKey key(kAccounts);
    key.write(QStringLiteral("E55Server"), server);
    key.write(QStringLiteral("E55AuthUserName"), userName);
    if (const auto cipher = passwords.cipherToSave())
        key.write(QStringLiteral("E55AuthPswd"), *cipher);
    key.write(QStringLiteral("E55AuthOpt"), installsettings::flagText(authenticated));
}

// The user name is needed only with authentication, but the password boxes have to match in both
// cases.
Check Exchange55Form::validate() const
{
    if (server.isEmpty())
        return invalid(QStringLiteral("Please enter a valid Host name or IP address"), QStringLiteral("txtServerName"));
    if (authenticated && userName.isEmpty())
        return invalid(QStringLiteral("Please enter a valid user name"), QStringLiteral("txtUserName"));
    return passwordsDiffer(passwords);
}

std::optional<QString> Exchange55Form::test() const
{
    // Without authentication the name and password are left out, even when the form holds them.
    if (!authenticated)
        return accounts::testDirectoryQuery(server, QString(), QString());
    return accounts::testDirectoryQuery(server, userName, passwords.hidden);
}

void NotesForm::load()
{
    const installsettings::SettingsKey key(kAccounts);
    // A missing value counts as R5. Text other than R4 and R5 leaves releaseR4 alone, so a new
    // form stays on R5.
    const QString release = key.read(QStringLiteral("LNDominoVersion"), QStringLiteral("R5"));
    if (release == QStringLiteral("R4") || release == QStringLiteral("R5"))
        releaseR4 = release == QStringLiteral("R4");
    emailDataSource = key.read(QStringLiteral("LNEmailODBC"), emailDataSource);
    emailView = key.read(QStringLiteral("LNEmailView"), emailView);
    smsDataSource = key.read(QStringLiteral("LNSMSODBC"), smsDataSource);
    smsView = key.read(QStringLiteral("LNSMSView"), smsView);
    locationFilter = key.read(QStringLiteral("LocationFilter"), locationFilter);
}

void NotesForm::save()
{
    // The copy comes before the writes, so both pairs are stored alike. It changes the form too,
    // which is why this save is not const, and a test run afterwards uses the copied values.
    smsDataSource = emailDataSource;
    smsView = emailView;
    const installsettings::SettingsKey key(kAccounts);
    key.write(QStringLiteral("LNDominoVersion"), releaseR4 ? QStringLiteral("R4") : QStringLiteral("R5"));
    key.write(QStringLiteral("LNEmailODBC"), emailDataSource);
    key.write(QStringLiteral("LNEmailView"), emailView);
    key.write(QStringLiteral("LNSMSODBC"), smsDataSource);
    key.write(QStringLiteral("LNSMSView"), smsView);
    key.write(QStringLiteral("LocationFilter"), locationFilter);
}

Check NotesForm::validate() const
{
    if (emailDataSource.isEmpty())
        return invalid(QStringLiteral("Please enter a valid ODBC data source name"), QStringLiteral("txtLNEmailODBC"));
    if (emailView.isEmpty())
        return invalid(QStringLiteral("Please enter a valid Public address book view"), QStringLiteral("txtLNEmailView"));
    // The SMS boxes are hidden: their refusals move no focus.
    if (smsDataSource.isEmpty())
        return invalid(QStringLiteral("Please enter a valid ODBC data source name"), QString());
    if (smsView.isEmpty())
        return invalid(QStringLiteral("Please enter a valid SMS address book view"), QString());
    return std::nullopt;
}

std::optional<QString> NotesForm::test() const
{
    // Two pairs, e-mail then SMS, each a data source followed by its view. All four are plain
    // text, so a swapped pair would still compile.
    return accounts::testDataSources({emailDataSource, emailView, smsDataSource, smsView});
}

} // namespace tessel::accountsources
