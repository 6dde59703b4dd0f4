// The address-book query: counts and rows as the book gives them, the
// address check of gateway users, a failure half-way, and the window over
// the real address book on SQLite and PostgreSQL.
#include "common/data/dbfixture.h"
#include "accounts/accountsources.h"
#include "manager/accounts/accountsview.h"
#include "manager/accounts/addressbookquery.h"
#include "manager/accounts/querydialog.h"
#include "manager/installsettings/settingsfixture.h"
#include "ui/dialogregistry.h"
#include "ui/support/guienv.h"
#include "ui/userlists/usersql.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using manager::accounts::AddressBookQuery;
using manager::accounts::QueriedUser;
using manager::accounts::QueryDialog;

// An invalid QVariant plays the part of a database NULL in the row lists below.
QVariant null() { return QVariant(); }
QVariant text(const char* value) { return QString::fromUtf8(value); }

// A book with given gateway rows (Name, Email) and SMS rows (Name, Email,
// Mobile) and counts of its own; it notes which lists it was asked for.
class QueryBook : public Contacto {
public:
    qint32 SMSUserCount() override { return smsCount; }
    qint32 LoadSMSUsers() override { return smsCount; }
    bool LookupSMSUser(QString&, QString&, QString&, QString&) override { return false; }
    bool LookupEmailUser(const QString&, QString&, QString&) override { return false; }
    qint32 UserCount() override { return 0; }
    RecordSetPtr UserList() override { return nullptr; }
    qint32 GetSMSUserCount() override { return smsCount; }
    qint32 GetGatewayUserCount() override { return gatewayCount; }
    RecordSetPtr GetGatewayUsers() override
    {
        // The note is made when a list is fetched, not when a count is read, so the tests can tell
        // the two apart.
        if (asked)
            *asked << "gateway";
        return std::make_shared<RecordSet>(QStringList{"Name", "Email"}, gateway);
    }
    RecordSetPtr GetSMSUsers() override
    {
        if (asked)
            *asked << "sms";
        return std::make_shared<RecordSet>(smsColumns, sms);
    }

    // A fresh copy for each opening, as the query releases what it opens.
    AddressBookOpener opener() const
    {
        // The book is copied when opener() is called, so its rows and counts must be set before
        // that; later changes do not reach the copies. Each opening then makes another copy, which
        // the query may destroy freely.
        return [copy = *this] { return std::make_unique<QueryBook>(copy); };
    }

    // The counts are independent of the rows, so a test can make them disagree and see which of
    // the two a text comes from.
    qint32 gatewayCount = 0;
    qint32 smsCount = 0;
    QList<QVariantList> gateway;
    // The column names can be changed so that a test can hand out a set that lacks a field.
    QStringList smsColumns{"Name", "Email", "Mobile"};
    QList<QVariantList> sms;
    // Not owned. Copies of the book share the pointer, which is how notes made by an opened copy
    // get back to the test; the list must outlive the query's run.
    QStringList* asked = nullptr;
};

// Joins name, e-mail and mobile with bars, so an empty field shows as two bars in a row or one at
// the end.
QStringList rowsOf(const QList<QueriedUser>& users)
{
    QStringList result;
    for (const QueriedUser& user : users)
        result << user.name + QLatin1Char('|') + user.email + QLatin1Char('|') + user.mobile;
    return result;
}

TEST(AddressBookQueryModel, CaptionFromTheEnabledSource)
{
    EXPECT_EQ(AddressBookQuery::captionFor({{"Local Database", "Enabled"}, {"Exchange 5.5", "Disabled"}}),
              "Query Local Database Address Books");
    EXPECT_EQ(AddressBookQuery::captionFor({{"Local Database", "Disabled"}}), "Query Address Books");
    // With two sources marked enabled the later one gives the name. With none, as in the check
    // before, the caption simply leaves the name out.
    EXPECT_EQ(AddressBookQuery::captionFor({{"A", "Enabled"}, {"B", "Enabled"}}), "Query B Address Books");
}

TEST(AddressBookQueryModel, GatewayAddressesAreCheckedLineByLine)
{
    const struct {
        const char* emails;
        const char* shown;
    } cases[] = {
        {"ann@example.org", "ann@example.org"},
        {"<ann@example.org>", "<ann@example.org>"}, // one line: unchanged
        {"ann@example.org\n<ann2@example.org>", "ann@example.org, ann2@example.org"},
        {"bad\nann@example.org\n x@y.org", "ann@example.org, x@y.org"},
        {"a@@b\nnone", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressBookQuery::shownAddresses(QString::fromLatin1(c.emails)), QString::fromLatin1(c.shown))
            << c.emails;
}

TEST(AddressBookQueryModel, CountsComeFromTheBookRowsAreSortedAndFiltered)
{
    QueryBook book;
    // Deliberately not the number of rows: five are given, so "User Count: 4" can only come from
    // the book's own count.
    book.gatewayCount = 4;
    book.smsCount = 2;
    // Nobody has a null address and Plain a text without an @, and both are left out. Bob's text
    // has an @ but neither of its lines is a valid address, so he stays in the list with an empty
    // one.
    book.gateway = {{text("zed"), text("zed@example.org")},
                    {text("Amy"), text("amy@example.org\nnot one\n<amy2@example.org>")},
                    {text("Nobody"), null()},
                    {text("Plain"), text("no address")},
                    {text("bob"), text("x@@y\nnone")}};
    book.sms = {{text("Sam"), null(), text("447700900002")}, {text("Ann"), text("ann@example.org"), null()}};
    AddressBookQuery query;
    EXPECT_EQ(query.run(book.opener()), std::nullopt);
    EXPECT_EQ(query.gatewayCountText(), "User Count: 4");
    EXPECT_EQ(query.smsCountText(), "User Count: 2");
    EXPECT_EQ(rowsOf(query.gatewayUsers()),
              (QStringList{"Amy|amy@example.org, amy2@example.org|", "bob||", "zed|zed@example.org|"}));
    // The rows were given with Sam first and come out sorted by name. Null fields turn into empty
    // text instead of dropping the user.
    EXPECT_EQ(rowsOf(query.smsUsers()), (QStringList{"Ann|ann@example.org|", "Sam||447700900002"}));
}

TEST(AddressBookQueryModel, ACountOfZeroNeverAsksForItsList)
{
    QueryBook book;
    book.smsCount = 1;
    // The book has a gateway row but its count stays 0, so an empty result shows that the count
    // decides and not the rows.
    book.gateway = {{text("Amy"), text("amy@example.org")}};
    book.sms = {{text("Sam"), null(), text("447700900002")}};
    QStringList asked;
    book.asked = &asked;
    AddressBookQuery query;
    EXPECT_EQ(query.run(book.opener()), std::nullopt);
    // Only the SMS list was fetched. The query works on a copy of the book, and the note still
    // arrives here through the shared pointer.
    EXPECT_EQ(asked, QStringList{"sms"});
    EXPECT_EQ(query.gatewayCountText(), "User Count: 0");
    EXPECT_TRUE(query.gatewayUsers().isEmpty());
    EXPECT_EQ(query.smsUsers().size(), 1);
}

TEST(AddressBookQueryModel, AFailureStopsTheStepsAfterIt)
{
    AddressBookQuery none;
    // The failure happens while the book is being opened, before either count is read. run()
    // catches the error and returns its description, and both counts keep their question mark.
    EXPECT_EQ(none.run([]() -> std::unique_ptr<Contacto> {
        throw ComError(error::CannotCreateObject, QStringLiteral("Address Book"), QStringLiteral("no such source"));
    }),
              QStringLiteral("no such source"));
    EXPECT_EQ(none.gatewayCountText(), "User Count: ?");
    EXPECT_EQ(none.smsCountText(), "User Count: ?");

    // The SMS set lacks a field: the gateway rows stay, no SMS row appears.
    QueryBook book;
    book.gatewayCount = 1;
    book.smsCount = 1;
    book.gateway = {{text("Amy"), text("amy@example.org")}};
    // The row has two cells to match the two columns set next. The missing Mobile field is met
    // only once the gateway part is complete.
    book.sms = {{text("Sam"), text("sam@example.org")}};
    book.smsColumns = QStringList{"Name", "Email"};
    AddressBookQuery query;
    const std::optional<QString> failure = query.run(book.opener());
    // Stops the test when there is no failure text, since the next line looks into the optional.
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_EQ(query.gatewayCountText(), "User Count: 1");
    EXPECT_EQ(query.gatewayUsers().size(), 1);
    EXPECT_TRUE(query.smsUsers().isEmpty());
}

// The window over the installation's address book.
class QueryWindowTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        // The base class prepares the database, so it has to come before the inserts.
        DatabaseTest::SetUp();
        // The last value puts a user in the gateway list (0) or the SMS list (1), and the 1 before
        // it keeps Old out of both. That leaves three gateway users and two SMS users. Amy's
        // address holds two lines joined by char(10), a line feed in SQLite's spelling;
        // insertUserSql is told which back-end is in use.
        const char* users[] = {
            "('U1', 'zoe', 'Zoe', 'zoe@example.org', NULL, 0, 0)",
            "('U2', 'amy', 'Amy', 'amy@example.org' || char(10) || '<amy2@example.org>', NULL, 0, 0)",
            "('U3', 'pat', 'Pat', NULL, NULL, 0, 0)",
            "('U4', 'max', 'Max', NULL, '447700900003', 0, 1)",
            "('U5', 'kim', 'Kim', 'kim@example.org', '447700900004', 0, 1)",
            "('U6', 'old', 'Old', 'old@example.org', '447700900005', 1, 1)",
        };
        for (const char* row : users)
            exec(insertUserSql(row, isSQLite()));
    }

    // Reads the cells as the window shows them, one text per row, so the expected lists have as
    // many parts as the list has columns.
    static QStringList rows(QTreeWidget* list)
    {
        QStringList result;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->topLevelItem(i)->text(c);
            result << cells.join(QLatin1Char('|'));
        }
        return result;
    }
};

TEST_P(QueryWindowTest, TheRegisteredWindowShowsTheLocalDatabasesUsers)
{
    // The window is opened by name further down, so it has to be registered first.
    manager::accounts::registerAccountsWindows();
    QStringList gateway, sms;
    QString caption, gatewayCount, smsCount;
    // open() does not return while the modal window is up, so the checks are queued beforehand and
    // run inside the window's own event loop. The captured variables stay valid because open()
    // returns before they go out of scope.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QueryDialog*>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves only the lambda, not the test around it.
        ASSERT_NE(dialog, nullptr);
        // Texts and rows are copied out for the checks that follow open(), when the window has
        // been closed.
        caption = dialog->windowTitle();
        gateway = rows(dialog->gatewayList());
        sms = rows(dialog->smsList());
        gatewayCount = dialog->gatewayCount()->text();
        smsCount = dialog->smsCount()->text();
        for (const QTreeWidget* list : {dialog->gatewayList(), dialog->smsList()}) {
            const QStringList out = columnsOutOfView(list);
            EXPECT_TRUE(out.isEmpty()) << "out of view: " << out.join(", ").toStdString();
        }
        // The test runs once per database; taking the picture in one of the runs is enough.
        if (isSQLite())
            saveSnapshot(dialog, QStringLiteral("frmQueryABook"));
        // Closes the window, which lets open() return; without it the test would wait for a user.
        dialog->accept();
    });
    // Each source is a pair of name and status. They only supply the caption; the users come from
    // the database filled in SetUp().
    const QVariantList sources{QStringList{"Local Database", "Enabled"}, QStringList{"Exchange 5.5", "Disabled"}};
    ui::DialogRegistry::instance().open(QStringLiteral("frmQueryABook"), nullptr, {{"Sources", sources}});
    EXPECT_EQ(caption, "Query Local Database Address Books");
    // Pat has no address: counted, not listed.
    EXPECT_EQ(gatewayCount, "User Count: 3");
    EXPECT_EQ(gateway, (QStringList{"Amy|amy@example.org, amy2@example.org", "Zoe|zoe@example.org"}));
    EXPECT_EQ(smsCount, "User Count: 2");
    // Max has no e-mail address and is still listed: the missing address that hides a gateway user
    // does not hide an SMS user.
    EXPECT_EQ(sms, (QStringList{"Kim|kim@example.org|447700900004", "Max||447700900003"}));
}

TEST_P(QueryWindowTest, ASourceThatDoesNotAnswerIsReportedAndShowsNothing)
{
    // Nothing listens on port 1: the directory cannot be reached.
    store(QStringLiteral("Accounts"), QStringLiteral("E2KServer"), QStringLiteral("ldap://127.0.0.1:1"));
    // Source 2 is the one that uses the E2KServer value stored just before, so opening the active
    // address book goes to the unreachable server.
    store(QStringLiteral("Accounts"), QStringLiteral("AcctSource"), QStringLiteral("2"));
    RecordingBoxes boxes;
    // The constructor itself runs the query and reports the failure, so the box is already
    // recorded when it returns and the window need not be shown.
    QueryDialog dialog({{"Exchange 2000/2003", "Enabled"}}, [] { return ::tessel::accounts::openActiveAddressBook(); },
                       boxes);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
    EXPECT_EQ(boxes.shown[0].title, "Addressbook Query Failed");
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Reason: ")) << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains("Can't contact LDAP server")) << boxes.shown[0].text.toStdString();
    // Opening failed before any count was read, so the label shows a question mark and not 0,
    // which would claim an empty address book.
    EXPECT_EQ(dialog.gatewayCount()->text(), "User Count: ?");
    EXPECT_EQ(dialog.gatewayList()->topLevelItemCount(), 0);
    EXPECT_EQ(dialog.smsList()->topLevelItemCount(), 0);
}

// The TEST_P bodies above run only through an instantiation such as this one, once for each
// database.
TESSEL_ON_BOTH_DATABASES(QueryWindowTest);

} // namespace
} // namespace tessel::test
