/*
 * Gives rule bodies the surroundings they need without a rules host: a context with a real
 * DataHandler and an address book in memory, message fields held in a hash, and helpers that fill
 * and read the test database. Exceptions from a rule body and event messages from the DataHandler
 * end up in one list, which the tests count by number. The database helpers open a DataHandler of
 * their own for each write, so they do not disturb the context's one.
 */
#include "pallor/1/rulefixture.h"

#include <QSqlQuery>

namespace tessel::test {

TestRuleContext::TestRuleContext() : data(std::make_unique<DataHandler>())
{
    // Turns database events into exceptions numbered 30, so a test can see a failed write. The
    // lambda holds this; that is sound because the context owns the handler, and the connection
    // ends with it. The first argument of the event is dropped.
    QObject::connect(data.get(), &DataHandler::EventLog, data.get(),
                     [this](const QString&, int type, const QString& source, const QString& message) {
                         AddException(30, message, type, source);
                     });
}

void TestRuleContext::AddException(qint32 number, const QString& description, qint32 type, const QString& source)
{
    exceptions.append({number, description, type, source});
}

// Nothing is loaded; the result is the number of users the test has put into the book.
qint32 TestRuleContext::LoadSMSUsers()
{
    return qint32(smsUsers.size());
}

// The mobile number is the key and stays as it was. For an unknown number the other arguments are
// left untouched, so a caller has to look at the result first.
bool TestRuleContext::LookupSMSUser(QString& emailAddress, QString& mobileNumber, QString& userName,
                                    QString& department)
{
    const auto found = smsUsers.constFind(mobileNumber);
    if (found == smsUsers.constEnd())
        return false;
    emailAddress = found->email;
    userName = found->name;
    department = found->department;
    return true;
}

bool TestRuleContext::LookupEmailUser(const QString& emailAddress, QString& userName, QString& department)
{
    const auto found = emailUsers.constFind(emailAddress.toLower());
    if (found == emailUsers.constEnd())
        return false;
    userName = found->name;
    department = found->department;
    return true;
}

qsizetype TestRuleContext::count(qint32 number) const
{
    qsizetype n = 0;
    for (const AddedException& e : exceptions)
        n += e.number == number ? 1 : 0;
    return n;
}

TestFields::TestFields(std::initializer_list<std::pair<QString, QString>> pairs)
{
    // When a name occurs twice, the later value replaces the earlier one.
    for (const auto& [name, value] : pairs)
        values.insert(name, value);
}

void RuleDatabaseTest::SetUp()
{
    DatabaseTest::SetUp();
    // With encryption off, strings() can compare the logged text directly.
    writeDatabaseSetting(QStringLiteral("EncryptTrans"), QStringLiteral("0"));
}

// For single values: a second write under the same name has to take effect, as the reload test
// needs.
void RuleDatabaseTest::setting(const QString& category, const QString& name, const QString& value)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WriteConfItem(category, name, value, false));
}

// For rows of a list; the call differs from the one in setting by its last argument, true.
void RuleDatabaseTest::entry(const QString& category, const QString& name, const QString& value)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WriteConfItem(category, name, value, true));
}

QString RuleDatabaseTest::inboundSMS(const QString& from, const QString& body, const QString& toAddress,
                                     const QString& messageID)
{
    DataHandler dh;
    // EXPECT_TRUE is used because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(dh.WriteSMSItem(QStringLiteral("2026-03-04 10:00:00"), QStringLiteral("Modem A"), messageID,
                                QStringLiteral("Windows-1252"), from, QString(), toAddress, QString(), body,
                                QStringLiteral("I")));
    // The highest SMSQID is taken as that of the row just written, which holds while no other
    // writer is at work.
    return scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toString();
}

// The PrefixID is returned because the network lists refer to prefixes by it.
QString RuleDatabaseTest::networkPrefix(const QString& networkName, const QString& prefix)
{
    exec(QStringLiteral("INSERT INTO Networks (NetworkName, Country) VALUES ('%1', 'NZ')").arg(networkName));
    const QString network =
        scalar(QStringLiteral("SELECT NetworkID FROM Networks WHERE NetworkName = '%1'").arg(networkName)).toString();
    exec(QStringLiteral("INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('%1', %2)").arg(prefix, network));
    return scalar(QStringLiteral("SELECT MAX(PrefixID) FROM Prefixes")).toString();
}

QStringList RuleDatabaseTest::strings(const QString& sql)
{
    QStringList values;
    QSqlQuery query(direct());
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    // Reads the first column only. NULL becomes "<null>" so that a test can tell it from an empty
    // text.
    while (query.next())
        values << (query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString());
    return values;
}

} // namespace tessel::test
