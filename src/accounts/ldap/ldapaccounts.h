#pragma once

#include "common/addressbook/accountsource.h"

#include <QString>

namespace tessel::accounts {

// Where and how a directory source finds its people. The names of the
// attributes and the filters are settings of their own, so that another
// directory's schema can be served without a change here.
struct LdapSourceSettings {
    QString uri;        // ldap://host[:port] or ldaps://...
    QString bindName;   // empty: anonymous
    QString password;
    bool clearTextBind = false; // a server without StartTLS may get the password in clear
    QString emailBase;  // empty: every naming context of the server
    QString smsBase;
    QString emailFilter = QStringLiteral("(&(objectClass=person)(mail=*))");
    QString smsFilter = QStringLiteral("(&(objectClass=person)(mobile=*))");
    QString nameAttribute = QStringLiteral("cn");
    QString mailAttribute = QStringLiteral("mail");
    QString mobileAttribute = QStringLiteral("mobile");
    QString departmentAttribute = QStringLiteral("department");
    QString aliasAttribute = QStringLiteral("mailNickname");
};

// The address book's accounts from a directory server: e-mail users are the
// entries of the e-mail filter, SMS users those of the SMS filter. A server
// that cannot be reached or refuses the bind or a search is a ComError
// (source "Address Book") in the server's words.
class LdapAccounts : public AccountSource {
public:
    explicit LdapAccounts(LdapSourceSettings settings) : settings_(std::move(settings)) {}
    AccountRows ReadAccounts() override;

private:
    LdapSourceSettings settings_;
};

} // namespace tessel::accounts
