// The rules' lookup tables in a pass of the rules host: read once a pass,
// through the data access the host gives the rules.
#include "arbiter/passtables.h"
#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "common/data/recordingdataaccess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessel::test {
namespace {

const QStringList kPrefixColumns{"PrefixID", "Prefix", "Network", "NetworkID", "LocalNetwork"};
const QStringList kCostColumns{"CostID", "CostName", "Network", "NetworkID", "StartTime", "EndTime",
                               "CostValue", "Currency", "Direction", "Enabled"};

RecordSetPtr prefixes(const char* prefix, const char* network, int id)
{
    return std::make_shared<RecordSet>(kPrefixColumns, QList<QVariantList>{{1, prefix, network, id, 0}});
}

RecordSetPtr allDayCost(const char* value)
{
    return std::make_shared<RecordSet>(
        kCostColumns, QList<QVariantList>{{1, "cost", "net", 2, "00:00:00", "23:59:59", value, QVariant(), "O", 1}});
}

// Within a pass each table is read at its first lookup (costs once a
// direction) and a change after that is not seen; a failed read is tried
// again; every other call reaches the database; the next pass reads afresh.
TEST(PassTables, EachLookupTableIsReadOnceAPassAndAfreshTheNext)
{
    auto tables = std::make_shared<PassTables>();
    RecordingDataAccess* database = nullptr;
    DataHandler handler([&database, tables] {
        auto recording = std::make_unique<RecordingDataAccess>();
        database = recording.get();
        return std::make_unique<PassDataAccess>(std::move(recording), tables);
    });
    ASSERT_NE(database, nullptr);
    const auto reads = [&database](const char* procedure) {
        return std::count_if(database->calls.cbegin(), database->calls.cend(),
                             [procedure](const auto& call) { return call.procedure == QLatin1String(procedure); });
    };
    QString name;

    tables->Clear();
    database->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("busy"));
    EXPECT_EQ(modNetworks::GetNetwork(handler, "6421555", name), 1);
    database->failure.reset();
    database->rows = prefixes("64", "Five", 5);
    EXPECT_EQ(modNetworks::GetNetwork(handler, "6421555", name), 5) << "read again after the failure";
    database->rows = prefixes("44", "Four", 4);
    EXPECT_EQ(modNetworks::GetNetwork(handler, "+6431", name), 5) << "the table as the pass first read it";
    EXPECT_EQ(modNetworks::GetNetwork(handler, "447700", name), 1);
    EXPECT_EQ(reads("SMS_GetPrefixes"), 2);

    database->rows = allDayCost("0.2");
    EXPECT_EQ(modCosts::GetMessageCost(handler, 5, "2024-03-01 10:00:00", "O"), "0.2");
    database->rows = allDayCost("0.3");
    EXPECT_EQ(modCosts::GetMessageCost(handler, 5, "2024-03-01 11:00:00", "O"), "0.2");
    EXPECT_EQ(modCosts::GetMessageCost(handler, 5, "2024-03-01 11:00:00", "I"), "0.3") << "a table a direction";
    EXPECT_EQ(reads("SMS_GetCosts"), 2);

    const qsizetype before = database->calls.size();
    handler.GetNetworks();
    handler.GetNetworks();
    EXPECT_EQ(database->calls.size(), before + 2) << "other reads are not kept";

    tables->Clear();
    database->rows = prefixes("44", "Four", 4);
    EXPECT_EQ(modNetworks::GetNetwork(handler, "447700", name), 4) << "the next pass reads afresh";
    EXPECT_EQ(name, "Four");
    EXPECT_EQ(reads("SMS_GetPrefixes"), 3);
}

// The rules' writes reach the database's layer whole, which on PostgreSQL
// sends a group of them, or the groups of a message's recipients, in one
// exchange instead of one call at a time.
TEST(PassTables, WritesReachTheDatabaseLayerWhole)
{
    struct Layer : RecordingDataAccess {
        int groupsOfCalls = 0;
        int groupsOfGroups = 0;
        void ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls, bool stopAtFailure) override
        {
            ++groupsOfCalls;
            RecordingDataAccess::ExecuteSPs(connectionString, calls, stopAtFailure);
        }
        size_t ExecuteSPGroups(const QString& connectionString, std::vector<std::vector<ProcedureCall>>& groups) override
        {
            ++groupsOfGroups;
            return RecordingDataAccess::ExecuteSPGroups(connectionString, groups);
        }
    };
    Layer* database = nullptr;
    DataHandler handler([&database] {
        auto layer = std::make_unique<Layer>();
        database = layer.get();
        return std::make_unique<PassDataAccess>(std::move(layer), std::make_shared<PassTables>());
    });
    ASSERT_NE(database, nullptr);
    const auto store = [&handler] {
        return std::vector<DataHandler::PlannedWrite>{handler.PlanRemoveSMSItem(QStringLiteral("1")),
                                                      handler.PlanRemoveSMSItem(QStringLiteral("2"))};
    };
    std::vector<DataHandler::PlannedWrite> writes = store();
    EXPECT_EQ(handler.RunWrites(writes), (std::vector<bool>{true, true}));
    EXPECT_EQ(database->groupsOfCalls, 1);
    std::vector<std::vector<DataHandler::PlannedWrite>> groups{store(), store()};
    std::vector<std::vector<bool>> done;
    EXPECT_EQ(handler.RunWriteGroups(groups, done), 2u);
    EXPECT_EQ(database->groupsOfGroups, 1);
    EXPECT_EQ(database->calls.size(), 6) << "every write ran once";
}

} // namespace
} // namespace tessel::test
