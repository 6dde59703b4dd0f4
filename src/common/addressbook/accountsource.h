#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessel {

// One account as a source delivers it, before the address book applies its
// matching rules (number filter, case, aliases).
struct AccountRow {
    QString name;
    QString emails; // several addresses separated by LF
    QString mobile;
    QString alias;
    QString department;
};

// A broadcast group: its alias and the mobile numbers of its members.
struct BroadcastGroupRow {
    QString alias;
    QString name;
    QStringList mobiles;
};

struct AccountRows {
    QList<AccountRow> smsUsers;
    QList<AccountRow> emailUsers;
    QList<BroadcastGroupRow> groups;
};

// Where the address book's accounts come from: the local tables or an
// organisation's directory. ReadAccounts throws ComError when the source
// cannot answer; it never answers with an empty list instead.
class AccountSource {
public:
    virtual ~AccountSource() = default;
    virtual AccountRows ReadAccounts() = 0;
    // A text that differs whenever what ReadAccounts gives may have, taken
    // before a reading; nothing when the source cannot tell, and the
    // accounts are then read anew every time. Throws ComError as
    // ReadAccounts does.
    virtual std::optional<QString> ChangeStamp() { return std::nullopt; }
};

} // namespace tessel
