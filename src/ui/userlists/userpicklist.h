#pragma once

#include "common/addressbook/activeaddressbook.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>
#include <optional>

namespace tessel::ui {

// Which pick list: the mobile numbers of every user, or the e-mail
// addresses of the users who have one.
enum class UserListKind { Mobile, Email };

struct UserPickEntry {
    QString name;
    QString value; // the mobile number or the e-mail address, may be empty
};

// A user pick list without its window: the names it shows, the entries it
// reads from the address book, their order, and what the opener's value
// becomes when the operator closes it.
class UserPickList {
public:
    explicit UserPickList(UserListKind kind) : kind_(kind) {}

    UserListKind kind() const { return kind_; }
    QString formName() const;
    QString caption() const;
    QString tabCaption() const;
    QString listName() const;
    QString listTip() const;
    QStringList headings() const;

    // Reads the users once, in the ascending order of Name that the record
    // set's sort gives. Nothing is reported: a book that cannot be opened,
    // is empty or fails half-way leaves the entries read so far.
    void fill(const AddressBookOpener& open);
    const QList<UserPickEntry>& entries() const { return entries_; }

    // Reorders the entries by a column (0 the name, 1 the value), as a
    // click on its heading does; equal texts keep their order.
    void sortBy(int column, Qt::SortOrder order);

    // The opener's value after OK or a double click with that entry
    // selected: its value, which may be empty. With no entry selected
    // (-1), the value stays as it was.
    std::optional<QString> accept(int entry) const;
    // Cancel empties the opener's value; the close box leaves it alone.
    static std::optional<QString> cancel() { return QString(); }
    static std::optional<QString> closeBox() { return std::nullopt; }

    // The address an Email field contributes to the e-mail list: the field
    // unchanged when it is one line, else the first line that passes the
    // address check, normalised; empty when none passes.
    static QString listedAddress(const QString& emails);

private:
    UserListKind kind_;
    QList<UserPickEntry> entries_;
};

} // namespace tessel::ui
