// The rules' lookup tables in a pass of the rules host: read once a pass,
// through the data access the host gives the rules.
#include "arbiter/passtables.h"
#include "arbiter/passwakes.h"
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

// A pass wakes a program only for a procedure that adds or changes rows of
// the queue it takes; one it cannot tell apart wakes both.
TEST(PassWakes, EachProcedureWakesTheProgramsOfTheQueuesItFills)
{
    const struct {
        const char* procedure;
        PassWakes::Work work;
    } cases[] = {
        {"SMS_WriteSMSItem", PassWakes::Transport},        // INSERT
        {"SMS_SetSMSItemStatus", PassWakes::Transport},    // UPDATE
        {"SMS_UpdateSMSToAddress", PassWakes::Transport},
        {"SMS_WriteGWItem", PassWakes::MailGateway},
        {"SMS_UpdateGWToAddress", PassWakes::MailGateway},
        {"SMS_WriteTransLog", PassWakes::None},            // other tables
        {"SMS_GetNMQCounter", PassWakes::None},
        {"SMS_GetArbiterGWItems", PassWakes::None},        // a read
        {"SMS_RemoveArbiterGWItem", PassWakes::None},      // rows removed
        {"SMS_RemoveArbiterSMSItem", PassWakes::None},
        {"SMS_EvaluateSQL", PassWakes::Both},              // a text of the caller's
        {"SMS_NoSuchProcedure", PassWakes::Both},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PassWakes::WorkOf(QString::fromLatin1(c.procedure)), c.work) << c.procedure;
}

// The rules' calls through the pass's data access are noted, whichever way
// they are run; the host starts each run afresh.
TEST(PassWakes, TheRulesCallsAreNotedUntilCleared)
{
    auto wakes = std::make_shared<PassWakes>();
    DataHandler handler([wakes] {
        return std::make_unique<PassDataAccess>(std::make_unique<RecordingDataAccess>(),
                                                std::make_shared<PassTables>(), wakes);
    });
    std::vector<DataHandler::PlannedWrite> removals{handler.PlanRemoveSMSItem(QStringLiteral("1"))};
    handler.RunWrites(removals);
    EXPECT_FALSE(wakes->WakesTransport() || wakes->WakesMailGateway()) << "a removal gives nobody work";

    std::vector<std::vector<DataHandler::PlannedWrite>> groups{{handler.PlanWriteSMSItem(
        QString(), QStringLiteral("src"), QStringLiteral("id"), QStringLiteral("Windows-1252"), QStringLiteral("a@b"),
        QStringLiteral("A"), QStringLiteral("447700900001"), QString(), QStringLiteral("text"), QStringLiteral("O"),
        QString(), QStringLiteral("0"), QString(), QString())}};
    std::vector<std::vector<bool>> done;
    handler.RunWriteGroups(groups, done);
    EXPECT_TRUE(wakes->WakesTransport());
    EXPECT_FALSE(wakes->WakesMailGateway());

    wakes->Clear();
    handler.UpdateGWToAddress(QStringLiteral("7"), QStringLiteral("x@y"));
    EXPECT_FALSE(wakes->WakesTransport());
    EXPECT_TRUE(wakes->WakesMailGateway());

    wakes->Clear();
    wakes->NoteUnseen();
    EXPECT_TRUE(wakes->WakesTransport() && wakes->WakesMailGateway());
}

} // namespace
} // namespace tessel::test
