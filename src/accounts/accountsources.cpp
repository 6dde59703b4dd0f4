/*
 * Turns the registry's account settings into the address book's account source. One stored number
 * picks the source, a reader for that source fills its settings struct, and the factory hands the
 * struct to the matching source class; the local tables take a data handler instead. Address books
 * are then built over the result with caching switched on. The registry is read at each build, so
 * a source that already exists keeps the settings it was given.
 */
#include "accounts/accountsources.h"

#include "accounts/ldap/ldapconnection.h"

#include "common/addressbook/localaccounts.h"
#include "common/data/datahandler.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/settings/reglib.h"

namespace tessel::accounts {

namespace {

const QString kAccountsKey = QStringLiteral("Software\\Quillon\\TesselServer\\Accounts");

QString read(const QString& name, const QString& fallback = QString())
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, kAccountsKey, name, RegValueType::String, fallback, value);
    return value.toString();
}

// An empty stored value gives an empty password without calling the decryption, so a source with
// no password set still loads.
QString readPassword(const QString& name)
{
    const QString stored = read(name);
    return stored.isEmpty() ? QString() : modCryptoFunctions::DecryptString(stored, cryptosettings::StorageKey());
}

// Attribute names and filters: values named PREFIX + the setting, with the
// defaults of LdapSourceSettings (the alias attribute's is the caller's).
void readSchema(LdapSourceSettings& settings, const QString& prefix)
{
    const auto take = [&](QString& field, const char* name) {
        // The field is both fallback and target, so the default it holds on entry stays when no
        // value is stored. With the prefix E2K, "MailAttribute" is looked up as E2KMailAttribute.
        field = read(prefix + QString::fromLatin1(name), field).trimmed();
    };
    take(settings.nameAttribute, "NameAttribute");
    take(settings.mailAttribute, "MailAttribute");
    take(settings.mobileAttribute, "MobileAttribute");
    take(settings.departmentAttribute, "DepartmentAttribute");
    take(settings.aliasAttribute, "AliasAttribute");
    take(settings.emailFilter, "EmailUserFilter");
    take(settings.smsFilter, "SMSUserFilter");
}

// Puts the container in front of the directory path, since a distinguished name starts with the
// innermost entry: CN=Users and DC=corp,DC=local give CN=Users,DC=corp,DC=local. A type other than
// "1" or a blank container leaves the path alone; without a path the container stands by itself.
QString containerBase(const QString& typeValue, const QString& containerValue, const QString& containerDefault,
                      const QString& path)
{
    if (read(typeValue, QStringLiteral("0")).trimmed() != QStringLiteral("1"))
        return path;
    const QString container = read(containerValue, containerDefault).trimmed();
    if (container.isEmpty())
        return path;
    return path.isEmpty() ? container : container + QLatin1Char(',') + path;
}

} // namespace

int readAcctSource()
{
    const QString value = read(QStringLiteral("AcctSource"), QStringLiteral("0")).trimmed();
    // Compares text, not numbers: "2" matches, "02" does not. The loop needs consecutive
    // enumerators, and a source added after NotesDomino needs a new upper bound here.
    for (int source = LocalDatabase; source <= NotesDomino; ++source)
        if (value == QString::number(source))
            return source;
    return LocalDatabase;
}

LdapSourceSettings readExchange2000Settings()
{
    LdapSourceSettings settings;
    settings.uri = ldapUriOf(read(QStringLiteral("E2KServer")));
    const QString path = read(QStringLiteral("E2KADsPath")).trimmed();
    // Either base may come out empty, which LdapAccounts takes as every naming context of the
    // server.
    settings.emailBase = containerBase(QStringLiteral("E2KExUsersContType"), QStringLiteral("E2KContExUsers"),
                                       QStringLiteral("CN=Users"), path);
    settings.smsBase = containerBase(QStringLiteral("E2KSMSUsersContType"), QStringLiteral("E2KContSMSUsers"),
                                     QStringLiteral("OU=SMSUsers"), path);
    settings.bindName = read(QStringLiteral("E2KAuthUserName"));
    settings.password = readPassword(QStringLiteral("E2KAuthPswd"));
    settings.clearTextBind = clearTextBindAllowed();
    readSchema(settings, QStringLiteral("E2K"));
    return settings;
}

LdapSourceSettings readExchange55Settings()
{
    LdapSourceSettings settings;
    settings.uri = ldapUriOf(read(QStringLiteral("E55Server")));
    // Without "1" the bind name stays empty, which makes the bind anonymous.
    if (read(QStringLiteral("E55AuthOpt"), QStringLiteral("0")).trimmed() == QStringLiteral("1")) {
        settings.bindName = read(QStringLiteral("E55AuthUserName"));
        settings.password = readPassword(QStringLiteral("E55AuthPswd"));
        settings.clearTextBind = clearTextBindAllowed();
    }
    // This directory names a person's alias in uid.
    settings.aliasAttribute = QStringLiteral("uid");
    // Must follow the uid assignment, because readSchema falls back to whatever the field holds
    // when it is called.
    readSchema(settings, QStringLiteral("E55"));
    return settings;
}

OdbcSourceSettings readNotesSettings()
{
    OdbcSourceSettings settings;
    settings.emailDataSource = read(QStringLiteral("LNEmailODBC"), settings.emailDataSource);
    settings.emailView = read(QStringLiteral("LNEmailView"), settings.emailView);
    settings.smsDataSource = read(QStringLiteral("LNSMSODBC"), settings.smsDataSource);
    settings.smsView = read(QStringLiteral("LNSMSView"), settings.smsView);
    return settings;
}

std::unique_ptr<AccountSource> makeAccountSource(int source, DataHandler& data)
{
    switch (source) {
    case Exchange55:
        return std::make_unique<LdapAccounts>(readExchange55Settings());
    case Exchange2000:
        return std::make_unique<LdapAccounts>(readExchange2000Settings());
    case NotesDomino:
        return std::make_unique<OdbcAccounts>(readNotesSettings());
    // Takes LocalDatabase and also numbers outside the enum, so the caller gets a source for
    // whatever SOURCE holds.
    default:
        return std::make_unique<LocalAccounts>(data);
    }
}

std::unique_ptr<AddressBook> makeAddressBook(DataHandler& data)
{
    auto book = std::make_unique<AddressBook>(makeAccountSource(readAcctSource(), data));
    book->SetCaching(true);
    return book;
}

namespace {

// Constructed before the book, which reads through it.
struct DataHandlerHolder {
    DataHandler data;
};

// The order of the bases matters: the holder comes first, so its handler exists when the
// AddressBook constructor receives a source built on it, and is destroyed only after the book.
class OwningAddressBook : private DataHandlerHolder, public AddressBook {
public:
    explicit OwningAddressBook(int source) : AddressBook(makeAccountSource(source, data)) { SetCaching(true); }
};

} // namespace

std::unique_ptr<Contacto> openActiveAddressBook()
{
    return std::make_unique<OwningAddressBook>(readAcctSource());
}

} // namespace tessel::accounts
