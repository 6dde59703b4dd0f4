#pragma once

#include "common/addressbook/addressbook.h"
#include "common/data/dbfixture.h"
#include "common/text/qstringprint.h"
#include "pallor/contract/ruleframe.h"

#include <QStringList>

#include <memory>

namespace tessel::test {

// The results of one ProccessData call and the exceptions it reported.
struct RuleRun {
    bool Remove = false;
    bool Exceptions = false;
    bool HaltProc = false;
    qint32 ErrorNum = 0;
    bool bAbort = false;
    QList<qint32> numbers;      // without the placeholder
    QList<qint16> types;
    QStringList descriptions;
};

// A test database with a small directory, the installation's mail domain
// "gw.example", and helpers to set the rules' settings, run a rule over an
// item and read what it wrote.
class RuleTest : public DatabaseTest {
protected:
    static const QString kDomain;
    static const QString kUnattended;

    std::unique_ptr<DataHandler> data;
    std::shared_ptr<AddressBook> book;

    void SetUp() override;
    void TearDown() override;

    void AddSMSUser(const QString& name, const QString& mobile, const QString& email = QString(),
                    const QString& alias = QString());
    void AddMailUser(const QString& name, const QString& email, const QString& alias = QString(),
                     bool disabled = false);
    // A value under Software\Quillon\TesselServer + key.
    void SetValue(const QString& key, const QString& name, const QString& value);
    void SetInbound(const QString& name, const QString& value);
    void SetOutbound(const QString& name, const QString& value);

    RuleRun Run(RuleFrame& rule, RuleMessage& item);
    // Init with the test's address book.
    void Ready(RuleFrame& rule);

    // Queue and log rows, each as a "Field=value" map of text.
    QList<QVariantMap> Rows(const QString& sql);
    QList<QVariantMap> GatewayItems(const QString& direction = QStringLiteral("O"));
    QList<QVariantMap> SmsItems(const QString& direction = QStringLiteral("O"));
    QList<QVariantMap> LogEntries(const QString& direction);
};

} // namespace tessel::test
