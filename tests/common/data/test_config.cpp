// Configuration items: settings and list entries on SQLite and PostgreSQL,
// the parameter lists, and the failure results of each method.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqldataaccess.h"

#include <QThread>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using Recorded = RecordedHandler<>;

// Works on the recorded access, so no database is needed. The expected list follows the order of
// the calls above it, so a call added in the middle needs its entry at the same place.
TEST(ConfigParams, EachMethodRunsItsProcedureWithItsParameters)
{
    Recorded r;
    DataHandler& dh = *r.handler;
    // The default "45" never reaches the procedure: the expected call carries just the category
    // and the name, so the handler itself applies the default.
    dh.ReadConfItem("Linkwell", "G_PollingOut", "45");
    dh.WriteConfItem("Linkwell", "G_PollingOut", "30");
    dh.WriteConfItem("Pallor1_Inbound", "ACL_MobileNumber", "6421", true);
    dh.UpdateConfItem("12", "new");
    dh.DeleteConfItem("Router", "Purge_EventLog_Days");
    dh.RemoveConfItem("13");
    dh.GetConfItems("Pallor1_Inbound", "ACL_Network");

    // ReadConfItem and GetConfItems share one procedure and are the two calls flagged true. The
    // optional last argument of WriteConfItem travels as NoUpdate: 0 when left out, -1 when true.
    // Row IDs are handed over as the text the caller gave, such as "12".
    const ExpectedCall expected[] = {
        {"SMS_ReadConfItem", true, {quad("ConfCat", 200, 255, "Linkwell"), quad("ConfName", 200, 255, "G_PollingOut")}},
        {"SMS_WriteConfItem",
         false,
         {quad("ConfCat", 200, 255, "Linkwell"), quad("ConfName", 200, 255, "G_PollingOut"),
          quad("ConfValue", 200, 255, "30"), quad("NoUpdate", 2, 2, 0)}},
        {"SMS_WriteConfItem",
         false,
         {quad("ConfCat", 200, 255, "Pallor1_Inbound"), quad("ConfName", 200, 255, "ACL_MobileNumber"),
          quad("ConfValue", 200, 255, "6421"), quad("NoUpdate", 2, 2, -1)}},
        {"SMS_UpdateConfItem", false, {quad("ConfID", 3, 4, "12"), quad("ConfValue", 200, 255, "new")}},
        {"SMS_DeleteConfItem",
         false,
         {quad("ConfCat", 200, 255, "Router"), quad("ConfName", 200, 255, "Purge_EventLog_Days")}},
        {"SMS_RemoveConfItem", false, {quad("ConfID", 3, 4, "13")}},
        {"SMS_ReadConfItem",
         true,
         {quad("ConfCat", 200, 255, "Pallor1_Inbound"), quad("ConfName", 200, 255, "ACL_Network")}},
    };
    // A fatal failure inside a helper leaves only that helper; the wrapper ends the test too, so
    // the loop below doesn't run on a list already known to be wrong.
    ASSERT_NO_FATAL_FAILURE(expectCalls(r.access->calls, expected));
    for (qsizetype i = 0; i < r.access->calls.size(); ++i) {
        EXPECT_EQ(r.access->calls[i].commandType, 4) << i;
        EXPECT_EQ(r.access->calls[i].connection, QString()) << i;
    }
}

class ConfigItems : public DatabaseTest {
protected:
    // Inserts straight into the table, past the handler, so tests can set up duplicates and Nulls.
    // valueSql is pasted in as SQL: a text brings its own quotes, as in "'30'", while NULL stands
    // bare.
    void addRow(const QString& cat, const QString& name, const QString& valueSql)
    {
        // The three-argument arg() fills all places in one pass, so a "%3" inside a category or
        // name is not replaced in turn.
        exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('%1', '%2', %3)")
                 .arg(cat, name, valueSql));
    }
    // Lists the values in the order GetConfItems returns them, through a handler of its own so
    // that the calling test's event count stays unchanged. A Null shows up as an empty text here.
    QStringList storedValues(const QString& cat, const QString& name)
    {
        QStringList values;
        DataHandler dh;
        EventRecorder log(dh);
        const RecordSetPtr rs = dh.GetConfItems(cat, name);
        // EXPECT rather than ASSERT, since gtest's fatal assertions can't be used in a function
        // that returns a value.
        EXPECT_TRUE(rs && rs->IsOpen()) << (log.events.isEmpty() ? "" : log.events[0].message.toStdString());
        if (!rs)
            return values;
        for (; !rs->Eof(); rs->MoveNext())
            values << rs->Field(QStringLiteral("ConfValue")).toString();
        return values;
    }
};

// Of two rows with the same key, the one inserted first wins: "30", not "60". A missing row, an
// empty text and a Null all give the default, and none of them counts as an error worth an event.
TEST_P(ConfigItems, ReadGivesTheFirstValueOrTheDefault)
{
    addRow("Linkwell", "G_PollingOut", "'30'");
    addRow("Linkwell", "G_PollingOut", "'60'");
    addRow("Linkwell", "Empty", "''");
    addRow("Linkwell", "Null", "NULL");
    DataHandler dh;
    EventRecorder log(dh);
    EXPECT_EQ(dh.ReadConfItem("Linkwell", "G_PollingOut", "45"), "30");
    EXPECT_EQ(dh.ReadConfItem("Linkwell", "Missing", "45"), "45");
    EXPECT_EQ(dh.ReadConfItem("Linkwell", "Empty", "45"), "45");
    EXPECT_EQ(dh.ReadConfItem("Linkwell", "Null", "45"), "45");
    EXPECT_EQ(dh.ReadConfItem("linkwell", "G_PollingOut", "45"), "45") << "categories are exact";
    EXPECT_TRUE(log.events.isEmpty());
}

// Without the last argument a write replaces the value under its name; with true it adds a row
// even when the same value is already there, so 6421555 is stored twice.
TEST_P(ConfigItems, SettingKeepsOneRowListEntriesAddRows)
{
    DataHandler dh;
    EXPECT_TRUE(dh.WriteConfItem("Linkwell", "G_PollingOut", "30"));
    EXPECT_TRUE(dh.WriteConfItem("Linkwell", "G_PollingOut", "90"));
    EXPECT_EQ(storedValues("Linkwell", "G_PollingOut"), QStringList{"90"});
    EXPECT_EQ(dh.ReadConfItem("Linkwell", "G_PollingOut", "45"), "90");

    EXPECT_TRUE(dh.WriteConfItem("Pallor1_Inbound", "ACL_MobileNumber", "6421555", true));
    EXPECT_TRUE(dh.WriteConfItem("Pallor1_Inbound", "ACL_MobileNumber", "6421555", true));
    EXPECT_TRUE(dh.WriteConfItem("Pallor1_Inbound", "ACL_MobileNumber", "6422777", true));
    EXPECT_EQ(storedValues("Pallor1_Inbound", "ACL_MobileNumber"),
              (QStringList{"6421555", "6421555", "6422777"}));
    EXPECT_EQ(storedValues("Linkwell", "G_PollingOut"), QStringList{"90"}) << "other names untouched";
}

// UpdateConfItem and RemoveConfItem address one row by its ConfID, while DeleteConfItem clears
// every entry under a category and name.
TEST_P(ConfigItems, ListEntriesChangeAndGoOneByOne)
{
    DataHandler dh;
    for (const char* value : {"a", "b", "c"})
        ASSERT_TRUE(dh.WriteConfItem("Pallor2_Inbound", "SMS_ECL_CONTENT", value, true));
    ASSERT_TRUE(dh.WriteConfItem("Pallor2_Inbound", "Other", "x", true));
    RecordSetPtr rs = dh.GetConfItems("Pallor2_Inbound", "SMS_ECL_CONTENT");
    ASSERT_TRUE(rs && rs->RecordCount() == 3);
    // Both IDs are taken before anything changes, while the record set still stands on the first
    // and then the second entry.
    const QString firstID = rs->Field(QStringLiteral("ConfID")).toString();
    rs->MoveNext();
    const QString secondID = rs->Field(QStringLiteral("ConfID")).toString();

    EXPECT_TRUE(dh.UpdateConfItem(firstID, "A"));
    EXPECT_EQ(dh.RemoveConfItem(secondID), QVariant(true));
    EXPECT_EQ(storedValues("Pallor2_Inbound", "SMS_ECL_CONTENT"), (QStringList{"A", "c"}));

    EXPECT_EQ(dh.DeleteConfItem("Pallor2_Inbound", "SMS_ECL_CONTENT"), QVariant(true));
    rs = dh.GetConfItems("Pallor2_Inbound", "SMS_ECL_CONTENT");
    // An emptied list is still an open record set with no rows; a null pointer is kept for
    // failure.
    ASSERT_TRUE(rs);
    EXPECT_TRUE(rs->IsOpen());
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(storedValues("Pallor2_Inbound", "Other"), QStringList{"x"});
}

// Four threads each write the same 100 names, 400 writes in all, and must end with 100 rows. A
// check for an existing row followed by a separate insert would let two threads both add one.
TEST_P(ConfigItems, ConcurrentWritersOfANewSettingLeaveOneRow)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 100;
    const QString connection = connectionText();
    std::atomic<int> failures = 0;
    std::atomic<int> ready = 0;
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; the rest is captured by reference and
        // must outlive the threads, which the waits below see to.
        threads << QThread::create([&, t] {
            {
                DataHandler dh([] { return std::make_unique<SqlDataAccess>(SqlDataAccessOptions{20000}); });
                dh.SetConnectionString(connection);
                // Connected first, then all start together, so that they meet
                // on the same new names.
                dh.ReadConfItem("Race", "none", QString());
                ++ready;
                // Holds each thread until all four have connected.
                while (ready < kThreads)
                    QThread::yieldCurrentThread();
                for (int n = 0; n < kNames; ++n)
                    if (!dh.WriteConfItem("Race", QStringLiteral("S%1").arg(n), QString::number(t)))
                        ++failures;
            }
            // Runs on the worker itself, as a Qt SQL connection belongs to the thread that opened
            // it, and after the inner block has destroyed the handler.
            SqlDataAccess::CloseCachedConnections();
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        ASSERT_TRUE(thread->wait(120000));
        delete thread;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(rowCount("Configuration"), kNames) << "each setting is one row";
}

// The handler stores and returns the encrypted text unchanged; encrypting and decrypting are left
// to the caller. The direct query confirms that the plain password isn't in the table.
TEST_P(ConfigItems, EncryptedPasswordComesBackUnderTheStorageKey)
{
    const QString password = QStringLiteral("s3cret pass");
    const QString stored = modCryptoFunctions::EncryptString(password, cryptosettings::StorageKey());
    DataHandler dh;
    ASSERT_TRUE(dh.WriteConfItem("Linkwell", "TC1_XMLPassword", stored));
    const QString read = dh.ReadConfItem("Linkwell", "TC1_XMLPassword", QString());
    EXPECT_EQ(read, stored);
    EXPECT_FALSE(scalar("SELECT ConfValue FROM Configuration WHERE ConfName = 'TC1_XMLPassword'")
                     .toString()
                     .contains(password));
    EXPECT_EQ(modCryptoFunctions::DecryptString(read, cryptosettings::StorageKey()), password);
}

TEST_P(ConfigItems, BadInputFailsCleanlyAndWritesNothing)
{
    addRow("Linkwell", "Kept", "'v'");
    DataHandler dh;
    EventRecorder log(dh);
    // One character over the declared size of 255 for categories, names and values.
    const QString tooLong(256, u'x');

    EXPECT_FALSE(dh.WriteConfItem("Linkwell", "Kept", tooLong));
    EXPECT_FALSE(dh.WriteConfItem("Linkwell", "New", tooLong, true));
    EXPECT_FALSE(dh.WriteConfItem(tooLong, "New", "v"));
    ASSERT_EQ(log.events.size(), 3);
    for (const LoggedEvent& e : log.events) {
        EXPECT_EQ(e.source, "Data Handler");
        EXPECT_TRUE(e.message.startsWith('[')) << e.message.toStdString();
    }
    EXPECT_EQ(rowCount("Configuration"), 1);
    EXPECT_EQ(dh.ReadConfItem("Linkwell", "Kept", "d"), "v");

    // RemoveConfItem traps the conversion error, reports it and returns an invalid QVariant,
    // whereas UpdateConfItem lets the same error through to its caller without an event.
    EXPECT_EQ(dh.RemoveConfItem("abc"), QVariant()) << "a key that is no number";
    EXPECT_EQ(log.events.size(), 4);
    try {
        dh.UpdateConfItem("abc", "v");
        ADD_FAILURE() << "UpdateConfItem traps nothing";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), dataerror::ConversionFailed);
    }
    EXPECT_EQ(log.events.size(), 4) << "the untrapped method reports nothing";
    EXPECT_TRUE(dh.UpdateConfItem("999999", "v")) << "a missing row changes nothing";
    EXPECT_EQ(rowCount("Configuration"), 1);
    EXPECT_EQ(dh.ReadConfItem("Linkwell", "Kept", "d"), "v");
}

TEST_P(ConfigItems, UnusableDatabaseGivesEachMethodsFailureResult)
{
    DataHandler dh;
    // SQLite creates a missing file but not a missing folder, so opening fails. The text names
    // SQLite in the PostgreSQL run as well.
    dh.SetConnectionString(QStringLiteral("sqlite:") + home().filePath("missing/none.db"));
    EventRecorder log(dh);

    EXPECT_EQ(dh.ReadConfItem("Linkwell", "G_PollingOut", "45"), "45");
    EXPECT_TRUE(log.events.isEmpty()) << "ReadConfItem reports nothing";

    EXPECT_FALSE(dh.WriteConfItem("Linkwell", "G_PollingOut", "30"));
    EXPECT_EQ(dh.DeleteConfItem("Linkwell", "G_PollingOut"), QVariant());
    EXPECT_EQ(dh.RemoveConfItem("1"), QVariant());
    EXPECT_EQ(dh.GetConfItems("Linkwell", "G_PollingOut"), nullptr);
    // One event each for the write, the delete, the remove and the list; the earlier read added
    // none.
    ASSERT_EQ(log.events.size(), 4);
    for (const LoggedEvent& e : log.events) {
        EXPECT_EQ(e.messageType, 7) << "the generic failure is reported at level 7";
        EXPECT_TRUE(e.message.startsWith('[')) << "an empty message: " << e.message.toStdString();
    }
    EXPECT_THROW(dh.UpdateConfItem("1", "v"), ComError);
}

TESSEL_ON_BOTH_DATABASES(ConfigItems);

} // namespace
} // namespace tessel::test
