// The ODBC source against the SQLite ODBC driver: a data source and views
// made by the test, read as the address book's users; failures in the
// driver's words; a view name that cannot change the query.
#include "accounts/odbc/odbcaccounts.h"
#include "accounts/odbc/people.h"
#include "accounts/support/odbcsource.h"
#include "common/addressbook/addressbook.h"
#include "common/text/qstringprint.h"
#include "platform/com/comerror.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {


class OdbcSourceTest : public ::testing::Test {
protected:
    TempHome home;
    OdbcSource source{QStringLiteral("CorpPeople")};

    void SetUp() override
    {
        QString problem;
        ASSERT_TRUE(source.Execute(kSchema, &problem)) << problem.toStdString();
    }

    static accounts::OdbcSourceSettings Settings(const QString& view)
    {
        return {QStringLiteral("CorpPeople"), view, QStringLiteral("CorpPeople"), view};
    }
};

TEST_F(OdbcSourceTest, ViewRowsAnswerTheAddressBook)
{
    AddressBook book(std::make_unique<accounts::OdbcAccounts>(Settings(QStringLiteral("Address Book"))));
    QString email;
    QString mobile = QStringLiteral("447700900123");
    QString name;
    QString department;
    ASSERT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(name, QStringLiteral("Ann Smith"));
    EXPECT_EQ(email, QStringLiteral("ann@corp.example"));
    EXPECT_EQ(department, QStringLiteral("Sales"));

    email = QStringLiteral("ann@corp.example");
    mobile.clear();
    ASSERT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(mobile, QStringLiteral("+44 7700 900123"));

    // Gateway users are known by their short name at the gateway's domain,
    // and by their mail address.
    EXPECT_EQ(book.SMSUserCount(), 2);
    EXPECT_EQ(book.UserCount(), 6);
    EXPECT_TRUE(book.LookupEmailUser(QStringLiteral("Bob@Corp.Example"), name, department));
    EXPECT_EQ(name, QStringLiteral("Bob Jones"));
    email = QStringLiteral("bob@corp.example");
    EXPECT_TRUE(book.LookupSMSUser(email, mobile, name, department)) << "Bob's mail address, without a mobile";
    EXPECT_TRUE(mobile.isEmpty());
}

TEST_F(OdbcSourceTest, LongValuesArriveWhole)
{
    // 750 two-byte characters: longer than one read of the driver's data.
    QString problem;
    ASSERT_TRUE(source.Execute(QStringLiteral("UPDATE people SET dept = replace(hex(zeroblob(750)), '00', 'é') "
                                              "WHERE short = 'asmith';"),
                               &problem))
        << problem.toStdString();
    AddressBook book(std::make_unique<accounts::OdbcAccounts>(Settings(QStringLiteral("Address Book"))));
    QString email;
    QString mobile = QStringLiteral("447700900123");
    QString name;
    QString department;
    ASSERT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(department, QString(750, QChar(0xE9)));
}

TEST_F(OdbcSourceTest, FailuresAreErrorsInTheDriversWords)
{
    const struct {
        const char* what;
        accounts::OdbcSourceSettings settings;
        const char* words;
    } cases[] = {
        {"missing view", Settings(QStringLiteral("Person")), "no such table"},
        {"missing data source", {QStringLiteral("Nowhere"), QStringLiteral("Person"), QStringLiteral("Nowhere"),
                                 QStringLiteral("Person")}, "Nowhere"},
        // The name is one identifier, never more SQL.
        {"view name with SQL", Settings(QStringLiteral("Address Book\"; DROP TABLE people; --")), "no such table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AddressBook book(std::make_unique<accounts::OdbcAccounts>(c.settings));
        try {
            book.SMSUserCount();
            ADD_FAILURE() << "no error";
        } catch (const ComError& failure) {
            EXPECT_TRUE(failure.description().contains(QString::fromLatin1(c.words), Qt::CaseInsensitive))
                << failure.description().toStdString();
        }
        const std::optional<QString> tested = accounts::testDataSources(c.settings);
        ASSERT_TRUE(tested);
        EXPECT_TRUE(tested->contains(QString::fromLatin1(c.words), Qt::CaseInsensitive)) << tested->toStdString();
    }
    QString problem;
    EXPECT_TRUE(source.Execute(QStringLiteral("SELECT count(*) FROM people;"), &problem)) << problem.toStdString();
    EXPECT_FALSE(accounts::testDataSources(Settings(QStringLiteral("Address Book"))));
}

// A row that fails after others were read is an error, never the end of the
// list: a list cut short would refuse the users after it.
TEST_F(OdbcSourceTest, ARowThatFailsMidwayIsAnErrorNotTheEndOfTheList)
{
    QString problem;
    // abs() of the smallest integer fails in SQLite, here on Bob's row alone.
    ASSERT_TRUE(source.Execute(
        QStringLiteral("CREATE VIEW \"Failing Book\" AS SELECT first AS FirstName, last AS LastName,"
                       " short AS ShortName, mail AS MailAddress, cell AS CellPhoneNumber,"
                       " CASE WHEN short = 'bjones' THEN abs(length(short) - 7 - 9223372036854775807) ELSE dept END"
                       " AS Department FROM people;"),
        &problem))
        << problem.toStdString();
    AddressBook book(std::make_unique<accounts::OdbcAccounts>(Settings(QStringLiteral("Failing Book"))));
    try {
        const qint32 count = book.UserCount();
        ADD_FAILURE() << "a list of " << count << " users taken from a failed read";
    } catch (const ComError& failure) {
        EXPECT_TRUE(failure.description().contains(QStringLiteral("overflow"), Qt::CaseInsensitive))
            << failure.description().toStdString();
    }
}

} // namespace
} // namespace tessel::test
