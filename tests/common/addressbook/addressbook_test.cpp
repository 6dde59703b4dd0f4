// The address book over the directory: who matches a number, an address, an
// alias or a broadcast group, and what happens when the directory cannot be
// read.
#include "common/addressbook/addressbook.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "common/text/utils.h"
#include "support/testenv.h"

#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace tessel::test {
namespace {

// Starts each test with the same five accounts: Sam, Pat and the disabled Gone of type 1, Bob and
// the disabled Eve of type 0. The tests expect type 1 to be found as SMS users and type 0 as
// e-mail users, so a change to one account here shifts the counts and tables below.
class AddressBookTest : public DatabaseTest {
protected:
    std::unique_ptr<DataHandler> data;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A fatal failure in the base SetUp ends only that function; without this check the
        // accounts would be written to a database that is not there.
        if (HasFatalFailure())
            return;
        data = makeHandler();
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine,
                                         QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway"),
                                         QStringLiteral("DomainName"), RegValueType::String, QStringLiteral("gw.example")),
                  0);
        // The number is stored with a plus, spaces, brackets and a hyphen, so its bare digits find
        // Sam only while the number filter is on.
        User(QStringLiteral("Sam"), QStringLiteral("+44 (7700) 900-001"), QStringLiteral("sam@corp.example"),
             QStringLiteral("sammy"), 1);
        // Pat's number is plain digits and matches with the filter off; having no address, Pat
        // also serves the check for a null Email field.
        User(QStringLiteral("Pat"), QStringLiteral("447700900002"), QString(), QString(), 1);
        User(QStringLiteral("Gone"), QStringLiteral("447700900003"), QString(), QString(), 1, true);
        // Two addresses share one field, split by a newline, the second in angle brackets and
        // mixed case. The lookups must find Bob by either.
        User(QStringLiteral("Bob"), QString(), QStringLiteral("old@corp.example\n<Bob@Corp.Example>"),
             QStringLiteral("bobby"), 0);
        User(QStringLiteral("Eve"), QString(), QStringLiteral("eve@corp.example"), QString(), 0, true);
    }

    void TearDown() override
    {
        // The handler is released before the base fixture tears down, the reverse of the order in
        // SetUp.
        data.reset();
        DatabaseTest::TearDown();
    }

    // Writes one account and keeps its new id under the name, for adding it to groups later. The
    // display name is the name with " D" and the department "Dept " with the name, which is what
    // the lookups are expected to give back. The assertion inside ends only this function, not the
    // test that called it.
    void User(const QString& name, const QString& mobile, const QString& email, const QString& alias, int type,
              bool disabled = false)
    {
        const QString id = modUtils::CreateGUIDString();
        ASSERT_TRUE(data->WriteUser(QString(), id, name, name + QStringLiteral(" D"), alias, QString(), email, mobile,
                                    QStringLiteral("Dept ") + name, QString(), QString(), QStringLiteral("1"),
                                    QStringLiteral("0"), QStringLiteral("0"),
                                    disabled ? QStringLiteral("1") : QStringLiteral("0"), QString::number(type)));
        users.insert(name, id);
    }

    // Sets the number filter: on is "1" or "0", and mask lists the characters left out when
    // numbers are compared. A plus is not in the masks used here, yet a number matches with or
    // without it even when the filter is off.
    void Filter(const QString& on, const QString& mask)
    {
        const QString key = QStringLiteral("Software\\Quillon\\TesselServer\\Accounts");
        RegLib().WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("FilterMobileNumbers"), RegValueType::String, on);
        RegLib().WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("MobileNumberFilter"), RegValueType::String, mask);
    }

    // Account ids by user name, filled by User().
    QHash<QString, QString> users;
};

TEST_P(AddressBookTest, SmsUsersByNumberWithTheMobileFilter)
{
    // One book serves the whole table while the filter settings change under it, so each lookup
    // has to go by the settings of that moment.
    AddressBook book(*data);
    EXPECT_EQ(book.SMSUserCount(), 2) << "disabled accounts are not in the book";
    // With the filter on, "+44 (7700) 900-001" loses its spaces, brackets and hyphen and matches
    // 447700900001; with it off the same digits find nobody. The last rows show that the start of
    // a number, an empty one and letters match no account, and that Gone stays out because the
    // account is disabled.
    const struct {
        const char* filterOn;
        const char* number;
        const char* name; // empty: no match
    } cases[] = {
        {"0", "447700900002", "Pat D"},       {"0", "+447700900002", "Pat D"},
        {"0", "447700900002@carrier.example", "Pat D"},
        {"0", "447700900001", ""},            {"1", "447700900001", "Sam D"},
        {"1", "+447700900001", "Sam D"},      {"1", "447700900003", ""},
        {"1", "4477009", ""},                 {"1", "", ""},
        {"1", "abc", ""},
    };
    for (const auto& c : cases) {
        Filter(QString::fromLatin1(c.filterOn), QStringLiteral("-( )"));
        QString email;
        QString mobile = QString::fromLatin1(c.number);
        QString name;
        QString department;
        const bool found = book.LookupSMSUser(email, mobile, name, department);
        EXPECT_EQ(found, *c.name != 0) << c.number << " filter " << c.filterOn;
        EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.number;
        EXPECT_EQ(mobile, QString::fromLatin1(c.number)) << "the key is left as it was";
    }
    Filter(QStringLiteral("1"), QStringLiteral("-( )"));
    // With the e-mail left empty the number is the key, and the address is filled in from the
    // account found.
    QString email;
    QString mobile = QStringLiteral("447700900001");
    QString name;
    QString department;
    ASSERT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(email, QStringLiteral("sam@corp.example"));
    EXPECT_EQ(department, QStringLiteral("Dept Sam"));
}

TEST_P(AddressBookTest, SmsUsersByAddressAliasNumberAndBroadcastGroup)
{
    const QString group = modUtils::CreateGUIDString();
    ASSERT_TRUE(data->WriteGroup(QString(), group, QStringLiteral("Field Team"), QStringLiteral("field"), QString(),
                                 QStringLiteral("1"), QStringLiteral("1")));
    // Gone joins as well, to show that a disabled member is left out of the group's numbers.
    for (const char* member : {"Sam", "Pat", "Gone"})
        ASSERT_TRUE(data->WriteUsersGroups(users.value(QString::fromLatin1(member)), group));
    // This group is written with "0" where Field Team has "1", and its only member is enabled.
    // Finding nothing for it therefore comes from that flag and not from a lack of members.
    const QString quiet = modUtils::CreateGUIDString();
    ASSERT_TRUE(data->WriteGroup(QString(), quiet, QStringLiteral("Quiet"), QStringLiteral("quiet"), QString(),
                                 QStringLiteral("0"), QStringLiteral("1")));
    ASSERT_TRUE(data->WriteUsersGroups(users.value(QStringLiteral("Pat")), quiet));
    Filter(QStringLiteral("1"), QStringLiteral("-( )"));

    AddressBook book(*data);
    // Here the address is the key and the number the result. Case does not matter, but a leading
    // space does. A group gives its members' numbers joined by semicolons in order of name, Pat
    // before Sam, and the group's own name.
    const struct {
        const char* key;
        const char* mobile; // empty: no match
        const char* name;
    } cases[] = {
        {"SAM@corp.example", "+44 (7700) 900-001", "Sam D"},
        {"sammy@gw.example", "+44 (7700) 900-001", "Sam D"},
        {"447700900002@gw.example", "447700900002", "Pat D"},
        {"+447700900002@gw.example", "447700900002", "Pat D"},
        {"field@gw.example", "447700900002;447700900001", "Field Team"}, // members by name
        {"quiet@gw.example", "", ""},
        {" sam@corp.example", "", ""},
        {"447700900003@gw.example", "", ""},
        {"nobody@gw.example", "", ""},
    };
    for (const auto& c : cases) {
        QString key = QString::fromLatin1(c.key);
        // Starts with a value of its own, so that a failed lookup can be seen to leave the number
        // untouched.
        QString mobile = QStringLiteral("earlier");
        QString name;
        QString department;
        const bool found = book.LookupSMSUser(key, mobile, name, department);
        EXPECT_EQ(found, *c.mobile != 0) << c.key;
        EXPECT_EQ(mobile, *c.mobile ? QString::fromLatin1(c.mobile) : QStringLiteral("earlier")) << c.key;
        EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.key;
    }
}

TEST_P(AddressBookTest, EmailUsersByAnyOfTheirAddressesOrAlias)
{
    AddressBook book(*data);
    const struct {
        const char* address;
        bool found;
    } cases[] = {{"bob@corp.example", true},  {"OLD@corp.example", true}, {"<bob@corp.example>", true},
                 {"bobby@gw.example", true},  {"bobby@corp.example", false}, {"eve@corp.example", false},
                 {"sam@corp.example", false}, {"", false}};
    for (const auto& c : cases) {
        QString name;
        QString department;
        EXPECT_EQ(book.LookupEmailUser(QString::fromLatin1(c.address), name, department), c.found) << c.address;
        EXPECT_EQ(name, c.found ? QStringLiteral("Bob D") : QString()) << c.address;
    }
}

TEST_P(AddressBookTest, PickListRowsAndCaching)
{
    AddressBook book(*data);
    book.SetCaching(true);
    // Sam, Pat and Bob: this count takes both types but leaves out the two disabled accounts.
    EXPECT_EQ(book.UserCount(), 3);
    RecordSetPtr list = book.UserList();
    ASSERT_TRUE(list && list->IsOpen());
    // Sorted by name the rows are Bob, Pat and Sam, so the first row and the one after it are
    // known.
    list->SetSort(QStringLiteral("Name ASC"));
    list->MoveFirst();
    EXPECT_EQ(list->Field(QStringLiteral("Name")).toString(), QStringLiteral("Bob D"));
    EXPECT_TRUE(list->Field(QStringLiteral("Email")).toString().contains(QLatin1Char('\n')));
    list->MoveNext();
    EXPECT_TRUE(list->Field(QStringLiteral("Email")).isNull()) << "Pat has no address";

    // The rows are deleted behind the book's back, so a cached book still counts Sam and Pat until
    // it is invalidated.
    exec(QStringLiteral("DELETE FROM Users WHERE UserType = 1"));
    EXPECT_EQ(book.SMSUserCount(), 2) << "the cached snapshot answers";
    book.Invalidate();
    EXPECT_EQ(book.SMSUserCount(), 0);
    EXPECT_EQ(book.LoadSMSUsers(), 0);
}

// A cached book told to check serves on until the accounts change, or the
// settings it matches numbers with; each change shows at the next check.
TEST_P(AddressBookTest, ACheckedSnapshotFollowsEachChangeOfTheAccountsAndTheirSettings)
{
    // A settings file changed within the last second is always read again;
    // one that has settled is read only when it has changed.
    const auto settled = [] { QThread::msleep(1100); };
    // Asks for Sam by bare digits, which match the stored number only with the filter on. The
    // answer tells which filter setting the book is working with.
    const auto reachesSam = [](AddressBook& book) {
        QString email;
        QString number = QStringLiteral("447700900001");
        QString name;
        QString department;
        return book.LookupSMSUser(email, number, name, department);
    };
    AddressBook book(*data);
    book.SetCaching(true);
    // Fills the snapshot before the first step, so that each later difference must come from a
    // check.
    ASSERT_EQ(book.SMSUserCount(), 2);
    ASSERT_FALSE(reachesSam(book)) << "the number filter is off";
    // The steps build on one another and must stay in order: deleting Pat leaves Sam alone,
    // enabling Gone makes it two again, and the filter steps then change only whether Sam is
    // reached.
    const struct {
        const char* change;
        std::function<void()> apply;
        int smsUsers;
        bool samByNumber;
    } steps[] = {
        {"nothing", [] {}, 2, false},
        {"a user deleted", [&] { exec(QStringLiteral("DELETE FROM Users WHERE UserName = 'Pat'")); }, 1, false},
        {"a user enabled", [&] { exec(QStringLiteral("UPDATE Users SET AcctDisabled = 0 WHERE UserName = 'Gone'")); },
         2, false},
        {"the number filter switched on", [&] { Filter(QStringLiteral("1"), QStringLiteral("-( )")); settled(); }, 2,
         true},
        {"the number filter switched off", [&] { Filter(QStringLiteral("0"), QStringLiteral("-( )")); settled(); }, 2,
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        book.CheckForChanges();
        EXPECT_EQ(book.SMSUserCount(), step.smsUsers);
        EXPECT_EQ(reachesSam(book), step.samByNumber);
    }
}

TEST_P(AddressBookTest, DirectoryThatCannotBeReadIsAnErrorNotAnEmptyBook)
{
    AddressBook book(*data);
    // The connection still works and only the table is missing, so each read fails. A count of 0
    // or a plain "not found" here would pass for an empty directory.
    exec(QStringLiteral("ALTER TABLE Users RENAME TO UsersAway"));
    EXPECT_THROW(book.SMSUserCount(), ComError);
    QString email;
    QString mobile = QStringLiteral("447700900002");
    QString name;
    QString department;
    EXPECT_THROW(book.LookupSMSUser(email, mobile, name, department), ComError);
    EXPECT_THROW(book.LookupEmailUser(QStringLiteral("bob@corp.example"), name, department), ComError);
}

// Creates the runs of the TEST_P cases above; without it none of them would be executed.
TESSEL_ON_BOTH_DATABASES(AddressBookTest);

// An outside source that counts how often it is read and can stop answering.
class CountingSource : public AccountSource {
public:
    // Both pointers lead to variables of the test, because the book takes ownership of the source
    // and the test can no longer reach it. The variables must outlive the book.
    int* reads;
    bool* answers;
    CountingSource(int* readCount, bool* answering) : reads(readCount), answers(answering) {}
    AccountRows ReadAccounts() override
    {
        // Counted before the failure, so that a read which throws is counted too.
        ++*reads;
        if (!*answers)
            throw ComError(error::GenericFailure, QStringLiteral("Address Book"), QStringLiteral("Server down"));
        AccountRows rows;
        rows.smsUsers.append({QStringLiteral("Ann"), QStringLiteral("ann@corp.example"), QStringLiteral("447700900123"),
                              QString(), QString()});
        return rows;
    }
};

TEST(AddressBookOverASource, PrefetchedSourceIsReadOncePerPassAndItsFailureIsKept)
{
    TempHome home;
    for (const bool answering : {true, false}) {
        SCOPED_TRACE(answering ? "answering" : "down");
        int reads = 0;
        bool answers = answering;
        AddressBook book(std::make_unique<CountingSource>(&reads, &answers));
        QString problem;
        EXPECT_EQ(book.Prefetch(&problem), answering);
        EXPECT_EQ(problem.isEmpty(), answering);
        // In the "down" run the source would answer from here on, so the errors expected below can
        // come only from the failure the book has kept.
        answers = true; // a pass keeps what it found at its start
        for (int message = 0; message < 3; ++message) {
            QString email;
            QString mobile = QStringLiteral("447700900123");
            QString name;
            QString department;
            if (answering) {
                EXPECT_EQ(book.LoadSMSUsers(), 1);
                EXPECT_TRUE(book.LookupSMSUser(email, mobile, name, department));
            } else {
                EXPECT_THROW(book.LoadSMSUsers(), ComError);
                EXPECT_THROW(book.LookupSMSUser(email, mobile, name, department), ComError);
            }
        }
        // Three messages made six calls on the book, and the one read is the prefetch, whether it
        // succeeded or failed.
        EXPECT_EQ(reads, 1);
        book.Invalidate(); // the next pass
        // Invalidating also drops the kept failure: the source is read again and, answering in
        // both runs now, gives its one user.
        EXPECT_EQ(book.SMSUserCount(), 1);
        EXPECT_EQ(reads, 2);
    }
}

} // namespace
} // namespace tessel::test
