/*
 * Holds the address book as plain lists that a test fills directly; deletions take rows out of the
 * same lists, so a later read shows the change.
 */
#pragma once

#include "manager/directorystore.h"
#include "platform/com/comerror.h"

namespace tessel::test {

// The address book in memory; `failing` makes the readers throw as a lost database does.
class FakeDirectory : public manager::DirectoryStore {
public:
    QList<QStringList> users(int userType) override
    {
        if (failing)
            throw ComError(error::GenericFailure, QStringLiteral("Data Handler"), QStringLiteral("database gone"));
        // Any type other than 0 gets the SMS list.
        return userType == 0 ? gatewayUsers : smsUsers;
    }
    QList<QStringList> groups() override { return groupRows; }
    void deleteUser(const QString& recId) override
    {
        deleted.append(recId);
        // The ID does not tell the user type, so both lists are searched. Column 1 holds the ID,
        // so each row needs at least two entries.
        for (auto* rows : {&gatewayUsers, &smsUsers})
            rows->removeIf([&](const QStringList& row) { return row[1] == recId; });
    }
    void deleteGroup(const QString& recId) override
    {
        deleted.append(recId);
        groupRows.removeIf([&](const QStringList& row) { return row[1] == recId; });
    }
    QList<QStringList> gatewayUsers;
    QList<QStringList> smsUsers;
    QList<QStringList> groupRows;
    // Receives user and group IDs alike, in call order, even when no row matched.
    QStringList deleted;
    bool failing = false;
};

} // namespace tessel::test
