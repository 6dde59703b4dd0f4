#pragma once

#include "common/addressbook/contacto.h"

#include <QList>
#include <QVariant>
#include <memory>

namespace tessel::test {

// An address book whose users are given rows of Name, Mobile and Email
// (an invalid QVariant is Null), in the order given.
class FakeAddressBook : public Contacto {
public:
    explicit FakeAddressBook(QList<QVariantList> users, int count = -1)
        : users_(std::move(users)), count_(count < 0 ? int(users_.size()) : count)
    {
    }

    qint32 SMSUserCount() override { return count_; }
    qint32 LoadSMSUsers() override { return count_; }
    bool LookupSMSUser(QString&, QString&, QString&, QString&) override { return false; }
    bool LookupEmailUser(const QString&, QString&, QString&) override { return false; }
    qint32 UserCount() override { return count_; }
    RecordSetPtr UserList() override
    {
        return std::make_shared<RecordSet>(
            QStringList{QStringLiteral("Name"), QStringLiteral("Mobile"), QStringLiteral("Email")}, users_);
    }

    // An opener handing out a fresh copy each time.
    static std::function<std::unique_ptr<Contacto>()> opener(QList<QVariantList> users, int count = -1)
    {
        return [users, count] { return std::make_unique<FakeAddressBook>(users, count); };
    }

private:
    QList<QVariantList> users_;
    int count_;
};

} // namespace tessel::test
