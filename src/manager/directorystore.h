#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The address book as the user and group lists see it. Readers throw the
// database's ComError; deletes report nothing (their failures show as rows
// still listed).
namespace tessel::manager {

class DirectoryStore {
public:
    virtual ~DirectoryStore() = default;
    // Rows of UserName, RecID, DisplayName, Email and, for SMS users (type 1), Mobile.
    virtual QList<QStringList> users(int userType) = 0;
    // Rows of GroupName, RecID, Alias, Description.
    virtual QList<QStringList> groups() = 0;
    // Removes the record with its memberships in one transaction: a failure
    // leaves both.
    virtual void deleteUser(const QString& recId) = 0;
    virtual void deleteGroup(const QString& recId) = 0;
};

// Over the installation's database.
class DataHandlerDirectory : public DirectoryStore {
public:
    QList<QStringList> users(int userType) override;
    QList<QStringList> groups() override;
    void deleteUser(const QString& recId) override;
    void deleteGroup(const QString& recId) override;
};

} // namespace tessel::manager
