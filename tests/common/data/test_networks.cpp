// Networks, prefixes and costs on SQLite and PostgreSQL, and the network and
// cost lookups over them: first match in the order given, bands across
// midnight, exact money with "." whatever the locale.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "common/data/networklookup.h"
#include "platform/data/dataerrors.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using Recorded = RecordedHandler<>;

// The calls are recorded in the order they are made, so the expected list must follow the same
// sequence as the calls. Adding a method means adding its entry at the matching place. The second
// member of an entry is true for the Get methods and false for those that write or delete, and
// each quad gives a parameter's name, type, size and value.
TEST(NetworkParams, EachMethodRunsItsProcedureWithItsParameters)
{
    Recorded r;
    DataHandler& dh = *r.handler;
    // Both are named variables because WriteNetwork and WriteCost change the argument they are
    // given, so the test can look at them afterwards.
    QString country = QStringLiteral("new Zealand");
    QString costID = QStringLiteral("3");
    dh.GetPrefixes();
    dh.GetCosts("O");
    // Without an argument GetCosts still sends the Direction parameter, with empty text as its
    // value.
    dh.GetCosts();
    dh.GetNetworkList();
    dh.GetNetworks();
    dh.GetCountries();
    dh.WriteNetwork("0", "One NZ", country);
    dh.DeleteNetwork("5");
    dh.WritePrefix("0", "6421", "5", "1");
    dh.DeletePrefix("9");
    dh.GetPrefix("6421");
    dh.WriteCost(costID, "Peak", "08:00:00", "17:00:00", "0.15", "5", "O", "1");
    dh.DeleteCost("3");
    dh.GetACLNetworks();
    dh.GetACLNetworkList("Pallor1_Inbound", "ACL_Network");

    const ExpectedCall expected[] = {
        {"SMS_GetPrefixes", true, {}},
        {"SMS_GetCosts", true, {quad("Direction", 129, 1, "O")}},
        {"SMS_GetCosts", true, {quad("Direction", 129, 1, "")}},
        {"SMS_GetNetworkList", true, {}},
        {"SMS_GetNetworks", true, {}},
        {"SMS_GetCountries", true, {}},
        {"SMS_WriteNetwork",
         false,
         {quad("NetworkID", 2, 2, "0"), quad("NetworkName", 200, 255, "One NZ"),
          quad("Country", 200, 255, "NEW ZEALAND")}},
        {"SMS_DeleteNetwork", false, {quad("NetworkID", 2, 2, "5")}},
        {"SMS_WritePrefix",
         false,
         {quad("PrefixID", 2, 2, "0"), quad("Prefix", 200, 255, "6421"), quad("NetworkID", 2, 2, "5"),
          quad("LocalNetwork", 2, 2, "1")}},
        {"SMS_DeletePrefix", false, {quad("PrefixID", 2, 2, "9")}},
        {"SMS_GetPrefix", true, {quad("Prefix", 200, 50, "6421")}},
        {"SMS_WriteCost",
         false,
         {quad("CostID", 2, 2, "3"), quad("CostName", 200, 255, "Peak"), quad("StartTime", 129, 8, "08:00:00"),
          quad("EndTime", 129, 8, "17:00:00"), quad("CostValue", 6, 4, "0.15"), quad("NetworkID", 2, 2, "5"),
          quad("Direction", 129, 1, "O"), quad("Enabled", 2, 2, "1")}},
        {"SMS_DeleteCost", false, {quad("CostID", 2, 2, "3")}},
        {"SMS_GetACLNetworks", true, {}},
        {"SMS_GetACLNetworkList",
         true,
         {quad("ConfCat", 200, 255, "Pallor1_Inbound"), quad("ConfName", 200, 255, "ACL_Network")}},
    };
    // A fatal failure inside a helper only leaves the helper, so this wrapper is what stops the
    // test there.
    ASSERT_NO_FATAL_FAILURE(expectCalls(r.access->calls, expected));
    EXPECT_EQ(country, "NEW ZEALAND") << "the caller's variable is upper-cased too";
    // "3" is already a number, so WriteCost hands it back unchanged.
    EXPECT_EQ(costID, "3");
}

// An ID that is empty or not a number is sent as 0. The amount is treated more narrowly: empty
// text and a lone "." become 0, while "abc" goes out as it stands and is left for the database to
// refuse. " 7 " counts as a number and keeps its blanks.
TEST(NetworkParams, WriteCostSendsZeroForAnIdOrAmountThatIsNoNumber)
{
    const struct {
        const char* costID;
        const char* costValue;
        const char* sentID;
        const char* sentValue;
    } cases[] = {
        {"", ".", "0", "0"},   {"abc", "", "0", "0"},     {" 7 ", "1234.57", " 7 ", "1234.57"},
        {"12", ".5", "12", ".5"}, {"0", "abc", "0", "abc"},
    };
    for (const auto& c : cases) {
        // A new recorder for each case keeps calls[0] the call of this case.
        Recorded r;
        QString costID = QString::fromLatin1(c.costID);
        r.handler->WriteCost(costID, "Peak", "08:00:00", "17:00:00", QString::fromLatin1(c.costValue), "5", "O", "1");
        ASSERT_EQ(r.access->calls.size(), 1);
        const SPParameters& p = r.access->calls[0].params;
        // Parameters are picked by position: 0 is CostID and 4 is CostValue, in the order
        // EachMethodRunsItsProcedureWithItsParameters lists them.
        EXPECT_EQ(p[0].value.toString(), QLatin1String(c.sentID)) << c.costID;
        EXPECT_EQ(costID, QLatin1String(c.sentID)) << "written back: " << c.costID;
        EXPECT_EQ(p[4].value.toString(), QLatin1String(c.sentValue)) << c.costValue;
    }
}

// With every database call failing, five writers turn the error into an event with their own text.
// DeleteNetwork and the readers let the ComError through to the caller, so code that calls them
// has to catch it.
TEST(NetworkParams, WritersReportTheirOwnMessageOthersRaise)
{
    Recorded r;
    r.access->failure = ComError(error::IntegrityViolation, QStringLiteral("SQLite"), QStringLiteral("in use"));
    EventRecorder log(*r.handler);
    DataHandler& dh = *r.handler;
    QString country = QStringLiteral("NZ");
    QString costID = QStringLiteral("1");
    // The entries of a braced list are evaluated from first to last, so the events are logged in
    // the order of this table and can be compared one by one.
    const WriterResult writers[] = {
        {dh.WriteNetwork("0", "N", country), "Unable to write Network item due to a database error"},
        {dh.WritePrefix("0", "64", "5", "0"), "Unable to write Prefix item due to a database error"},
        {dh.DeletePrefix("1"), "Unable to remove Prefix item due to a database error"},
        {dh.WriteCost(costID, "C", "00:00:00", "23:59:59", "1", "2", "E", "1"),
         "Unable to write Cost item due to a database error"},
        {dh.DeleteCost("1"), "Unable to remove Cost item due to a database error"},
    };
    // The common ending is built from the ComError set above: its source, its number and its
    // description. -2147217873 is error::IntegrityViolation read as a signed number.
    ASSERT_NO_FATAL_FAILURE(
        expectWriterReports(log.events, writers, QStringLiteral(": [SQLite: -2147217873. in use]")));
    try {
        dh.DeleteNetwork("5");
        ADD_FAILURE() << "DeleteNetwork traps nothing";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::IntegrityViolation);
        EXPECT_EQ(e.description(), "in use");
    }
    // These five share one signature and can go through a single member pointer. GetCosts and
    // GetPrefix take an argument and are called by themselves below.
    for (auto reader : {&DataHandler::GetPrefixes, &DataHandler::GetNetworkList, &DataHandler::GetNetworks,
                        &DataHandler::GetCountries, &DataHandler::GetACLNetworks})
        EXPECT_THROW((dh.*reader)(), ComError);
    EXPECT_THROW(dh.GetCosts("O"), ComError);
    EXPECT_THROW(dh.GetPrefix("64"), ComError);
    // The count is still that of the five writers, so neither DeleteNetwork nor a reader logged an
    // event before throwing.
    EXPECT_EQ(log.events.size(), qsizetype(std::size(writers)));
}

// Rows in the lookup tests give their values by position, in this column order.
const QStringList kPrefixColumns{"PrefixID", "Prefix", "Network", "NetworkID", "LocalNetwork"};

// The lookup drops one leading "+" and takes the first row whose prefix begins the number; it does
// not look for the longest. "+6421555" matches both "64" and "6421", so it gives 5 or 7 depending
// on which row comes first. "642" is shorter than "6421" and falls through to "64". A second "+"
// or a leading "00" is not removed, so those numbers match nothing and give network 1.
TEST(NetworkLookup, FirstMatchingPrefixInTheOrderGiven)
{
    const QList<QVariantList> shortFirst{{1, "64", "Five", 5, 0}, {2, "6421", "Seven", 7, 1}};
    const QList<QVariantList> longFirst{shortFirst[1], shortFirst[0]};
    const struct {
        QList<QVariantList> rows;
        const char* number;
        qint16 network;
        const char* name;
    } cases[] = {
        {shortFirst, "+6421555", 5, "Five"},
        {longFirst, "+6421555", 7, "Seven"},
        {longFirst, "6422555", 5, "Five"},
        {longFirst, "006421555", 1, "Unknown Network"},
        {longFirst, "++6421555", 1, "Unknown Network"},
        {longFirst, "642", 5, "Five"},
        {longFirst, "6", 1, "Unknown Network"},
        {longFirst, "", 1, "Unknown Network"},
        {{}, "6421555", 1, "Unknown Network"},
    };
    for (const auto& c : cases) {
        Recorded r;
        r.answer(kPrefixColumns, c.rows);
        // Starting with other text shows that the name is overwritten even when no prefix matches.
        QString name = QStringLiteral("left over");
        EXPECT_EQ(modNetworks::GetNetwork(*r.handler, c.number, name), c.network) << c.number;
        EXPECT_EQ(name, QLatin1String(c.name)) << c.number;
        // Each lookup reads the prefix list exactly once, also for an empty number.
        ASSERT_EQ(r.access->calls.size(), 1);
        EXPECT_EQ(r.access->calls[0].procedure, "SMS_GetPrefixes");
    }
}

// A caller cannot tell a failed read from a number without a matching prefix: both give network 1
// and "Unknown Network", and nothing is logged. Code that needs the difference has to call
// GetPrefixes itself, which throws.
TEST(NetworkLookup, FailureGivesTheUnknownNetworkUnreported)
{
    Recorded r;
    r.access->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("busy"));
    EventRecorder log(*r.handler);
    QString name;
    EXPECT_EQ(modNetworks::GetNetwork(*r.handler, "6421555", name), 1);
    EXPECT_EQ(name, "Unknown Network");

    // The stored failure has to be cleared first, or the answers set below would not be reached.
    r.access->failure.reset();
    r.answer({"Prefix", "Network"}, {{"64", "Five"}});
    EXPECT_EQ(modNetworks::GetNetwork(*r.handler, "6421555", name), 1) << "no NetworkID column";
    // The prefix "64" does match here, but "five" cannot be turned into a network number, so the
    // result falls back to 1.
    r.answer(kPrefixColumns, {{1, "64", "Five", "five", 0}});
    EXPECT_EQ(modNetworks::GetNetwork(*r.handler, "6421555", name), 1) << "a NetworkID that is no number";
    EXPECT_TRUE(log.events.isEmpty());
}

const QStringList kCostColumns{"CostID", "CostName", "Network", "NetworkID", "StartTime", "EndTime",
                               "CostValue", "Currency", "Direction", "Enabled"};

// Builds one row in the order of kCostColumns. Direction stays "O" and Enabled stays 1 because the
// lookup relies on the procedure to select by them; EmptyDateReadsNothingAndDirectionIsPassedOn
// asks for "I" and still gets the price of such a row.
QVariantList costRow(int network, const char* start, const char* end, const char* value)
{
    return {1, "cost", "net", network, start, end, value, QVariant(), "O", 1};
}

// A row applies when its network is the one asked for, or 2 for all networks, and its band holds
// the time of day. The first such row gives the price, so the order of the rows matters.
TEST(CostLookup, BandsNetworksAndTheFirstMatch)
{
    // The start is later than the end, so the band runs over midnight: a time fits when it is at
    // or after 22:00:00, or at or before 06:00:00. 23:30:00 and 05:59:59 fit, 12:00:00 does not.
    const QList<QVariantList> night{costRow(5, "22:00:00", "06:00:00", "0.1500")};
    const QList<QVariantList> day{costRow(5, "08:00:00", "17:00:00", "0.2500")};
    // Network 9 has its own row and network 4 has none. Network 4 therefore gets the 1.0000 of
    // network 2, while network 9 gets 0.3 or 1 depending on which row comes first.
    const QList<QVariantList> ownThenAll{costRow(9, "00:00:00", "23:59:59", "0.3000"),
                                         costRow(2, "00:00:00", "23:59:59", "1.0000")};
    const QList<QVariantList> allThenOwn{ownThenAll[1], ownThenAll[0]};
    // Both ends of a band count, so 06:00:00 is inside and 06:00:01 is outside. A date without a
    // time is midnight, which the night band covers. Equal start and end cover the whole day, so
    // 10:00 to 10:00 still prices 03:00. A band from 10:00 to 09:00 leaves out only the time
    // between them, where 09:30 falls. An unreadable date or band gives "0", the same answer as no
    // match and as a free item.
    const struct {
        QList<QVariantList> rows;
        qint16 network;
        const char* when;
        const char* cost;
    } cases[] = {
        {night, 5, "2024-03-01 23:30:00", "0.15"},
        {night, 5, "2024-03-01 05:59:59", "0.15"},
        {night, 5, "2024-03-01 06:00:00", "0.15"},
        {night, 5, "2024-03-01 06:00:01", "0"},
        {night, 5, "2024-03-01 12:00:00", "0"},
        {night, 5, "2024-03-01", "0.15"},
        {day, 5, "2024-03-01 08:00:00", "0.25"},
        {day, 5, "2024-03-01 17:00:00", "0.25"},
        {day, 5, "2024-03-01T12:00", "0.25"},
        {day, 5, "2024/03/01 07:59:59", "0"},
        {day, 5, "17:00:01", "0"},
        {day, 6, "2024-03-01 12:00:00", "0"},
        {ownThenAll, 9, "2024-03-01 12:00:00", "0.3"},
        {ownThenAll, 4, "2024-03-01 12:00:00", "1"},
        {allThenOwn, 9, "2024-03-01 12:00:00", "1"},
        {{costRow(5, "10:00:00", "10:00:00", "0.5")}, 5, "2024-03-01 03:00:00", "0.5"},
        {{costRow(5, "10:00:00", "09:00:00", "0.5")}, 5, "2024-03-01 09:30:00", "0"},
        {{costRow(5, "00:00:00", "23:59:59", "0.0000")}, 5, "2024-03-01 09:30:00", "0"},
        {{}, 5, "2024-03-01 12:00:00", "0"},
        {day, 5, "not a date", "0"},
        {day, 5, "2024-02-30 12:00:00", "0"},
        {{costRow(5, "8 o'clock", "17:00:00", "0.25")}, 5, "2024-03-01 12:00:00", "0"},
    };
    for (const auto& c : cases) {
        Recorded r;
        r.answer(kCostColumns, c.rows);
        EXPECT_EQ(modCosts::GetMessageCost(*r.handler, c.network, c.when, "O"), QLatin1String(c.cost))
            << c.when << " on network " << c.network;
    }
}

// An empty date returns "0" before any database call. The direction is handed to SMS_GetCosts as
// given, and a failed read also gives "0" without an event.
TEST(CostLookup, EmptyDateReadsNothingAndDirectionIsPassedOn)
{
    Recorded r;
    // A row of network 2 covering the whole day would price network 5 at any time, so the "0"
    // below can only come from the empty date.
    r.answer(kCostColumns, {costRow(2, "00:00:00", "23:59:59", "0.2")});
    EXPECT_EQ(modCosts::GetMessageCost(*r.handler, 5, QString(), "O"), "0");
    EXPECT_TRUE(r.access->calls.isEmpty());
    EXPECT_EQ(modCosts::GetMessageCost(*r.handler, 5, "2024-03-01 10:00:00", "I"), "0.2");
    // Two lookups have been made but only one call is recorded, the one with a date.
    ASSERT_EQ(r.access->calls.size(), 1);
    EXPECT_EQ(r.access->calls[0].procedure, "SMS_GetCosts");
    EXPECT_EQ(r.access->calls[0].params, SPParameters{quad("Direction", 129, 1, "I")});

    r.access->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("busy"));
    EventRecorder log(*r.handler);
    EXPECT_EQ(modCosts::GetMessageCost(*r.handler, 5, "2024-03-01 10:00:00", "O"), "0");
    EXPECT_TRUE(log.events.isEmpty());
}

TEST(CostLookup, AmountsAreExactWithAPointWhateverTheLocale)
{
    // Holds the default locale in force before the test, so that it can be put back at the end.
    // The default belongs to the whole process and would otherwise carry over into later tests.
    const QLocale previous;
    // German writes a comma as the decimal sign and a point between thousands, so code that
    // followed the default locale would misread "1234.5700" or print "1234,57".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Zeros at the end of the fraction are dropped, and the point with them when nothing is left:
    // "2.0000" becomes "2", while "10" keeps its zero. The last amount has 17 significant digits.
    // A double of that size moves in steps of 1/64, about 0.0156, and could not hold .758, so the
    // amount must not pass through one.
    const struct {
        QVariant stored;
        const char* shown;
    } cases[] = {
        {"0.1500", "0.15"}, {"2.0000", "2"},   {"0.0000", "0"},     {"-0.5000", "-0.5"},
        {"1234.5700", "1234.57"}, {"0.0001", "0.0001"}, {"10", "10"}, {"92233720368547.7580", "92233720368547.758"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modCosts::FormatCostValue(c.stored.toString()), QLatin1String(c.shown)) << c.shown;
    // Text that is not an amount gives empty text, not "0". A decimal comma is refused even while
    // the German locale is the default.
    EXPECT_EQ(modCosts::FormatCostValue("abc"), QString());
    EXPECT_EQ(modCosts::FormatCostValue("0,15"), QString());

    Recorded r;
    r.answer(kCostColumns, {costRow(2, "00:00:00", "23:59:59", "1234.5700")});
    // The same amount taken through the whole lookup, still under the German locale.
    EXPECT_EQ(modCosts::GetMessageCost(*r.handler, 5, "2024-03-01 10:00:00", "O"), "1234.57");
    QLocale::setDefault(previous);
}

// The result is 0 to 86399, which leaves -1 free to mean unreadable. "2024-03-01 9:05" gives 9 *
// 3600 + 5 * 60 = 32700. Seconds may be missing, a "T" may stand between date and time, and blanks
// around the text are ignored. The date is checked too: month 13 gives -1 although its time is
// good.
TEST(CostLookup, SecondsOfDayReadsTheTimeOfADateAndTime)
{
    const struct {
        const char* text;
        int seconds;
    } cases[] = {
        {"2024-03-01 00:00:00", 0},  {"2024-03-01 23:59:59", 86399}, {"2024-03-01 9:05", 32700},
        {" 2024-3-1T01:00:01 ", 3601}, {"2024-03-01", 0},            {"12:30:15", 45015},
        {"24:00:00", -1},            {"2024-13-01 10:00:00", -1},   {"10:61", -1},
        {"", -1},                    {"Fri, 01 Mar 2024 10:00:00 +1300", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modCosts::SecondsOfDay(c.text), c.seconds) << c.text;
}

// Runs the tests against a real database that holds three extra networks, 5, 7 and 9, whose
// numbers the tests use directly.
class Networks : public DatabaseTest {
protected:
    void SetUp() override
    {
        // The base class has to set up first, since the inserts below go to the database it
        // provides.
        DatabaseTest::SetUp();
        // The schema already brings four networks: All Networks, Unknown Network and the E-mail
        // and XML carriers. With these three there are 7, the count the tests start from.
        exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (5, 'Five', 'NEW ZEALAND')");
        exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (7, 'Seven', 'NEW ZEALAND')");
        exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (9, 'Nine', 'AUSTRALIA')");
    }
    // Adds a cost item, since an ID of "0" means a new one. The ID handed back stays in the local
    // variable, so tests that need it read it from the table. Mind the order: network and
    // direction come before the times here but after the amount in WriteCost.
    bool writeCost(DataHandler& dh, const QString& name, const QString& network, const QString& direction,
                   const QString& start, const QString& end, const QString& value, const QString& enabled = "1")
    {
        QString id = QStringLiteral("0");
        return dh.WriteCost(id, name, start, end, value, network, direction, enabled);
    }
};

TEST_P(Networks, NetworksAreAddedChangedAndListed)
{
    DataHandler dh;
    QString country = QStringLiteral("Samoa");
    ASSERT_TRUE(dh.WriteNetwork("0", "Digicel", country));
    EXPECT_EQ(country, "SAMOA");
    // WriteNetwork returns only success or failure, so the new number has to be looked up by name.
    const QString id = scalar("SELECT NetworkID FROM Networks WHERE NetworkName = 'Digicel'").toString();
    EXPECT_GT(id.toInt(), 9) << "a new number, after the ones in use";
    QString newCountry = QStringLiteral("tonga");
    // An ID other than "0" changes the existing row, so the count stays at 7 + 1 = 8.
    ASSERT_TRUE(dh.WriteNetwork(id, "Digicel Tonga", newCountry));
    EXPECT_EQ(rowCount("Networks"), 8);

    const RecordSetPtr networks = dh.GetNetworks();
    EXPECT_EQ(column(networks, "NetworkName"),
              (QStringList{"All Networks", "Digicel Tonga", "E-mail Carrier Network", "Five", "Nine", "Seven",
                           "Unknown Network", "XML Carrier Network"}));
    EXPECT_TRUE(column(networks, "Country").contains("TONGA"));
    EXPECT_TRUE(column(networks, "NetworkID").contains(id));
    const RecordSetPtr list = dh.GetNetworkList();
    EXPECT_TRUE(column(list, "Network").contains("All Networks"));
    EXPECT_TRUE(column(list, "NetworkID").contains("2"));
    // SAMOA is gone because the one network that had it was just changed to TONGA.
    EXPECT_EQ(column(dh.GetCountries(), "Country"), (QStringList{"AUSTRALIA", "CARRIERS", "NEW ZEALAND", "TONGA"}))
        << "each country once, without the reserved ones";
}

// A network that a prefix or a cost item refers to stays, and the attempt throws. Network 5 is
// held by a prefix and 7 by a cost, while 9 is unused and can go.
TEST_P(Networks, NetworkInUseCannotBeDeleted)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WritePrefix("0", "6421", "5", "0"));
    ASSERT_TRUE(writeCost(dh, "Peak", "7", "O", "08:00:00", "17:00:00", "0.2"));
    const struct {
        const char* network;
        const char* table;
    } cases[] = {{"5", "Prefixes"}, {"7", "Costs"}};
    for (const auto& c : cases) {
        try {
            dh.DeleteNetwork(c.network);
            ADD_FAILURE() << "network " << c.network << " was deleted";
        } catch (const ComError& e) {
            // As a signed number this is -2147217873, the code that
            // WritersReportTheirOwnMessageOthersRaise expects for error::IntegrityViolation on
            // both databases.
            EXPECT_EQ(e.number(), qint32(0x80040E2Fu));
            // The description names the table that still refers to the network, so the two
            // refusals can be told apart.
            EXPECT_TRUE(e.description().contains(QLatin1String(c.table))) << e.description().toStdString();
        }
    }
    EXPECT_EQ(rowCount("Networks"), 7);
    EXPECT_TRUE(dh.DeleteNetwork("9"));
    EXPECT_EQ(rowCount("Networks"), 6);
    // Removing network 9 leaves the prefix and the cost of the other networks in place.
    EXPECT_EQ(rowCount("Prefixes"), 1);
    EXPECT_EQ(rowCount("Costs"), 1);
}

TEST_P(Networks, PrefixesAndTheNetworkLookup)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WritePrefix("0", "64", "5", "0"));
    ASSERT_TRUE(dh.WritePrefix("0", "6421", "7", "1"));
    ASSERT_TRUE(dh.WritePrefix("0", "61", "9", "0"));
    const RecordSetPtr all = dh.GetPrefixes();
    // Longer prefixes come first and equal lengths go by their text, so "6421" precedes "61" and
    // "64". GetNetwork depends on this: it stops at the first match, and with "64" in front
    // network 7 would not be found.
    EXPECT_EQ(column(all, "Prefix"), (QStringList{"6421", "61", "64"})) << "the most specific first";
    EXPECT_EQ(column(all, "Network"), (QStringList{"Seven", "Nine", "Five"}));
    EXPECT_EQ(column(all, "LocalNetwork"), (QStringList{"1", "0", "0"}));
    // The filter narrows this record set itself, so RecordCount then counts only the matching
    // rows.
    all->SetFilter("LocalNetwork='1'");
    EXPECT_EQ(all->RecordCount(), 1) << "the modem driver finds the local prefixes";

    QString name;
    EXPECT_EQ(modNetworks::GetNetwork("+6421555", name), 7);
    EXPECT_EQ(name, "Seven");
    // "6421" does not begin this number, so the lookup goes on to "64". The third argument names
    // the database to use.
    EXPECT_EQ(modNetworks::GetNetwork("6422555", name, connectionText()), 5);
    EXPECT_EQ(name, "Five");
    EXPECT_EQ(modNetworks::GetNetwork("4420", name), 1);
    EXPECT_EQ(name, "Unknown Network");
    EXPECT_EQ(modNetworks::GetNetwork("6421", name, "sqlite:" + home().filePath("none/x.db")), 1)
        << "an unusable database gives the unknown network";

    const RecordSetPtr one = dh.GetPrefix("64");
    ASSERT_EQ(one->RecordCount(), 1);
    EXPECT_EQ(one->Field("Network").toString(), "Five");
    const QString id = one->Field("PrefixID").toString();
    // GetPrefix compares the whole text, unlike GetNetwork: "642" finds no row although the prefix
    // "64" would match it as a number.
    EXPECT_EQ(dh.GetPrefix("642")->RecordCount(), 0);
    // Writing with an existing ID changes both the prefix and its network in place, so "64"
    // becomes "640" of network 9. Deleting that row then leaves two of the three.
    ASSERT_TRUE(dh.WritePrefix(id, "640", "9", "1"));
    EXPECT_EQ(dh.GetPrefix("640")->Field("Network").toString(), "Nine");
    ASSERT_TRUE(dh.DeletePrefix(id));
    EXPECT_EQ(rowCount("Prefixes"), 2);
}

// Six items show which rows each direction returns and in what order, and then how the lookup
// prices from them.
TEST_P(Networks, CostsByDirectionAndTheCostLookup)
{
    DataHandler dh;
    // The item for all networks is written first, so its last place in the lists below comes from
    // the procedure and not from the order of writing.
    ASSERT_TRUE(writeCost(dh, "All day", "2", "E", "00:00:00", "23:59:59", "1"));
    ASSERT_TRUE(writeCost(dh, "Night", "5", "O", "22:00:00", "06:00:00", "0.15"));
    ASSERT_TRUE(writeCost(dh, "Inbound", "5", "I", "00:00:00", "23:59:59", "0.05"));
    ASSERT_TRUE(writeCost(dh, "Either", "7", "E", "08:00:00", "17:00:00", "1234.567"));
    ASSERT_TRUE(writeCost(dh, "Off", "5", "O", "08:00:00", "17:00:00", "9", "0"));
    ASSERT_TRUE(writeCost(dh, "Free", "9", "O", "00:00:00", "23:59:59", "."));

    // "E" and no direction return every item, including the disabled one. "O" and "I" leave out
    // disabled items and add those stored as "E".
    EXPECT_EQ(column(dh.GetCosts("E"), "CostName").size(), 6) << "the editor sees every item";
    EXPECT_EQ(column(dh.GetCosts(), "CostName").size(), 6);
    // Network 2 has the lowest number here and still comes last. If it came first, the lookup
    // would stop at "All day" and price every network at 1.
    EXPECT_EQ(column(dh.GetCosts("O"), "CostName"), (QStringList{"Night", "Either", "Free", "All day"}))
        << "enabled, outbound or either, own networks before all networks";
    EXPECT_EQ(column(dh.GetCosts("I"), "CostName"), (QStringList{"Inbound", "Either", "All day"}));
    EXPECT_EQ(dh.GetCosts("X")->RecordCount(), 0) << "an unknown direction";
    const RecordSetPtr costs = dh.GetCosts("O");
    for (const char* name : {"CostID", "CostName", "Network", "NetworkID", "StartTime", "EndTime", "CostValue",
                             "Currency", "Direction", "Enabled"})
        EXPECT_TRUE(costs->HasField(QString::fromLatin1(name))) << name;
    EXPECT_EQ(column(costs, "Network").first(), "Five");

    EXPECT_EQ(modCosts::GetMessageCost(5, "2024-03-01 23:30:00", "O"), "0.15");
    // On network 5 the Night band does not cover noon and "Off" is disabled, so the price comes
    // from "All day".
    EXPECT_EQ(modCosts::GetMessageCost(5, "2024-03-01 12:00:00", "O"), "1") << "the disabled item does not price";
    EXPECT_EQ(modCosts::GetMessageCost(5, "2024-03-01 12:00:00", "I"), "0.05");
    EXPECT_EQ(modCosts::GetMessageCost(7, "2024-03-01 12:00:00", "O"), "1234.567");
    // "All day" would give 1, so "0" shows that the free item of network 9 was matched.
    EXPECT_EQ(modCosts::GetMessageCost(9, "2024-03-01 12:00:00", "O"), "0") << "a cost of 0 written as \".\"";
    EXPECT_EQ(modCosts::GetMessageCost(4, "2024-03-01 12:00:00", "O"), "1");
    EXPECT_EQ(modCosts::GetMessageCost(4, "", "O"), "0");

    QString id = scalar("SELECT CostID FROM Costs WHERE CostName = 'Night'").toString();
    // 21:30 lies outside the old band from 22:00 and would have cost 1. The new band from 21:00
    // covers it at 0.1.
    ASSERT_TRUE(dh.WriteCost(id, "Night", "21:00:00", "05:00:00", "0.1", "5", "O", "1"));
    EXPECT_EQ(rowCount("Costs"), 6);
    EXPECT_EQ(modCosts::GetMessageCost(5, "2024-03-01 21:30:00", "O"), "0.1");
    ASSERT_TRUE(dh.DeleteCost(id));
    EXPECT_EQ(rowCount("Costs"), 5);
}

// The access list stores the PrefixID as the value of a configuration item, and GetACLNetworkList
// joins those values to their prefix and network. GetACLNetworks returns the prefixes whether
// listed or not.
TEST_P(Networks, AccessListNetworksComeWithTheirPrefixes)
{
    DataHandler dh;
    ASSERT_TRUE(dh.WritePrefix("0", "6421", "5", "0"));
    ASSERT_TRUE(dh.WritePrefix("0", "6427", "7", "0"));
    const QString first = scalar("SELECT PrefixID FROM Prefixes WHERE Prefix = '6421'").toString();
    ASSERT_TRUE(dh.WriteConfItem("Pallor1_Inbound", "ACL_Network", first, true));
    // A stored value that is not a number has to be passed over, not make the whole query fail.
    ASSERT_TRUE(dh.WriteConfItem("Pallor1_Inbound", "ACL_Network", "not a prefix", true));
    // The same prefix under another category must not add a second row to the Inbound list.
    ASSERT_TRUE(dh.WriteConfItem("Pallor1_Outbound", "ACL_Network", first, true));

    const RecordSetPtr all = dh.GetACLNetworks();
    EXPECT_EQ(column(all, "Prefix"), (QStringList{"6421", "6427"}));
    EXPECT_EQ(column(all, "NetworkName"), (QStringList{"Five", "Seven"}));
    EXPECT_TRUE(all->HasField("Country") && all->HasField("PrefixID"));

    const RecordSetPtr listed = dh.GetACLNetworkList("Pallor1_Inbound", "ACL_Network");
    EXPECT_EQ(column(listed, "Prefix"), QStringList{"6421"});
    EXPECT_EQ(column(listed, "NetworkName"), QStringList{"Five"});
    EXPECT_EQ(column(listed, "Country"), QStringList{"NEW ZEALAND"});
    EXPECT_EQ(column(listed, "PrefixID"), QStringList{first});
    EXPECT_EQ(listed->RecordCount(), 1);
    EXPECT_TRUE(listed->HasField("ConfID"));
}

// Both databases must refuse the same input. Each refused write returns false and raises one
// event, and the tables keep their counts.
TEST_P(Networks, BadInputFailsAndWritesNothing)
{
    DataHandler dh;
    EventRecorder log(dh);
    // One character over the limit of 255. SQLite does not enforce a declared text length by
    // itself, so this also checks that the limit holds there.
    const QString tooLong(256, u'n');
    QString country = QStringLiteral("NZ");
    // The calls run while the table is being built, and their results are checked afterwards.
    // "abc" and "0,15" reach the database as amounts because WriteCost turns only empty text and
    // "." into 0.
    const struct {
        bool result;
        const char* what;
    } refused[] = {
        {writeCost(dh, "Peak", "5", "O", "08:00:00", "17:00:00", "abc"), "an amount that is no number"},
        {writeCost(dh, "Peak", "5", "O", "08:00:00", "17:00:00", "0,15"), "a comma as the point"},
        {writeCost(dh, "Peak", "5", "X", "08:00:00", "17:00:00", "1"), "an unknown direction"},
        {writeCost(dh, "Peak", "5", "O", "8 am", "17:00:00", "1"), "a start that is no time"},
        {writeCost(dh, "Peak", "99", "O", "08:00:00", "17:00:00", "1"), "an unknown network"},
        {writeCost(dh, tooLong, "5", "O", "08:00:00", "17:00:00", "1"), "a name over 255 characters"},
        {dh.WritePrefix("0", "64", "99", "0"), "a prefix of an unknown network"},
        {dh.WritePrefix("abc", "64", "5", "0"), "a PrefixID that is no number"},
        {dh.WritePrefix("0", tooLong, "5", "0"), "a prefix over 255 characters"},
        {dh.WriteNetwork("0", tooLong, country), "a network name over 255 characters"},
        {dh.WriteNetwork("x", "N", country), "a NetworkID that is no number"},
        {dh.DeletePrefix("abc"), "a PrefixID that is no number"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(c.result) << c.what;
    EXPECT_EQ(log.events.size(), qsizetype(std::size(refused)));
    EXPECT_EQ(rowCount("Costs"), 0);
    EXPECT_EQ(rowCount("Prefixes"), 0);
    EXPECT_EQ(rowCount("Networks"), 7);
    // DeleteNetwork traps nothing, so bad input arrives as an exception here and not as false.
    EXPECT_THROW(dh.DeleteNetwork("abc"), ComError);
    // 60 digits are more than the parameter's size of 50, yet the reader finds no row and does not
    // throw.
    EXPECT_EQ(dh.GetPrefix(QString(60, u'6'))->RecordCount(), 0);
}

// The TEST_P cases run only for the parameters given here; without this line they would have none.
TESSEL_ON_BOTH_DATABASES(Networks);

} // namespace
} // namespace tessel::test
