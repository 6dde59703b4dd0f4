#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

typedef struct ldap LDAP;

namespace tessel::accounts {

// A failure of the directory, in the words of the library and the server.
class LdapError : public std::runtime_error {
public:
    LdapError(int code, const QString& text) : std::runtime_error(text.toStdString()), code_(code), text_(text) {}
    int code() const { return code_; }
    const QString& text() const { return text_; }

private:
    int code_;
    QString text_;
};

struct LdapEntry {
    QString dn;
    QHash<QString, QStringList> values; // by attribute name in lower case
    QString first(const QString& attribute) const { return values.value(attribute.toLower()).value(0); }
};

// One connection to a directory server over OpenLDAP's client library:
// LDAP version 3, no referrals chased, and a time-out on connecting and on
// every operation, so that a server that does not answer fails in seconds.
// Every failure throws LdapError.
class LdapConnection {
public:
    static constexpr int kTimeoutSeconds = 10;

    // URI: ldap://host[:port] or ldaps://host[:port]. Nothing is sent yet.
    explicit LdapConnection(const QString& uri, int timeoutSeconds = kTimeoutSeconds);
    ~LdapConnection();
    LdapConnection(const LdapConnection&) = delete;
    LdapConnection& operator=(const LdapConnection&) = delete;

    // Simple bind; an empty name binds anonymously. A bind with a name goes
    // over an encrypted connection: ldaps://, or StartTLS on ldap://. Where
    // the server offers no StartTLS, the password goes in clear only when
    // CLEARTEXT allows it; otherwise the bind is refused before it is sent.
    enum class ClearText { Refuse, Allow };
    void Bind(const QString& name, const QString& password, ClearText clearText = ClearText::Refuse);

    enum class Scope { Base, OneLevel, Subtree };
    // Every entry under BASE that matches FILTER, read page by page so that
    // a server's limit per answer does not cut the list.
    QList<LdapEntry> Search(const QString& base, Scope scope, const QString& filter, const QStringList& attributes);
    // At most one entry, for a test: a server's size limit is not an error.
    QList<LdapEntry> SearchOne(const QString& base, Scope scope, const QString& filter,
                               const QStringList& attributes);
    // The server's naming contexts (its root entry's namingContexts).
    QStringList NamingContexts();

    // The server's own text for a result code, with its diagnostic message.
    QString Describe(int code) const;

private:
    [[noreturn]] void Fail(int code) const;
    QList<LdapEntry> ReadEntries(void* result) const;
    void Open();
    void Close();

    QString uri_;
    LDAP* ld_ = nullptr;
    int timeout_;
};

// The setting Accounts\AllowClearTextBind: "1" lets a directory source send
// its password in clear to a server that offers no StartTLS.
bool clearTextBindAllowed();

// A directory address from the server box: a text that is already an
// ldap:// or ldaps:// address as it stands, else ldap://SERVER.
QString ldapUriOf(const QString& server);

} // namespace tessel::accounts
