/*
 * Checks how a number is judged local against a table of prefixes, and how that number is
 * rewritten in place. Each test fills a Fixture's Table, calls IsLocalNumber and reads back the
 * answer, the changed number, the count of loads and the reported failures. The tested object gets
 * its rows through a factory of TableSource objects that read the one Table, so a test can change
 * the rows or make loading fail between two calls.
 */
#include "modemix/codec/localnumber.h"
#include "common/text/qstringprint.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace tessel::modemix;

// A prefix table in memory that counts its loads and can be made to fail.
struct Table {
    QList<PrefixRow> rows;
    bool failing = false;
    int loads = 0;
};

class TableSource : public PrefixSource {
public:
    explicit TableSource(Table& table) : table_(table) {}
    QList<PrefixRow> GetPrefixes() override
    {
        ++table_.loads;
        if (table_.failing)
            throw std::runtime_error("database unreachable");
        return table_.rows;
    }

private:
    Table& table_;
};

PrefixRow Row(std::optional<QString> prefix, std::optional<QString> local)
{
    return PrefixRow{std::move(prefix), std::move(local)};
}

// Declaration order matters: test is built last and destroyed first, so the table and failures its
// lambdas reach through this exist for its whole life. The captured pointer also means that a
// Fixture must not be copied or moved.
struct Fixture {
    Table table;
    QStringList failures;
    LocalNumberTest test{[this] { return std::make_unique<TableSource>(table); },
                         [this](const QString& why) { failures.append(why); }};
};

TEST(IsLocalNumber, AgainstATableOfPrefixes)
{
    struct Case {
        const char* name;
        QList<PrefixRow> rows;
        QString number;
        bool local;
        QString after;
    };
    // The plus goes once the table holds a local prefix, whatever the answer: "+7771234" comes
    // back as "7771234" although 777 is marked "0".
    const QList<PrefixRow> local555 = {Row("555", "1"), Row("556", "1"), Row("777", "0")};
    const Case cases[] = {
        {"plus and a local prefix", local555, "+5551234", true, "5551234"},
        {"no plus", local555, "5561234", true, "5561234"},
        {"prefix of a foreign network", local555, "+7771234", false, "7771234"},
        {"national form is not converted", local555, "05551234", false, "05551234"},
        {"number shorter than the prefix", local555, "55", false, "55"},
        {"no local prefix keeps the plus", {Row("555", "0"), Row("556", std::nullopt)}, "+5551234", false, "+5551234"},
        {"empty table", {}, "+5551234", false, "+5551234"},
        {"an empty prefix matches every number", {Row("", "1")}, "+9", true, "9"},
        {"comparison is exact text", {Row("55A", "1")}, "55a1", false, "55a1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.table.rows = c.rows;
        QString number = c.number;
        EXPECT_EQ(f.test.IsLocalNumber(number), c.local);
        EXPECT_EQ(number, c.after);
        EXPECT_TRUE(f.failures.isEmpty());
    }
}

TEST(IsLocalNumber, PrefixesAreLoadedOnceAndKept)
{
    Fixture f;
    f.table.rows = {Row("555", "1")};
    QString number = QStringLiteral("5551");
    EXPECT_TRUE(f.test.IsLocalNumber(number));
    f.table.rows = {Row("666", "1")}; // changed in the store afterwards
    number = QStringLiteral("6661");
    EXPECT_FALSE(f.test.IsLocalNumber(number));
    EXPECT_EQ(f.table.loads, 1);
}

TEST(IsLocalNumber, FailureGivesFalseAndReloadsNextTime)
{
    Fixture f;
    f.table.rows = {Row("555", "1")};
    f.table.failing = true;
    QString number = QStringLiteral("+5551");
    EXPECT_FALSE(f.test.IsLocalNumber(number));
    EXPECT_EQ(number, QStringLiteral("+5551"));
    ASSERT_EQ(f.failures.size(), 1);
    EXPECT_TRUE(f.failures.front().contains(QStringLiteral("database unreachable")));

    f.table.failing = false;
    EXPECT_TRUE(f.test.IsLocalNumber(number));
    EXPECT_EQ(f.table.loads, 2);
}

// The null prefix stands before a usable row, yet that row is not used either: "5551" is false
// both times, and two loads show that nothing was kept from the first try.
TEST(IsLocalNumber, NullPrefixDropsTheCache)
{
    Fixture f;
    f.table.rows = {Row(std::nullopt, "1"), Row("555", "1")};
    QString number = QStringLiteral("5551");
    EXPECT_FALSE(f.test.IsLocalNumber(number));
    EXPECT_EQ(f.failures.size(), 1);
    EXPECT_FALSE(f.test.IsLocalNumber(number));
    EXPECT_EQ(f.table.loads, 2);
}

} // namespace
