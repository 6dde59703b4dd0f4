#pragma once

#include "common/addressbook/activeaddressbook.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the address-book query window shows, without the window: the users
// the active account source delivers, gateway and SMS users apart, with
// the counts the source gives.
namespace tessel::manager::accounts {

struct QueriedUser {
    QString name;
    QString email;
    QString mobile; // SMS users only
};

class AddressBookQuery {
public:
    // "Query <the enabled source> Address Books" from the account-source
    // list's rows (text, status); the last enabled row wins; with none,
    // "Query Address Books".
    static QString captionFor(const QList<QStringList>& sourceRows);

    // Asks the book for both counts and both lists. A failure stops the
    // steps after it; what was filled before stays, and the failure's
    // description comes back.
    std::optional<QString> run(const AddressBookOpener& open);

    const QString& gatewayCountText() const { return gatewayCount_; }
    const QString& smsCountText() const { return smsCount_; }
    const QList<QueriedUser>& gatewayUsers() const { return gatewayUsers_; }
    const QList<QueriedUser>& smsUsers() const { return smsUsers_; }

    // The addresses of a gateway user's Email field as the list shows them:
    // one line unchanged; several lines, those that pass the address
    // check, normalised and joined by ", ".
    static QString shownAddresses(const QString& emails);

private:
    QString gatewayCount_ = QStringLiteral("User Count: ?");
    QString smsCount_ = QStringLiteral("User Count: ?");
    QList<QueriedUser> gatewayUsers_;
    QList<QueriedUser> smsUsers_;
};

} // namespace tessel::manager::accounts
