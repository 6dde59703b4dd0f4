#pragma once

#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "pallor/1/rulecontext.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

namespace tessel::test {

// One exception as a rule body added it.
struct AddedException {
    qint32 number = 0;
    QString description;
    qint32 type = 0;
    QString source;
};

// A user of the test address book.
struct BookUser {
    QString name;
    QString department;
    QString email;
};

// The rule class around a body, for tests: a real DataHandler on the test
// database whose EventLog events become exceptions numbered 30, and an
// address book held in memory.
class TestRuleContext : public pallor::RuleContext {
public:
    TestRuleContext();

    DataHandler& Data() override { return *data; }
    void AddException(qint32 number, const QString& description, qint32 type, const QString& source) override;
    qint32 LoadSMSUsers() override;
    bool LookupSMSUser(QString& emailAddress, QString& mobileNumber, QString& userName, QString& department) override;
    bool LookupEmailUser(const QString& emailAddress, QString& userName, QString& department) override;

    // Exceptions of that number.
    qsizetype count(qint32 number) const;

    std::unique_ptr<DataHandler> data;
    QList<AddedException> exceptions;
    QHash<QString, BookUser> smsUsers;    // by mobile number
    QHash<QString, BookUser> emailUsers;  // by address, lower case
};

// A queue item's fields.
class TestFields : public pallor::MessageFields {
public:
    TestFields() = default;
    TestFields(std::initializer_list<std::pair<QString, QString>> values);
    QString Text(const QString& name) const override { return values.value(name); }
    void SetText(const QString& name, const QString& value) override { values[name] = value; }
    QHash<QString, QString> values;
};

// A database for the rule bodies: transaction text stored in the clear so
// tests can read it, configuration helpers and queue counts.
class RuleDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override;

    void setting(const QString& category, const QString& name, const QString& value);
    void entry(const QString& category, const QString& name, const QString& value);
    // An inbound SMS item, its SMSQID returned.
    QString inboundSMS(const QString& from, const QString& body, const QString& toAddress = QString(),
                       const QString& messageID = QStringLiteral("MSG1"));
    // A network with one prefix; its PrefixID.
    QString networkPrefix(const QString& networkName, const QString& prefix);
    // The values of one column of the rows the SQL text selects.
    QStringList strings(const QString& sql);
};

} // namespace tessel::test
