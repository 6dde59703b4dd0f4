// The wizard's batch run on both engines: fresh creation, confirmed drops,
// updates that can run twice, and the failure rules.
#include "foundryfixture.h"

#include "common/data/datahandler.h"
#include "foundry/postgressession.h"
#include "foundry/session.h"

#include <QFile>
#include <QSqlDatabase>
#include <QUrl>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using foundry::BatchRun;
using foundry::WizardMode;

// The TEST_P bodies run once for each engine; GetParam() or isSQLite() picks out the places where
// the two differ.
class BatchRunTest : public FoundryTest {};

TEST_P(BatchRunTest, CreatesAFreshDatabaseTheGatewayCanUse)
{
    QStringList lines;
    QString errors;
    ASSERT_EQ(run(settings(WizardMode::Create, script(QStringLiteral("create.sql"))), &lines, &errors),
              BatchRun::Outcome::Complete)
        << errors.toStdString();
    const QString name = base_.targetName();
    // The checks below index the first five lines, so a shorter log has to end the test here.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Executing batch, please wait..."));
    EXPECT_EQ(lines[1], QStringLiteral("Dropping existing %1 database.......Not present.......OK").arg(name));
    EXPECT_EQ(lines[2], QStringLiteral("Creating new %1 database.......OK").arg(name));
    EXPECT_EQ(lines[3], QStringLiteral("Switching active database to %1.......OK").arg(name));
    EXPECT_EQ(lines[4], QStringLiteral("Executing Script No: 1.......OK"));
    EXPECT_EQ(lines.last(), QStringLiteral("Batch execution complete"));

    DataHandler handler;
    EXPECT_NO_THROW(handler.TestConnection(gatewayConnection()));
    EXPECT_EQ(handler.GetDatabaseVersion(gatewayConnection()), 100);
}

TEST_P(BatchRunTest, DropsAnExistingDatabaseOnlyWhenItsNameWasTyped)
{
    // The row 7 in Keep is the marker: as long as it can be read, the first database has not been
    // dropped.
    ASSERT_EQ(run(settings(WizardMode::Create, QStringLiteral("CREATE TABLE Keep (x INTEGER);\nGO\n"
                                                              "INSERT INTO Keep VALUES (7);\n"))),
              BatchRun::Outcome::Complete);

    foundry::WizardSettings again = settings(WizardMode::Create, QStringLiteral("CREATE TABLE Other (x INTEGER);\n"));
    // Neither an empty name nor a near miss counts as confirmation. The second is the real name in
    // lower case with an x added, so it differs from the target whatever the case rules are.
    for (const QString& typed : {QString(), base_.targetName().toLower() + u'x'}) {
        again.confirmedName = typed;
        QStringList lines;
        QString errors;
        EXPECT_EQ(run(again, &lines, &errors), BatchRun::Outcome::Cancelled);
        EXPECT_TRUE(lines.last() == QStringLiteral("Operation has been cancelled"));
        EXPECT_TRUE(errors.contains(QLatin1String("not confirmed"))) << errors.toStdString();
        // Read after each refused run, to show that cancelling came before the drop and not after
        // it.
        EXPECT_EQ(rows(QStringLiteral("SELECT x FROM Keep")), QStringList{QStringLiteral("7")});
    }

    again.confirmedName = base_.targetName();
    EXPECT_EQ(run(again), BatchRun::Outcome::Complete);
    // Other exists and is empty, so the confirmed run went on to execute the new script.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Other")), QStringList{QStringLiteral("0")});
}

TEST_P(BatchRunTest, UpdateBringsAnOlderDatabaseToTheCurrentShapeAndCanRunTwice)
{
    ASSERT_EQ(run(settings(WizardMode::Create, script(QStringLiteral("create.sql")))), BatchRun::Outcome::Complete);
    // The schema straight after creation is the yardstick: the updated database must match it
    // exactly, both after the first update and after the second.
    const QStringList current = schema();
    QSqlDatabase::removeDatabase(QStringLiteral("foundry-direct"));

    // An older database: an index and a table it did not have, and a
    // version row of its own.
    exec(QStringLiteral("DROP INDEX IX_Configuration_CatName"));
    exec(QStringLiteral("DROP TABLE Costs"));
    exec(QStringLiteral("DROP TABLE SMSReceivedIDs"));
    // Indexes since replaced: the update takes them away.
    exec(QStringLiteral("DROP INDEX IX_SMSQueue_Received"));
    exec(QStringLiteral("CREATE INDEX IX_SMSQueue_MessageID ON SMSQueue (MessageID)"));
    exec(QStringLiteral("CREATE INDEX IX_SMSQueue_DirStatus ON SMSQueue (Direction, Status)"));
    exec(QStringLiteral("DROP INDEX IX_GWQueue_Held"));
    exec(QStringLiteral("CREATE INDEX IX_GWQueue_Session ON GWQueue (SessionID)"));
    // Reply numbers in tables with row numbers, as an older SQLite release
    // made them: the update keeps their rows.
    if (GetParam() == foundry::Engine::SQLite) {
        exec(QStringLiteral("DROP TABLE NMQ"));
        exec(QStringLiteral("CREATE TABLE NMQ (TargetAddress TEXT NOT NULL, Counter INTEGER NOT NULL, "
                            "MessageID TEXT NOT NULL, Written TEXT NOT NULL DEFAULT '2024-01-01 00:00:00', "
                            "PRIMARY KEY (TargetAddress, Counter)) STRICT"));
        exec(QStringLiteral("DROP TABLE NMQCounter"));
        exec(QStringLiteral("CREATE TABLE NMQCounter (TargetAddress TEXT PRIMARY KEY, Counter INTEGER NOT NULL) STRICT"));
    }
    // The same number 7 goes into both tables, so that the joined query further down can show that
    // the message row and its counter survived together.
    exec(QStringLiteral("INSERT INTO NMQ (TargetAddress, Counter, MessageID) VALUES ('447700900001', 7, 'M7')"));
    exec(QStringLiteral("INSERT INTO NMQCounter (TargetAddress, Counter) VALUES ('447700900001', 7)"));
    exec(QStringLiteral("UPDATE Version SET Release = 1, Version = 0, Revision = 0"));
    // The id is given by hand. The row must survive both updates, and it also sets up the check on
    // fresh numbers at the end of the test.
    exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (9, 'Local', 'HOME')"));
    // Guards the test itself: if the statements above had changed nothing, finding the schema
    // equal after the update would prove nothing.
    ASSERT_NE(schema(), current);

    const foundry::WizardSettings update = settings(WizardMode::Update, script(QStringLiteral("update.sql")));
    QStringList lines;
    QString errors;
    ASSERT_EQ(run(update, &lines, &errors), BatchRun::Outcome::Complete) << errors.toStdString();
    // The line names the engine the operator chose, not another server.
    EXPECT_EQ(lines[1], GetParam() == foundry::Engine::SQLite ? QStringLiteral("Checking SQLite connection.......OK")
                                                              : QStringLiteral("Checking PostgreSQL connection.......OK"));
    EXPECT_EQ(lines[2], QStringLiteral("Checking for existing %1 database.......OK").arg(base_.targetName()));
    EXPECT_EQ(schema(), current);
    const QString contents = QStringLiteral("SELECT NetworkID, NetworkName FROM Networks ORDER BY NetworkID");
    const QStringList networks = rows(contents);
    EXPECT_TRUE(networks.contains(QStringLiteral("9|Local")));
    // The counter is read from both tables. In 447700900001|7|M7|7 the first 7 comes from NMQ and
    // the last from NMQCounter, and losing either row would leave the join empty.
    const QString numbers = QStringLiteral("SELECT q.TargetAddress, q.Counter, q.MessageID, c.Counter FROM NMQ q "
                                           "JOIN NMQCounter c ON c.TargetAddress = q.TargetAddress");
    EXPECT_EQ(rows(numbers), QStringList{QStringLiteral("447700900001|7|M7|7")});
    EXPECT_EQ(rows(QStringLiteral("SELECT Release, Version, Revision FROM Version")),
              QStringList{QStringLiteral("1|0|0")});

    // The second run meets a database that is already current. It must complete without errors and
    // leave the schema, the networks and the reply numbers as the first run left them.
    ASSERT_EQ(run(update, nullptr, &errors), BatchRun::Outcome::Complete) << errors.toStdString();
    EXPECT_EQ(schema(), current);
    EXPECT_EQ(rows(contents), networks);
    EXPECT_EQ(rows(numbers), QStringList{QStringLiteral("447700900001|7|M7|7")});
    // A script that inserted its version row without looking for one would leave two rows after
    // the second run.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Version")), QStringList{QStringLiteral("1")});
    // A network added after the update still gets a fresh number.
    exec(QStringLiteral("INSERT INTO Networks (NetworkName, Country) VALUES ('Next', 'HOME')"));
    // Network 9 was inserted with its own id, so the next number must be 10. A numbering that had
    // not taken that row into account could hand out an id already in use.
    EXPECT_EQ(rows(QStringLiteral("SELECT NetworkID FROM Networks WHERE NetworkName = 'Next'")),
              QStringList{QStringLiteral("10")});
}

TEST_P(BatchRunTest, AFailingBatchIsUndoneWholeAndNeverReportedComplete)
{
    // Three batches, parted by GO in either case, with CR LF or LF line ends and with a comment
    // after the word. The second batch inserts 1 and then fails on a table that does not exist.
    const QString text = QStringLiteral(
        "CREATE TABLE T (x INTEGER NOT NULL);\r\nGO\r\n"
        "INSERT INTO T VALUES (1);\nINSERT INTO NoSuchTable VALUES (2);\ngo -- this one fails\n"
        "INSERT INTO T VALUES (3);\n");
    QStringList lines;
    QString errors;
    EXPECT_EQ(run(settings(WizardMode::Create, text), &lines, &errors), BatchRun::Outcome::FinishedWithErrors);
    // The 1 was inserted before the failing statement of the same batch and is rolled back with
    // it. The third batch still runs, which leaves 3 as the only row.
    EXPECT_EQ(rows(QStringLiteral("SELECT x FROM T ORDER BY x")), QStringList{QStringLiteral("3")});
    // Seven lines for three batches: four for the start, the drop, the creation and the switch,
    // then two numbered scripts and the closing line. The CREATE TABLE batch has no numbered line,
    // so No: 1 is the failing second batch.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[4], QStringLiteral("Executing Script No: 1.......ERROR"));
    EXPECT_EQ(lines[5], QStringLiteral("Executing Script No: 2.......OK"));
    EXPECT_EQ(lines[6], QStringLiteral("Batch execution finished with errors"));
    EXPECT_FALSE(lines.contains(QStringLiteral("Batch execution complete")));
    EXPECT_TRUE(errors.startsWith(QLatin1String("ERROR: "))) << errors.toStdString();
    // PostgreSQL folds unquoted names to lower case while SQLite reports them as written, so the
    // text is lowered before the comparison.
    EXPECT_TRUE(errors.toLower().contains(QLatin1String("nosuchtable"))) << errors.toStdString();
}

TEST_P(BatchRunTest, UpdateOfAMissingDatabaseStopsBeforeAnyBatch)
{
    QStringList lines;
    EXPECT_EQ(run(settings(WizardMode::Update, QStringLiteral("CREATE TABLE T (x INTEGER);\n")), &lines),
              BatchRun::Outcome::Cancelled);
    // The start, the connection check, the failed look for the database and the cancellation: no
    // script line may appear among them.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("Checking for existing %1 database.......ERROR").arg(base_.targetName()));
    EXPECT_EQ(lines[3], QStringLiteral("Operation has been cancelled"));
    if (isSQLite()) {
        // SQLite by default creates a missing file when it is opened, so the check for an existing
        // database must not leave an empty one behind.
        EXPECT_FALSE(QFile::exists(base_.sqlitePath));
    }
}

TEST_P(BatchRunTest, CancelStopsAfterTheBatchInProgress)
{
    foundry::WizardSettings s = settings(WizardMode::Create, QStringLiteral("CREATE TABLE T (x INTEGER);\nGO\n"
                                                                            "INSERT INTO T VALUES (1);\nGO\n"
                                                                            "INSERT INTO T VALUES (2);\n"));
    const auto session = foundry::openSession(s);
    QStringList lines;
    // The second callback needs the run, which does not exist until its constructor has been given
    // that callback. The pointer stays null until then, and the callback tests it first.
    BatchRun* current = nullptr;
    // With append set, the text completes the last line, so a step and its result such as OK end
    // up as one entry. Counting entries therefore counts steps.
    BatchRun run(s, *session, [&](const QString& text, bool append) {
        if (append)
            lines.last() += text;
        else
            lines.append(text);
    }, [&] {
        // Four entries cover the start, the drop, the creation and the switch; the fifth is Script
        // No: 1, the first INSERT. The request comes while that batch is in progress, and the
        // batch is still finished.
        if (lines.size() == 5 && current)
            current->requestCancel(); // while the first INSERT ran
    });
    current = &run;
    EXPECT_EQ(run.execute(), BatchRun::Outcome::Cancelled);
    EXPECT_EQ(lines.last(), QStringLiteral("Operation has been cancelled"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Executing Script No: 1.......OK"));
    // Only the first INSERT took effect: the batch under way was committed, and the one that would
    // have added 2 was not started.
    EXPECT_EQ(rows(QStringLiteral("SELECT x FROM T")), QStringList{QStringLiteral("1")});
}

// GoogleTest runs a TEST_P body only for instantiated parameters, so the tests above depend on
// this line.
TESSEL_ON_BOTH_ENGINES(BatchRunTest);

TEST(PostgresConnection, ValuesArePassedApartAndThePasswordNeverShows)
{
    const QUrl admin(postgresUri());
    foundry::WizardSettings s;
    s.engine = foundry::Engine::PostgreSQL;
    s.host = admin.host();
    s.port = admin.port(5432);
    s.userName = admin.userName();
    // Holds a semicolon, a quote, a space and a dbname= setting. Pasted unescaped into a
    // connection string, it could end the value early or be read as a setting of its own.
    s.password = QStringLiteral("se;cret' dbname=template1");
    s.databaseName = QStringLiteral("postgres");
    // The cluster trusts loopback, so the odd password is simply passed on.
    EXPECT_FALSE(foundry::openSession(s)->checkConnection().has_value());

    s.port = 1; // nothing listens there
    const foundry::StepResult failed = foundry::openSession(s)->checkConnection();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, foundry::StepFailure::Kind::General);
    EXPECT_FALSE(failed->text.isEmpty());
    // The error text reaches the operator, so it has to explain the failure without repeating the
    // password.
    EXPECT_FALSE(failed->text.contains(QLatin1String("se;cret")));
}

TEST(PostgresConnection, OddDatabaseNamesAreQuoted)
{
    // A double quote inside the name is doubled and the whole is put in quotes, so a"b; DROP stays
    // one identifier and the semicolon does not end a statement.
    EXPECT_EQ(foundry::quotedIdentifier(QStringLiteral("a\"b; DROP")), QStringLiteral("\"a\"\"b; DROP\""));
}

} // namespace
} // namespace tessel::test
