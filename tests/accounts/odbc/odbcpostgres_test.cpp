// The ODBC source through PostgreSQL's ODBC driver. A program of its own:
// the driver manager keeps the data sources it has read for the process.
#include "accounts/odbc/odbcaccounts.h"
#include "accounts/support/odbcsource.h"
#include "common/addressbook/addressbook.h"
#include "common/text/qstringprint.h"
#include "accounts/odbc/people.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// The same view through PostgreSQL's ODBC driver, named with its schema.
TEST(OdbcPostgresSource, SchemaQualifiedViewAnswersTheAddressBook)
{
    TempHome home;
    const QString uri = postgresUri();
    ASSERT_FALSE(uri.isEmpty());
    OdbcSource source(QStringLiteral("CorpPostgres"), uri);
    const QString schema = QStringLiteral("odbc_%1").arg(QCoreApplication::applicationPid());
    QString problem;
    ASSERT_TRUE(source.Execute(QStringLiteral("SET client_min_messages TO warning; DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;"
                                              "SET search_path TO %1;").arg(schema)
                                   + kSchema,
                               &problem))
        << problem.toStdString();
    const QString view = schema + QStringLiteral(".Address Book");
    AddressBook book(std::make_unique<accounts::OdbcAccounts>(
        accounts::OdbcSourceSettings{source.name(), view, source.name(), view}));
    QString email;
    QString mobile = QStringLiteral("447700900123");
    QString name;
    QString department;
    EXPECT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(name, QStringLiteral("Ann Smith"));
    EXPECT_TRUE(accounts::testDataSources({source.name(), schema + QStringLiteral(".Missing"), source.name(), view})
                    .value_or(QString())
                    .contains(QStringLiteral("does not exist")));
    source.Execute(QStringLiteral("DROP SCHEMA %1 CASCADE;").arg(schema), &problem);
}

} // namespace
} // namespace tessel::test
