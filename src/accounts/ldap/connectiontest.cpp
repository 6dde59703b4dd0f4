/*
 * Tries out directory settings by doing a small piece of the real work: connect, bind under the
 * stored clear-text policy, then search for at most one entry at a time. The connection reports
 * trouble by throwing LdapError, which each test turns into its returned text; reaching the end
 * gives an empty optional.
 */
#include "accounts/ldap/connectiontest.h"

#include "accounts/ldap/ldapconnection.h"

namespace tessel::accounts {

namespace {

LdapConnection::ClearText clearTextPolicy()
{
    return clearTextBindAllowed() ? LdapConnection::ClearText::Allow : LdapConnection::ClearText::Refuse;
}

} // namespace

std::optional<QString> testDirectoryBind(const QString& server, const QString& base, const QString& name,
                                         const QString& password)
{
    try {
        LdapConnection directory(ldapUriOf(server));
        directory.Bind(name, password, clearTextPolicy());
        // The attribute name 1.1 is LDAP's way of asking for no attributes, so only the presence
        // of the entry is tested.
        directory.SearchOne(base, LdapConnection::Scope::Base, QStringLiteral("(objectClass=*)"),
                            {QStringLiteral("1.1")});
        return std::nullopt;
    } catch (const LdapError& failure) {
        return failure.text();
    }
}

std::optional<QString> testDirectoryQuery(const QString& server, const QString& name, const QString& password)
{
    try {
        LdapConnection directory(ldapUriOf(server));
        directory.Bind(name, password, clearTextPolicy());
        const QStringList contexts = directory.NamingContexts();
        if (contexts.isEmpty())
            return QStringLiteral("The server names no directory to search.");
        // One context that fails ends the test with its error. A context without people still
        // passes, as the returned entries are not looked at.
        for (const QString& context : contexts)
            directory.SearchOne(context, LdapConnection::Scope::Subtree, QStringLiteral("(objectClass=Person)"),
                                {QStringLiteral("cn"), QStringLiteral("mail"), QStringLiteral("mobile"),
                                 QStringLiteral("department")});
        return std::nullopt;
    } catch (const LdapError& failure) {
        return failure.text();
    }
}

} // namespace tessel::accounts
