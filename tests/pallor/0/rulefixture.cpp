/*
 * Builds a data handler and an address book on top of the base test database, lets a test store
 * users and registry settings, then runs a rule and reads back what it reported and wrote. Ready
 * gives the rule the shared book and runs Init, and Run then passes one item through the rule.
 * Users are written through the data handler, while queue and log rows are read with plain SQL
 * over direct().
 */
#include "rulefixture.h"

#include "common/settings/reglib.h"
#include "common/text/utils.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace tessel::test {

const QString RuleTest::kDomain = QStringLiteral("gw.example");
const QString RuleTest::kUnattended = QStringLiteral("unattended@gw.example");

void RuleTest::SetUp()
{
    DatabaseTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the handler would be built on a failed setup.
    if (HasFatalFailure())
        return;
    data = makeHandler();
    book = std::make_shared<AddressBook>(*data);
    SetValue(QStringLiteral("\\Services\\Portway"), QStringLiteral("DomainName"), kDomain);
    // Plain log text, so that tests read the columns directly.
    writeDatabaseSetting(QStringLiteral("EncryptTrans"), QStringLiteral("0"));
}

void RuleTest::TearDown()
{
    // Reverse order of SetUp: the book was built on *data, so it is let go first.
    book.reset();
    data.reset();
    DatabaseTest::TearDown();
}

void RuleTest::AddSMSUser(const QString& name, const QString& mobile, const QString& email, const QString& alias)
{
    // A failed ASSERT ends only this helper; the test body carries on with the failure recorded.
    // Of the five closing flags, the first is 0 and the last 1 here, the reverse of AddMailUser.
    ASSERT_TRUE(data->WriteUser(QString(), modUtils::CreateGUIDString(), name, name, alias, QString(), email, mobile,
                                QStringLiteral("Sales"), QString(), QString(), QStringLiteral("0"),
                                QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")));
}

void RuleTest::AddMailUser(const QString& name, const QString& email, const QString& alias, bool disabled)
{
    ASSERT_TRUE(data->WriteUser(QString(), modUtils::CreateGUIDString(), name, name, alias, QString(), email,
                                QString(), QStringLiteral("Head Office"), name.toLower(), QString(),
                                QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                disabled ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("0")));
}

void RuleTest::SetValue(const QString& key, const QString& name, const QString& value)
{
    // The key is appended as it stands, so it must be empty or begin with a backslash.
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer") + key,
                                     name, RegValueType::String, value),
              0);
}

void RuleTest::SetInbound(const QString& name, const QString& value)
{
    SetValue(QStringLiteral("\\Pallor\\BusObject_0\\Inbound"), name, value);
}

void RuleTest::SetOutbound(const QString& name, const QString& value)
{
    SetValue(QStringLiteral("\\Pallor\\BusObject_0\\Outbound"), name, value);
}

void RuleTest::Ready(RuleFrame& rule)
{
    rule.SetContacto(book);
    rule.Init();
}

RuleRun RuleTest::Run(RuleFrame& rule, RuleMessage& item)
{
    RuleRun run;
    // The flags come back through reference arguments, the details through QueryExceptions. Entry
    // 0 of each list is a placeholder, so mid(1) turns three entries into two and leaves an empty
    // list empty.
    rule.ProccessData(item, run.Remove, run.Exceptions, run.HaltProc, run.ErrorNum, run.bAbort);
    QString source;
    QList<qint16> types;
    QStringList sources;
    QList<qint32> numbers;
    QStringList descriptions;
    rule.QueryExceptions(source, types, sources, numbers, descriptions);
    run.numbers = numbers.mid(1);
    run.types = types.mid(1);
    run.descriptions = descriptions.mid(1);
    return run;
}

QList<QVariantMap> RuleTest::Rows(const QString& sql)
{
    QList<QVariantMap> rows;
    QSqlQuery query(direct());
    // ASSERT needs a void function, hence EXPECT; after a failed query the loop finds no row and
    // the result is empty.
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    while (query.next()) {
        QVariantMap row;
        const QSqlRecord record = query.record();
        // Keys are lower case, so GWQID is looked up as "gwqid". If two columns share a name, the
        // later one wins.
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i).toLower(), query.value(i));
        rows.append(row);
    }
    return rows;
}

QList<QVariantMap> RuleTest::GatewayItems(const QString& direction)
{
    return Rows(QStringLiteral("SELECT * FROM GWQueue WHERE Direction = '%1' ORDER BY GWQID").arg(direction));
}

QList<QVariantMap> RuleTest::SmsItems(const QString& direction)
{
    return Rows(QStringLiteral("SELECT * FROM SMSQueue WHERE Direction = '%1' ORDER BY SMSQID").arg(direction));
}

QList<QVariantMap> RuleTest::LogEntries(const QString& direction)
{
    // The left join keeps log entries that have no TransLogExt row; their extdata2 is then null.
    return Rows(QStringLiteral("SELECT t.*, e.ExtData2 FROM TransLog t LEFT JOIN TransLogExt e ON e.MessageID = "
                               "t.MessageID WHERE t.Direction = '%1' ORDER BY t.TransID")
                    .arg(direction));
}

} // namespace tessel::test
