/*
 * Prepares the surroundings in which the rules host runs in tests and drives it one pass at a
 * time. Settings go to the registry below one root key, users and waiting messages to the test
 * database through DataHandler. SetUp has to run before the helpers, because it prepares the
 * database and tells the host where the plug-ins are. After that a test switches rules on, adds
 * users and messages and calls runPass, whose events collect in the shared log.
 */
#include "pallor/1/hostfixture.h"

#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "pallor/contract/rulelibrary.h"

namespace tessel::test {

namespace {
const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");
}

void HostTest::SetUp()
{
    RuleDatabaseTest::SetUp();
    // The plug-ins are found relative to the test program, in the lib directory beside its own.
    RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
    registryValue(QStringLiteral("Logging"), QStringLiteral("LogMode"), QStringLiteral("2"));
}

// The key is relative to the root, and numbers and switches too are stored as strings.
void HostTest::registryValue(const QString& key, const QString& name, const QString& value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, kRoot + QLatin1Char('\\') + key, name, RegValueType::String, value);
}

// enableRule(1, "Inbound") sets Enabled to "1" under Pallor\BusObject_1\Inbound.
void HostTest::enableRule(int number, const QString& direction)
{
    registryValue(QStringLiteral("Pallor\\BusObject_%1\\%2").arg(number).arg(direction), QStringLiteral("Enabled"),
                  QStringLiteral("1"));
}

void HostTest::smsUser(const QString& userID, const QString& mobile, const QString& email)
{
    DataHandler dh;
    // A failed ASSERT_TRUE ends this helper but not the calling test, which then goes on without
    // the user.
    ASSERT_TRUE(dh.WriteUser(QString(), userID, userID, userID, userID.toLower(), QString(), email, mobile,
                             QStringLiteral("Ops"), QString(), QString(), QStringLiteral("0"), QStringLiteral("0"),
                             QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")));
}

void HostTest::mailUser(const QString& userID, const QString& email)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WriteUser(QString(), userID, userID, userID, userID.toLower(), QString(), email, QString(),
                             QStringLiteral("Ops"), userID.toLower(), QString(), QStringLiteral("1"),
                             QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")));
}

void HostTest::userMail(const QString& from, const QString& to, const QString& subject, const QString& body)
{
    DataHandler dh;
    // Each message gets a new identifier, so several can wait side by side though their times are
    // equal.
    QString messageID = modUtils::CreateGUIDString();
    QString content = modUtils::GetDefaultCharSet();
    QString subjectText = subject;
    QString bodyText = body;
    ASSERT_TRUE(dh.WriteGWItem(QStringLiteral("2026-03-04 10:00:00"), QStringLiteral("SMTP"), messageID, content, from,
                               QStringLiteral("Sender"), to, subjectText, bodyText, QStringLiteral("I")));
}

void HostTest::convertAddressedSMS()
{
    registryValue(QStringLiteral("Pallor\\BusObject_0\\Inbound"), QStringLiteral("MOMessages"), QStringLiteral("1"));
    registryValue(QStringLiteral("Pallor\\BusObject_0\\Inbound"), QStringLiteral("AuthEmailUsers"),
                  QStringLiteral("0"));
    smsUser(QStringLiteral("ann"), QStringLiteral("6421000"), QStringLiteral("ann@example.com"));
}

RuleHost::PassResult HostTest::runPass()
{
    // A new host for each pass keeps no state of the previous one; the log, a member of the
    // fixture, goes on growing.
    RuleHost host([this](qint32 type, const QString& source, const QString& message) {
        log << QStringLiteral("%1 %2: %3").arg(type).arg(source, message);
    });
    return host.RunPass();
}

} // namespace tessel::test
