// The local-number test over the message store's prefixes, on both databases.
#include "common/data/dbfixture.h"
#include "modemix/codec/localnumber.h"
#include "modemix/prefixes/storeprefixes.h"

using namespace tessel;
using namespace tessel::modemix;

namespace {

// Parameterised by database: each test starts with networks 5 and 7 in place, the ids its prefixes
// refer to.
class StorePrefixes : public tessel::test::DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (5, 'Five', 'NEW ZEALAND')");
        exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (7, 'Seven', 'NEW ZEALAND')");
    }
};

TEST_P(StorePrefixes, RowsComeAsStoredAndDecideTheLocalNetwork)
{
    DataHandler dh;
    // The prefixes overlap on purpose: 64 is marked not local, and the longer 6421 inside it
    // local.
    ASSERT_TRUE(dh.WritePrefix("0", "6421", "5", "1"));
    ASSERT_TRUE(dh.WritePrefix("0", "64", "7", "0"));

    StorePrefixSource source;
    QStringList rows;
    for (const PrefixRow& row : source.GetPrefixes())
        rows.append(row.Prefix.value_or("<null>") + "/" + row.LocalNetwork.value_or("<null>"));
    // Sorting frees the check from the order the source returns; "64/0" comes first because '/'
    // sorts before '2'.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"64/0", "6421/1"}));

    QStringList failures;
    // The qualifier is needed because inside the test the fixture's own class name hides the
    // function.
    LocalNumberTest test(modemix::StorePrefixes(), [&](const QString& why) { failures.append(why); });
    QString local = "+6421555000";
    // +6421555000 begins with both prefixes, and 6421 decides; the argument is changed in place,
    // losing its plus.
    EXPECT_TRUE(test.IsLocalNumber(local));
    EXPECT_EQ(local, "6421555000");
    QString other = "+6422555000";
    // +6422555000 matches only 64, whose flag is 0.
    EXPECT_FALSE(test.IsLocalNumber(other));
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
}

TEST_P(StorePrefixes, AStoreThatCannotBeReadMakesEveryNumberForeignAndSaysWhy)
{
    QStringList failures;
    // SQLite creates no missing directories, so this path cannot be opened.
    LocalNumberTest test(modemix::StorePrefixes("sqlite:" + home().filePath("missing/none.db")),
                         [&](const QString& why) { failures.append(why); });
    QString number = "+6421555000";
    EXPECT_FALSE(test.IsLocalNumber(number));
    EXPECT_EQ(number, "+6421555000");
    // Asserted, since the next line indexes the list.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("could not be read")) << failures[0].toStdString();
}

TESSEL_ON_BOTH_DATABASES(StorePrefixes);

} // namespace
