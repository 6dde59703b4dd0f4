// The prefixes the transport keeps between passes answer each number as the
// network lookup does over the same rows.
#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "linkwell/outbound/prefixtable.h"

#include <gtest/gtest.h>

namespace tessel::linkwell {
namespace {

// Builds a PrefixTable once per set of rows and compares its answer for each number with
// modNetworks::GetNetwork, which reads the same rows through a stub DataAccess. No expected
// network is written down, so a change that alters both sides alike still passes.
const QStringList kColumns{"PrefixID", "Prefix", "Network", "NetworkID", "LocalNetwork"};

// Answers every read with the rows given.
class RowsAccess : public DataAccess {
public:
    explicit RowsAccess(RecordSet rows) : rows_(std::move(rows)) {}
    RecordSetPtr ExecuteSPRecordset(const QString&, const QString&, qint32&, SPParameters&) override
    {
        // Each read gets its own copy, so nothing a reader does to it reaches a later read.
        return std::make_shared<RecordSet>(rows_);
    }
    qint32 ExecuteSP(const QString&, const QString&, qint32&, SPParameters&) override { return 0; }

private:
    RecordSet rows_;
};

TEST(PrefixTable, AnswersAsTheNetworkLookup)
{
    const QVariantList five{1, "64", "Five", 5, 0};
    const QVariantList seven{2, "6421", "Seven", " 7 ", 1};
    // 6421555 begins with both 64 and 6421, hence the two row orders. The other tables hold an
    // empty or null prefix, an ID that is no number, one above 32767, and no rows.
    const QList<QList<QVariantList>> tables{
        {five, seven},
        {seven, five},
        {{3, "", "All", 9, 0}, five},
        {{4, "6421", "Bad", "seven", 0}, five},
        {{5, "64", "Huge", 40000, 0}},
        {{6, QVariant(), "Null prefix", 8, 0}},
        {},
    };
    const char* const numbers[] = {"+6421555", "6421555", "6422555", "006421555", "++6421555", "642", "6", "+", ""};
    for (const QList<QVariantList>& rows : tables) {
        RecordSet table(kColumns, rows);
        const PrefixTable kept(table);
        DataHandler handler([&rows] { return std::make_unique<RowsAccess>(RecordSet(kColumns, rows)); });
        for (const char* number : numbers) {
            QString name;
            // The table index in the message needs rows to be a reference into tables; a copy
            // would break the pointer difference.
            EXPECT_EQ(kept.NetworkOf(QString::fromLatin1(number)),
                      modNetworks::GetNetwork(handler, QString::fromLatin1(number), name))
                << number << " over table " << (&rows - tables.data());
        }
    }
}

} // namespace
} // namespace tessel::linkwell
