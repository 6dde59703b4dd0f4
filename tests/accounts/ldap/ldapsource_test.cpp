// The directory sources against a real slapd: who the address book finds,
// the settings that name attributes, filters and containers, long lists,
// and failures in the server's own words.
#include "accounts/accountsources.h"
#include "accounts/ldap/connectiontest.h"
#include "accounts/support/slapdserver.h"
#include "common/addressbook/addressbook.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "drawbox/serverhandler/loopclient.h"
#include "platform/com/comerror.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

const QString kAccounts = QStringLiteral("Software\\Quillon\\TesselServer\\Accounts");

// The number is stored with a plus sign and spaces, so a lookup by the bare digits shows that the
// spacing is ignored.
const Person kAnn{QStringLiteral("ann"), QStringLiteral("Ann Smith"), QStringLiteral("ann@corp.example"),
                  QStringLiteral("+44 7700 900123")};
// Bob has no mobile and Carl below has no e-mail address. With Ann, who has both, that makes two
// SMS users and two e-mail users.
const Person kBob{QStringLiteral("bob"), QStringLiteral("Bob Jones"), QStringLiteral("bob@corp.example"), QString()};
const Person kCarl{QStringLiteral("carl"), QStringLiteral("Carl Field"), QString(), QStringLiteral("447700900456")};

void setAccounts(const QString& name, const QString& value)
{
    // Everything is written as a string, flags and option numbers too, so callers pass "0" or "1".
    RegLib().WriteRegValue(RegHive::LocalMachine, kAccounts, name, RegValueType::String, value);
}

// Each test gets its own server holding the three people above. The home is declared first, so it
// exists before the server starts and is removed only after the server is gone.
class LdapSourceTest : public ::testing::Test {
protected:
    TempHome home;
    SlapdServer slapd;

    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(slapd.Start({kAnn, kBob, kCarl})) << slapd.problem().toStdString(); }

    accounts::LdapSourceSettings Anonymous() const
    {
        // Only the address is filled in. Without a bind name the source binds anonymously, and
        // without a base it searches the naming contexts the server names.
        accounts::LdapSourceSettings settings;
        settings.uri = slapd.uri();
        return settings;
    }

    // The first directory source as its stored settings describe it.
    void StoreExchange2000(const QString& server)
    {
        // Only the server and the search base are stored. The other values keep the reader's
        // defaults unless a test writes them before it reads the settings.
        setAccounts(QStringLiteral("E2KServer"), server);
        setAccounts(QStringLiteral("E2KADsPath"), SlapdServer::kSuffix);
    }
};

TEST_F(LdapSourceTest, PeopleOfTheDirectoryAnswerTheAddressBook)
{
    // The book takes ownership of the source, so each set of settings needs a new pair of them.
    AddressBook book(std::make_unique<accounts::LdapAccounts>(Anonymous()));
    EXPECT_EQ(book.SMSUserCount(), 2) << "Ann and Carl have a mobile";

    QString email;
    // The e-mail address and the number are both passed in and filled in. Here the address is
    // empty, so Ann must be found by her number, and her address comes back.
    QString mobile = QStringLiteral("+447700900123");
    QString name;
    QString department;
    ASSERT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(name, QStringLiteral("Ann Smith"));
    EXPECT_EQ(email, QStringLiteral("ann@corp.example"));

    email = QStringLiteral("ANN@corp.example");
    // Cleared so that the address alone has to find her. It is in other capitals than the stored
    // one, and the number comes back as the directory spells it, spaces included.
    mobile.clear();
    ASSERT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(mobile, QStringLiteral("+44 7700 900123"));

    EXPECT_TRUE(book.LookupEmailUser(QStringLiteral("bob@corp.example"), name, department));
    EXPECT_EQ(name, QStringLiteral("Bob Jones"));
    // Carl has no e-mail address in the directory, so a likely looking one must not find him.
    EXPECT_FALSE(book.LookupEmailUser(QStringLiteral("carl@corp.example"), name, department));
    // Cleared, or the address left from the lookup above would still find Ann and hide that the
    // number is unknown.
    email.clear();
    mobile = QStringLiteral("447700900999");
    EXPECT_FALSE(book.LookupSMSUser(email, mobile, name, department));
    // A person with both an address and a mobile counts once in each role: 2 + 2 = 4, though the
    // directory holds three people.
    EXPECT_EQ(book.UserCount(), 4) << "Ann and Bob as e-mail users, Ann and Carl as SMS users";
}

TEST_F(LdapSourceTest, AttributesFiltersAndContainersAreSettings)
{
    // Added to the running server, so the first row below counts three people with a mobile: Ann,
    // Carl and Dora.
    ASSERT_TRUE(slapd.Add({QStringLiteral("dora"), QStringLiteral("Dora Hill"), QString(),
                           QStringLiteral("447700900789")}));
    // The second row filters Carl out, leaving 2. The third still counts 3, as its filter tests
    // the mobile, but it reads the uid as the number, so Carl's number matches nobody. The
    // container counts only with type 1: OU=SMSUsers does no harm under type 0, but under type 1
    // it is searched, does not exist and makes the source unreadable.
    const struct {
        const char* filter;
        const char* mobileAttribute;
        const char* containerType;
        const char* container;
        int smsUsers;   // -1: the source cannot be read
        bool findCarl;  // by his number
    } cases[] = {
        {"(&(objectClass=person)(mobile=*))", "mobile", "0", "OU=SMSUsers", 3, true},
        {"(&(objectClass=person)(mobile=*)(!(uid=carl)))", "mobile", "0", "OU=SMSUsers", 2, false},
        {"(&(objectClass=person)(mobile=*))", "uid", "0", "OU=SMSUsers", 3, false},
        {"(&(objectClass=person)(mobile=*))", "mobile", "1", "ou=People", 3, true},
        {"(&(objectClass=person)(mobile=*))", "mobile", "1", "OU=SMSUsers", -1, false},
    };
    StoreExchange2000(slapd.uri());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " " + c.mobileAttribute + " " + c.containerType + " " + c.container);
        // Each row writes all four values it varies, so nothing carries over from the row before.
        setAccounts(QStringLiteral("E2KSMSUserFilter"), QString::fromLatin1(c.filter));
        setAccounts(QStringLiteral("E2KMobileAttribute"), QString::fromLatin1(c.mobileAttribute));
        setAccounts(QStringLiteral("E2KSMSUsersContType"), QString::fromLatin1(c.containerType));
        setAccounts(QStringLiteral("E2KContSMSUsers"), QString::fromLatin1(c.container));
        // The settings are read when the book is made, so this has to come after the writes above.
        AddressBook book(std::make_unique<accounts::LdapAccounts>(accounts::readExchange2000Settings()));
        if (c.smsUsers < 0) {
            // Making the book must not throw. The error comes with the first question put to the
            // directory.
            EXPECT_THROW(book.SMSUserCount(), ComError);
            continue;
        }
        EXPECT_EQ(book.SMSUserCount(), c.smsUsers);
        QString email;
        QString mobile = QStringLiteral("447700900456");
        QString name;
        QString department;
        EXPECT_EQ(book.LookupSMSUser(email, mobile, name, department), c.findCarl);
    }
}

TEST_F(LdapSourceTest, PickListRowsComeFromTheEnabledSource)
{
    StoreExchange2000(slapd.uri());
    // This value picks the source that makeAddressBook builds, here the one whose settings were
    // stored just above.
    setAccounts(QStringLiteral("AcctSource"), QStringLiteral("2"));
    DataHandler unused;
    const std::unique_ptr<AddressBook> book = accounts::makeAddressBook(unused);
    RecordSetPtr rows = book->UserList();
    ASSERT_TRUE(rows && rows->IsOpen());
    QStringList names;
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext())
        names.append(rows->Field(QStringLiteral("Name")).toString());
    // An LDAP server promises no order for its entries, so the names are sorted before they are
    // compared.
    names.sort();
    // Ann is listed twice, once as an e-mail user and once as an SMS user. The extra parentheses
    // keep the macro from splitting the list at its commas.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann Smith"), QStringLiteral("Ann Smith"), QStringLiteral("Bob Jones"),
                                  QStringLiteral("Carl Field")}));
}

TEST_F(LdapSourceTest, SecondSourceSearchesEveryNamingContextAnonymouslyOrAuthenticated)
{
    // This source is given a host and port without a scheme, where the other tests store a full
    // ldap address.
    setAccounts(QStringLiteral("E55Server"), QStringLiteral("127.0.0.1:%1").arg(slapd.port()));
    setAccounts(QStringLiteral("E55AuthUserName"), SlapdServer::kAdmin);
    // The first row stores a password that would be refused, and still gets an answer, which shows
    // that option 0 does not use it. The last two rows differ only in the password, so the failure
    // is the server's refusal of the bind.
    const struct {
        const char* option;
        const char* password;
        bool answers;
    } cases[] = {{"0", "ignored when anonymous", true}, {"1", "secret", true}, {"1", "wrong", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.password);
        setAccounts(QStringLiteral("E55AuthOpt"), QString::fromLatin1(c.option));
        // The password is stored encrypted, as the reader decrypts it before the bind. Written as
        // plain text, it would not give the right password back.
        setAccounts(QStringLiteral("E55AuthPswd"),
                    modCryptoFunctions::EncryptString(QString::fromLatin1(c.password), cryptosettings::StorageKey()));
        AddressBook book(std::make_unique<accounts::LdapAccounts>(accounts::readExchange55Settings()));
        if (!c.answers) {
            EXPECT_THROW(book.SMSUserCount(), ComError);
            continue;
        }
        EXPECT_EQ(book.SMSUserCount(), 2);
        // Carl has no address in the directory, so only the part before the @ can find him,
        // compared with his uid.
        QString email = QStringLiteral("carl@gw.example"); // uid is this directory's alias
        QString mobile;
        QString name;
        QString department;
        EXPECT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    }
}

TEST_F(LdapSourceTest, AliasAttributeFindsPeopleByTheirLocalPart)
{
    StoreExchange2000(slapd.uri());
    QString email = QStringLiteral("carl@gw.example");
    QString mobile;
    QString name;
    QString department;
    {
        // The book lives in its own block because it keeps the settings it was made with. A change
        // to the alias attribute shows only in a book made afterwards.
        AddressBook book(std::make_unique<accounts::LdapAccounts>(accounts::readExchange2000Settings()));
        EXPECT_FALSE(book.LookupSMSUser(email, mobile, name, department)) << "the default alias is mailNickname";
    }
    setAccounts(QStringLiteral("E2KAliasAttribute"), QStringLiteral("uid"));
    AddressBook book(std::make_unique<accounts::LdapAccounts>(accounts::readExchange2000Settings()));
    // The same address is looked up again, so the failed lookup above must have left it unchanged.
    ASSERT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(mobile, QStringLiteral("447700900456"));
}

TEST_F(LdapSourceTest, FailuresAreErrorsInTheServersWordsNeverAnEmptyBook)
{
    // Nothing listens on this port, so the connection is refused at once and no timeout has to be
    // waited for.
    const quint16 closed = FreePort(30000);
    const struct {
        const char* what;
        QString uri;
        QString name;
        QString password;
        QString base;
        const char* words;
    } cases[] = {
        {"wrong password", slapd.uri(), SlapdServer::kAdmin, QStringLiteral("wrong"), QString(), "Invalid credentials"},
        {"unreachable", QStringLiteral("ldap://127.0.0.1:%1").arg(closed), QString(), QString(), QString(),
         "Can't contact LDAP server"},
        {"missing base", slapd.uri(), QString(), QString(), QStringLiteral("ou=Nobody,dc=corp,dc=example"),
         "No such object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row replaces the address, name, password and both bases. An empty name keeps the
        // bind anonymous, and an empty base keeps the search on the naming contexts, so every row
        // fails for one reason only.
        accounts::LdapSourceSettings settings = Anonymous();
        settings.uri = c.uri;
        settings.bindName = c.name;
        settings.password = c.password;
        // Both bases are set, so the search for SMS users that the count makes meets the missing
        // container too.
        settings.emailBase = c.base;
        settings.smsBase = c.base;
        AddressBook book(std::make_unique<accounts::LdapAccounts>(settings));
        try {
            book.SMSUserCount();
            // Reached when the count returns at all. A count of 0 would look the same as a
            // directory without people, so it is a failure here.
            ADD_FAILURE() << "no error";
        } catch (const ComError& failure) {
            // Caught by hand instead of with EXPECT_THROW, because the text of the error has to be
            // read as well as its type.
            EXPECT_TRUE(failure.description().contains(QString::fromLatin1(c.words)))
                << failure.description().toStdString();
        }
    }
}

TEST_F(LdapSourceTest, DialogTestsReportEachOutcomeInWords)
{
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(FreePort(30000));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(slapd.port());
    // The calls run while the table is built, before the loop starts. The loop only compares the
    // results, so the trace names the row of a wrong result but not of a call that throws.
    const struct {
        const char* what;
        // No value means success; otherwise it holds the text of the failure.
        std::optional<QString> result;
        const char* words; // empty: success
    } cases[] = {
        {"bind", accounts::testDirectoryBind(server, SlapdServer::kSuffix, SlapdServer::kAdmin, SlapdServer::kAdminPassword), ""},
        {"bind by address", accounts::testDirectoryBind(slapd.uri(), SlapdServer::kPeople, SlapdServer::kAdmin,
                                                        SlapdServer::kAdminPassword), ""},
        {"wrong password", accounts::testDirectoryBind(server, SlapdServer::kSuffix, SlapdServer::kAdmin,
                                                       QStringLiteral("wrong")), "Invalid credentials"},
        {"unreachable", accounts::testDirectoryBind(closed, SlapdServer::kSuffix, SlapdServer::kAdmin,
                                                    SlapdServer::kAdminPassword), "Can't contact LDAP server"},
        {"missing base", accounts::testDirectoryBind(server, QStringLiteral("dc=nowhere,dc=example"),
                                                     SlapdServer::kAdmin, SlapdServer::kAdminPassword),
         "No such object"},
        {"query anonymously", accounts::testDirectoryQuery(server, QString(), QString()), ""},
        {"query authenticated", accounts::testDirectoryQuery(server, SlapdServer::kAdmin, SlapdServer::kAdminPassword), ""},
        {"query wrong password", accounts::testDirectoryQuery(server, SlapdServer::kAdmin, QStringLiteral("x")),
         "Invalid credentials"},
        {"query unreachable", accounts::testDirectoryQuery(closed, QString(), QString()), "Can't contact LDAP server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!*c.words) {
            // The message after << is evaluated only when the expectation fails, which is when
            // there is a text to print.
            EXPECT_FALSE(c.result) << c.result->toStdString();
            continue;
        }
        // Stops the test before the next line would read a result that holds no text.
        ASSERT_TRUE(c.result);
        EXPECT_TRUE(c.result->contains(QString::fromLatin1(c.words))) << c.result->toStdString();
    }
}

// A password goes to the directory only over an encrypted connection: by
// StartTLS where the server offers it (this one refuses binds in clear), and
// in clear to a server without it only where the setting allows.
TEST(LdapClearText, APasswordGoesOnlyOverTlsUnlessClearTextIsAllowed)
{
    TempHome home;
    SlapdServer secured;
    // The extra configuration line makes slapd refuse a simple bind on a connection without strong
    // enough encryption. An answer from this server therefore shows that StartTLS was used.
    ASSERT_TRUE(secured.Start({kAnn}, QStringLiteral("security simple_bind=128\n"))) << secured.problem().toStdString();
    SlapdServer plain;
    // Set before the start, so that the server comes up without offering StartTLS.
    plain.withoutTls();
    ASSERT_TRUE(plain.Start({kAnn})) << plain.problem().toStdString();
    const struct {
        const char* name;
        // A reference, as each row uses one of the two running servers above, which have to
        // outlive the table.
        const SlapdServer& server;
        bool allowed;
        const char* failure; // empty: the bind succeeds
    } cases[] = {
        {"StartTLS offered", secured, false, ""},
        {"no StartTLS, clear text refused", plain, false, "The password was not sent"},
        {"no StartTLS, clear text allowed", plain, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::LdapSourceSettings settings;
        settings.uri = c.server.uri();
        settings.bindName = SlapdServer::kAdmin;
        settings.password = SlapdServer::kAdminPassword;
        settings.clearTextBind = c.allowed;
        AddressBook book(std::make_unique<accounts::LdapAccounts>(settings));
        if (*c.failure == 0) {
            // Both servers hold only Ann, so one person means that the bind and the search after
            // it worked.
            EXPECT_EQ(book.SMSUserCount(), 1);
            continue;
        }
        try {
            book.SMSUserCount();
            ADD_FAILURE() << "bound without encryption";
        } catch (const ComError& failure) {
            // The text has to say that the password was held back. A refusal by the server would
            // mean it had already been sent.
            EXPECT_TRUE(failure.description().contains(QString::fromLatin1(c.failure)))
                << failure.description().toStdString();
        }
    }
    // The dialogs' test follows the setting too.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(plain.port());
    // Nothing has been stored for the setting yet, so this call shows the default, which is to
    // refuse. The text must name the setting, so that whoever reads it knows what to change.
    std::optional<QString> refused = accounts::testDirectoryBind(server, SlapdServer::kSuffix, SlapdServer::kAdmin,
                                                                 SlapdServer::kAdminPassword);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("Accounts\\AllowClearTextBind"))) << refused->toStdString();
    setAccounts(QStringLiteral("AllowClearTextBind"), QStringLiteral("1"));
    // The same call now succeeds without anything being rebuilt, so the setting is read at each
    // call.
    EXPECT_EQ(accounts::testDirectoryBind(server, SlapdServer::kSuffix, SlapdServer::kAdmin,
                                          SlapdServer::kAdminPassword),
              std::nullopt);
}

// Without a container set, every naming context the server names is
// searched, not only the first.
TEST(LdapNamingContexts, PeopleOfEveryNamingContextAreFound)
{
    TempHome home;
    SlapdServer slapd;
    const Person dora{QStringLiteral("dora"), QStringLiteral("Dora Bell"), QStringLiteral("dora@branch.example"),
                      QStringLiteral("447700900789")};
    // Dora goes into a second naming context, apart from Ann's.
    ASSERT_TRUE(slapd.Start({kAnn}, QString(), {dora})) << slapd.problem().toStdString();
    accounts::LdapSourceSettings settings;
    settings.uri = slapd.uri();
    AddressBook book(std::make_unique<accounts::LdapAccounts>(settings));
    // Searching only the first context would count 1 here. The lookups below check that Dora can
    // also be found by number and by e-mail address.
    EXPECT_EQ(book.SMSUserCount(), 2) << "Ann and Dora";
    QString email;
    QString mobile = QStringLiteral("447700900789");
    QString name;
    QString department;
    EXPECT_TRUE(book.LookupSMSUser(email, mobile, name, department));
    EXPECT_EQ(name, QStringLiteral("Dora Bell"));
    EXPECT_TRUE(book.LookupEmailUser(QStringLiteral("dora@branch.example"), name, department));
}

TEST(LdapLongLists, MorePeopleThanTheServerGivesInOneAnswerArriveWhole)
{
    TempHome home;
    QList<Person> people;
    // The numbers run from 447700910000 to 447700910699, all different and of the same length, so
    // no two people can be taken for one.
    for (int i = 0; i < 700; ++i)
        people.append({QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i), QString(),
                       QStringLiteral("4477009%1").arg(10000 + i)});
    // At most 300 entries in one answer, as many as asked for in pages.
    SlapdServer slapd;
    // 700 people at no more than 300 an answer take at least three answers, such as 300, 300 and
    // 100. A single search without pages would be cut off by the server at 300.
    ASSERT_TRUE(slapd.Start(people, QStringLiteral("limits * size.soft=300 size.hard=300 size.prtotal=unlimited\n")))
        << slapd.problem().toStdString();
    accounts::LdapSourceSettings settings;
    settings.uri = slapd.uri();
    AddressBook book(std::make_unique<accounts::LdapAccounts>(settings));
    // The exact count shows that no page was lost or read twice.
    EXPECT_EQ(book.SMSUserCount(), 700);
}

} // namespace
} // namespace tessel::test
