// The settings models of the access lists over the configuration table, on
// SQLite and PostgreSQL: what the windows show, store and refuse.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/text/qstringprint.h"
#include "pallor/1/emailaclsettings.h"
#include "pallor/1/smsaclsettings.h"

#include <gtest/gtest.h>

namespace tessel::pallor1 {
namespace {

using test::DatabaseTest;

// Gives the values of a whole list, so that one comparison with a QStringList checks count, order
// and spelling together.
QStringList Values(const QList<pallor::ConfRow>& rows)
{
    return pallor::ConfValues(rows);
}

// Each helper works on the database directly or through a DataHandler of its own, not through the
// settings object under test. A value that the model merely remembers therefore cannot pass for a
// stored one.
class AccessListSettings : public DatabaseTest {
protected:
    QString stored(const QString& cat, const QString& name)
    {
        DataHandler dh;
        return dh.ReadConfItem(cat, name, "<none>");
    }
    // The new key is read back by name, so a name may be used once per test. It is returned as
    // text because addPrefix puts it into its own statement.
    QString addNetwork(const QString& name, const QString& country)
    {
        exec(QStringLiteral("INSERT INTO Networks (NetworkName, Country) VALUES ('%1', '%2')").arg(name, country));
        return scalar(QStringLiteral("SELECT NetworkID FROM Networks WHERE NetworkName = '%1'").arg(name)).toString();
    }
    // networkID goes into the statement without quotes and must be the numeric text that
    // addNetwork returned.
    QString addPrefix(const QString& prefix, const QString& networkID)
    {
        exec(QStringLiteral("INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('%1', %2)").arg(prefix, networkID));
        return scalar(QStringLiteral("SELECT PrefixID FROM Prefixes WHERE Prefix = '%1'").arg(prefix)).toString();
    }
};

TEST_P(AccessListSettings, SmsListOpensEmptyOnDefaultsAndSavesTheOptions)
{
    DataHandler dh;
    SmsAccessListSettings settings(dh);
    settings.LoadOptions();
    settings.LoadLists();
    EXPECT_EQ(settings.numberFilterIndex, 1);
    EXPECT_EQ(settings.networkFilterIndex, 1);
    EXPECT_EQ(settings.notifyState, 0);
    EXPECT_FALSE(settings.canRemoveNumber());
    EXPECT_FALSE(settings.canRemoveNetwork());

    // The network filter is left at its default on purpose: SaveOptions has to write the untouched
    // option as well.
    settings.numberFilterIndex = 0;
    settings.notifyState = 2;
    settings.SaveOptions();
    // The stored switch is the opposite of the list index: index 0 is written as "1" and index 1
    // as "0". LoadOptions has to turn it round again, so the two must change together.
    EXPECT_EQ(stored(kInboundCategory, "ACLNumberFilter"), "1");
    EXPECT_EQ(stored(kInboundCategory, "ACLNetworkFilter"), "0");
    EXPECT_EQ(stored(kInboundCategory, "UnAuthNotify"), "2");

    // A second object starts without the first one's members, so what it shows must come from
    // LoadOptions.
    SmsAccessListSettings reopened(dh);
    reopened.LoadOptions();
    EXPECT_EQ(reopened.numberFilterIndex, 0);
    // The state has more than two values; passing it through a bool would bring 2 back as 1.
    EXPECT_EQ(reopened.notifyState, 2) << "a greyed box stays greyed";
}

TEST_P(AccessListSettings, SmsNumbersAreCheckedStoredOnceAndSorted)
{
    DataHandler dh;
    SmsAccessListSettings settings(dh);
    struct Case {
        const char* typed;
        bool refused;
        const char* storedAs;
    };
    // The order counts: "+12345" is stored first, so "12345" is already a duplicate when its turn
    // comes. Four of the six inputs are accepted, but they leave three entries.
    const Case cases[] = {
        {"+12345", false, "12345"}, {"12345", false, "12345"}, {"-12345", false, "-12345"},
        {"12a45", true, ""},        {"", true, ""},             {"0211", false, "0211"},
    };
    for (const Case& c : cases) {
        // AddNumber changes its argument in place, hence the named variable: "+12345" goes in and
        // "12345" comes back.
        QString number = QString::fromUtf8(c.typed);
        const auto refusal = settings.AddNumber(number);
        // A wrong answer ends the test here, because the list expected after the loop depends on
        // the outcome of each case.
        ASSERT_EQ(refusal.has_value(), c.refused) << c.typed;
        if (refusal) {
            EXPECT_EQ(refusal->title, "Cannot save data");
            EXPECT_EQ(refusal->text, "Please enter a valid Mobile Number");
        } else {
            EXPECT_EQ(number, QString::fromUtf8(c.storedAs));
        }
    }
    EXPECT_EQ(Values(settings.numbers()), (QStringList{"-12345", "0211", "12345"}));
    EXPECT_TRUE(settings.canRemoveNumber());

    // A number stored with its plus is the same entry as one typed without.
    dh.WriteConfItem(kInboundCategory, "ACL_MobileNumber", "+447700900001", true);
    // The row was written past the model, so the lists are read again before the duplicates are
    // tried.
    settings.LoadLists();
    for (const char* typed : {"447700900001", "+447700900001"}) {
        QString number = QString::fromUtf8(typed);
        EXPECT_FALSE(settings.AddNumber(number));
    }
    // The order follows the characters, not the numeric value: '+' comes before '-', and both come
    // before the digits. The entry also keeps the plus it was stored with, although it was typed
    // without one in between.
    EXPECT_EQ(Values(settings.numbers()), (QStringList{"+447700900001", "-12345", "0211", "12345"}));
    settings.RemoveEntry(settings.numbers()[0].confID);

    // Index 0 now means another row, as the list has already closed up after the first removal:
    // first "+447700900001" went, now "-12345" goes.
    settings.RemoveEntry(settings.numbers()[0].confID);
    EXPECT_EQ(Values(settings.numbers()), (QStringList{"0211", "12345"}));
    EXPECT_EQ(SmsAccessListSettings::NumberRemovalTitle(settings.numbers()[0]), "Please confirm - Mobile Number: 0211");
}

TEST_P(AccessListSettings, NetworkPickerOffersOnlyUnlistedPrefixesAndRemovesOneAtATime)
{
    const QString vodafone = addNetwork("Vodafone", "NZ");
    const QString telecom = addNetwork("Telecom", "NZ");
    // Two prefixes share one network, so that a removal working by network instead of by entry
    // would be noticed.
    const QString p1 = addPrefix("6421", vodafone);
    const QString p2 = addPrefix("6422", vodafone);
    const QString p3 = addPrefix("6427", telecom);

    DataHandler dh;
    SmsAccessListSettings settings(dh);
    QList<PrefixRow> offered = settings.UnlistedPrefixes();
    // The size is asserted because the next lines index into the list.
    ASSERT_EQ(offered.size(), 3);
    EXPECT_EQ(offered[0].networkName, "Telecom") << "sorted by network name";
    // The full order is 6427 (Telecom), 6421, 6422, which neither the prefixes nor the order of
    // insertion would give.
    EXPECT_EQ(offered[1].prefix, "6421");

    // AddPrefixes takes prefix IDs, not prefix texts, and networks() shows the result without
    // another LoadLists.
    settings.AddPrefixes({p1, p2});
    ASSERT_EQ(settings.networks().size(), 2);
    offered = settings.UnlistedPrefixes();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].prefixID, p3);

    EXPECT_EQ(SmsAccessListSettings::NetworkRemovalTitle(settings.networks()[0]),
              "Please confirm - Network: Vodafone-NZ (6421)");
    // The key is the ID of the configuration row, not the ID of the prefix it lists.
    settings.RemoveEntry(settings.networks()[0].confID);
    ASSERT_EQ(settings.networks().size(), 1);
    EXPECT_EQ(settings.networks()[0].prefix, "6422") << "the other prefix of the network stays";
    EXPECT_EQ(settings.UnlistedPrefixes().size(), 2) << "a removed prefix is offered again";
}

TEST_P(AccessListSettings, EmailEntriesAreCheckedAndStoredOnceWithoutRegardToCase)
{
    DataHandler dh;
    EmailAccessListSettings settings(dh);
    settings.LoadOptions();
    settings.LoadLists();
    EXPECT_EQ(settings.userFilterIndex, 1);
    EXPECT_FALSE(settings.notify);
    EXPECT_FALSE(settings.canRemoveUser());

    // AddUser returns the refusal to show, so an empty result means "nothing to tell the user" and
    // not necessarily that a row was added.
    EXPECT_FALSE(settings.AddUser("Joe@Example.com"));
    EXPECT_FALSE(settings.AddUser("JOE@example.COM")) << "a duplicate is dropped without a message";
    // "<>" is accepted although it has no at sign, unlike "no-at-sign" below.
    EXPECT_FALSE(settings.AddUser("<>"));
    const auto badUser = settings.AddUser("");
    ASSERT_TRUE(badUser);
    EXPECT_EQ(badUser->text, "Please enter a valid e-mail address");
    EXPECT_TRUE(settings.AddUser("no-at-sign"));
    // Five calls leave two rows: the duplicate and the two refused texts add nothing, and the
    // first spelling of the address is the one kept.
    EXPECT_EQ(Values(settings.users()), (QStringList{"<>", "Joe@Example.com"}));

    struct Case {
        const char* domain;
        bool refused;
    };
    // Complete addresses are refused here, with or without a wildcard. A text that fails as an
    // address passes as a domain: "10.1.2" has three parts, "10.1.2.3.4" has five, and 300 is
    // above 255.
    const Case domains[] = {
        {"example.com", false}, {"10.1.2.3", true},    {"10.*.2.3", true},   {"", true},
        {"10.1.2", false},      {"10.1.2.3.4", false}, {"10.1.2.300", false},
    };
    for (const Case& c : domains) {
        const auto refusal = settings.AddDomain(QString::fromUtf8(c.domain));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.domain;
        if (refusal) {
            EXPECT_EQ(refusal->text, "Please enter a valid Domain Name");
        }
    }
    EXPECT_EQ(Values(settings.domains()), (QStringList{"10.1.2", "10.1.2.3.4", "10.1.2.300", "example.com"}));

    settings.userFilterIndex = 0;
    settings.domainFilterIndex = 0;
    settings.notify = true;
    settings.SaveOptions();
    EmailAccessListSettings reopened(dh);
    reopened.LoadOptions();
    EXPECT_EQ(reopened.userFilterIndex, 0);
    EXPECT_EQ(reopened.domainFilterIndex, 0);
    EXPECT_TRUE(reopened.notify);
    // Index 3 is the last of the four sorted domains, "example.com".
    EXPECT_EQ(EmailAccessListSettings::DomainRemovalTitle(settings.domains()[3]), "Please confirm - Domain: example.com");
}

// TEST_P only defines the tests; this line supplies the databases they run on.
TESSEL_ON_BOTH_DATABASES(AccessListSettings);

TEST(IPAddress, FourPartsOfZeroTo255)
{
    struct Case {
        const char* text;
        bool wildcard;
        bool valid;
    };
    // "10.*.2.3" appears twice because only the flag decides whether a star may stand for a part.
    // The other cases cover the upper limit 255, too few and too many parts, an empty part, a
    // sign, letters, and a leading blank, which is tolerated.
    const Case cases[] = {
        {"10.1.2.3", false, true},    {"10.*.2.3", false, false}, {"10.*.2.3", true, true},
        {"1.2.3.99999", false, false}, {"10.1.2", false, false},   {"10.1.2.3.4", false, false},
        {"10.1.2.300", false, false}, {"255.255.255.255", false, true}, {"10.1..3", false, false},
        {" 10.1.2.3", false, true},   {"10.1.2.-1", false, false}, {"10.1.2.254.6", false, false},
        {"a.b.c.d", false, false},    {"*.*.*.*", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidIPAddress(QString::fromUtf8(c.text), c.wildcard), c.valid)
            << c.text << " wildcard " << c.wildcard;
}

} // namespace
} // namespace tessel::pallor1
