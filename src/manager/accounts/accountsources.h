#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The sources of the accounts and which one is enabled: the registry value
// Accounts\AcctSource ("0" the local database when absent).
namespace tessel::manager::accounts {

struct AccountSourceRow {
    QString name;     // "Local Database", "LDAP Directory", ...
    QString status;   // "Enabled" or "Disabled"
    int objectId = 0; // the source's AcctSource number
    QString dialogId; // its settings dialog; empty for the local database
};

class AccountSources {
public:
    // The four rows, the enabled one marked; a stored value other than "0"
    // to "3" marks none.
    void load();
    const QList<AccountSourceRow>& rows() const { return rows_; }

    // Makes the row's source the enabled one and reloads. False when there
    // is no such row.
    bool enable(int row);

    // Why the row's source cannot serve as the address book yet (its server
    // or its data source name is empty), or empty when it can.
    QString missingSetting(int row) const;

    // What the query window needs of the list: each row's text and status.
    QList<QStringList> textsAndStatuses() const;

    // Properties of the local database only says where its accounts are kept.
    static QString localAccountsText()
    {
        return QStringLiteral("Please use 'Local Users and Groups' to setup local accounts");
    }

private:
    QList<AccountSourceRow> rows_;
};

} // namespace tessel::manager::accounts
