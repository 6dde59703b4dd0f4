#pragma once

#include "arbiter/rulehost.h"
#include "pallor/1/rulefixture.h"

#include <QStringList>

namespace tessel::test {

// The rules host over the test database with the built plug-ins: users in
// the directory, rules switched on, one pass at a time, its log kept.
class HostTest : public RuleDatabaseTest {
protected:
    void SetUp() override;

    // Switches rule n on for "Inbound" or "Outbound".
    void enableRule(int number, const QString& direction);
    void registryValue(const QString& key, const QString& name, const QString& value);
    void smsUser(const QString& userID, const QString& mobile, const QString& email);
    void mailUser(const QString& userID, const QString& email);
    // A user's e-mail waiting for the rules (gateway item, direction "I").
    void userMail(const QString& from, const QString& to, const QString& subject, const QString& body);
    // The conversion rule takes an SMS's first word as its target, whoever
    // it names, and the SMS user ann (6421000) is in the directory.
    void convertAddressedSMS();
    RuleHost::PassResult runPass();

    QStringList log;
};

} // namespace tessel::test
