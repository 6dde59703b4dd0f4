/*
 * Reads the address book's people from a directory in one go: connect, bind, then one search for
 * e-mail users and one for SMS users over the same connection. Each entry found becomes an account
 * row through the configured attribute names. An LdapError from any of these steps discards what
 * was read and leaves as a ComError.
 */
#include "accounts/ldap/ldapaccounts.h"

#include "accounts/ldap/ldapconnection.h"
#include "platform/com/comerror.h"

namespace tessel::accounts {

namespace {

// Only the mail attribute keeps all its values, joined by line feeds; the others take their first
// value, or stay empty when the entry has none. Keys in the entry are lower case, hence toLower on
// the configured name.
AccountRow accountOf(const LdapEntry& entry, const LdapSourceSettings& settings)
{
    AccountRow row;
    row.name = entry.first(settings.nameAttribute);
    row.emails = entry.values.value(settings.mailAttribute.toLower()).join(QLatin1Char('\n'));
    row.mobile = entry.first(settings.mobileAttribute);
    row.alias = entry.first(settings.aliasAttribute);
    row.department = entry.first(settings.departmentAttribute);
    return row;
}

QList<AccountRow> readUsers(LdapConnection& directory, const QStringList& bases, const QString& filter,
                            const LdapSourceSettings& settings)
{
    const QStringList attributes{settings.nameAttribute, settings.mailAttribute, settings.mobileAttribute,
                                 settings.aliasAttribute, settings.departmentAttribute};
    QList<AccountRow> rows;
    for (const QString& base : bases)
        for (const LdapEntry& entry : directory.Search(base, LdapConnection::Scope::Subtree, filter, attributes))
            rows.append(accountOf(entry, settings));
    return rows;
}

} // namespace

AccountRows LdapAccounts::ReadAccounts()
{
    try {
        LdapConnection directory(settings_.uri);
        directory.Bind(settings_.bindName, settings_.password,
                       settings_.clearTextBind ? LdapConnection::ClearText::Allow : LdapConnection::ClearText::Refuse);
        QStringList contexts;
        const auto basesOf = [&](const QString& base) {
            if (!base.isEmpty())
                return QStringList{base};
            // Asked for only when a base is empty, and kept for the second search, so two empty
            // bases cost one request. A configured base skips the request altogether.
            if (contexts.isEmpty())
                contexts = directory.NamingContexts();
            if (contexts.isEmpty())
                throw LdapError(0x20 /* no such object */, QStringLiteral("The server names no directory to search."));
            return contexts;
        };
        AccountRows rows;
        rows.emailUsers = readUsers(directory, basesOf(settings_.emailBase), settings_.emailFilter, settings_);
        rows.smsUsers = readUsers(directory, basesOf(settings_.smsBase), settings_.smsFilter, settings_);
        return rows;
    } catch (const LdapError& failure) {
        throw ComError(error::GenericFailure, QStringLiteral("Address Book"),
                       QStringLiteral("The directory at %1 could not be read: %2").arg(settings_.uri, failure.text()));
    }
}

} // namespace tessel::accounts
